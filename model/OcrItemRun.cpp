#include "OcrItemRun.h"

#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "ocr/tesseract_ocr.h"
#include "ocr/tesseract_table.h"
#include "page_dewarp/page_dewarp.h"
#include "platform/private_temp.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

// Runs of the same source (a file listed twice in one intake) must not share working files, so
// every run's names carry a number of their own after the source's digest.
std::atomic<unsigned> g_runNumber{0};

QString workPath(const QString &localPath)
{
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(localPath.toUtf8(), QCryptographicHash::Md5).toHex());
    return platform::privateTempPath(
        QStringLiteral("%1-%2.jpg").arg(digest).arg(g_runNumber.fetch_add(1)));
}

} // namespace

OcrItemRun::OcrItemRun(OcrImgItem *item)
    : m_item(item)
    , m_snapshot(item->record())
{
    setAutoDelete(true);
}

QString OcrItemRun::langString(const QString &mainlang, const QVariantList &otherlangs)
{
    QStringList codes;
    if (!mainlang.isEmpty())
        codes << mainlang;
    for (const QVariant &v : otherlangs)
        codes << v.toString();
    const QString lang = codes.join(QLatin1Char('+'));
    return lang.isEmpty() ? QStringLiteral("eng") : lang;
}

void OcrItemRun::run()
{
    OcrImgItem *item = m_item;
    if (item)
        QMetaObject::invokeMethod(item, [item] { item->markRunStarted(); }, Qt::QueuedConnection);

    auto outcome = std::make_shared<OcrRunOutcome>();
    outcome->ok = process(*outcome);

    // The row as the page will be once the outcome is applied, written before it is applied.
    OcrImgItemRecord record = m_snapshot;
    record.isRunning = false;
    record.isSuc = outcome->ok;
    if (!outcome->ok)
        record.errStr = outcome->errStr;
    if (outcome->normalised) {
        record.htmlResult = outcome->html;
        record.ocrres = OcrImgItem::serializeResults(outcome->results);
        OcrProjectDb::current(true)->saveRunResult(record);
    } else {
        OcrProjectDb::current(true)->saveItemRecord(record);
    }

    if (item)
        QMetaObject::invokeMethod(item, [item, outcome] { item->applyRunOutcome(*outcome); },
                                  Qt::QueuedConnection);
}

bool OcrItemRun::process(OcrRunOutcome &outcome)
{
    const QByteArray tdata = QFile::encodeName(OcrLangDb::tdataDir().absolutePath());
    const QString local = QUrl(m_snapshot.src, QUrl::TolerantMode).toLocalFile();
    const QString normalised = workPath(local);
    if (normalised.isEmpty()) {
        outcome.errStr = QStringLiteral("tesseract_transimg failed.no private temporary folder");
        return false;
    }

    std::string err, info;
    if (!tesseract_fixdpi(QFile::encodeName(local).constData(),
                          QFile::encodeName(normalised).constData(), m_snapshot.detectTables,
                          false, &err, &info)) {
        QFile::remove(normalised);
        outcome.errStr = QString::fromStdString(err);
        return false;
    }
    outcome.normalised = true;
    qDebug("tesseract_fixdpi: %s, %s", info.c_str(), qPrintable(normalised));
    int oldW = 0, oldH = 0, newW = 0, newH = 0; // info is "(oldW,oldH)->(newW,newH)"
    if (std::sscanf(info.c_str(), "(%d,%d)->(%d,%d)", &oldW, &oldH, &newW, &newH) == 4)
        outcome.recognisedSize = QSize(newW, newH);

    QString current = normalised;
    if (m_snapshot.pageDewarp) {
        const QString flattened = normalised + QStringLiteral("_dewarp.jpg");
        if (page_dewarp::dewarp_image(QFile::encodeName(normalised).toStdString(),
                                      QFile::encodeName(flattened).toStdString())) {
            QFile::remove(normalised);
            current = flattened;
        } else {
            QFile::remove(flattened); // nothing or a partial file
        }
    }

    const QByteArray lang = langString(m_snapshot.mainlang, m_snapshot.otherlangs).toUtf8();
    err.clear();
    TesseractResultSet results;
    if (!m_snapshot.detectTables) {
        results = tesseract_img2html(tdata.constData(), lang.constData(),
                                     QFile::encodeName(current).constData(), &err);
    } else {
        const QString grid = current + QStringLiteral("_tabla.jpg");
        results = tesseract_tbimg2html(tdata.constData(), lang.constData(),
                                       QFile::encodeName(current).constData(),
                                       QFile::encodeName(grid).constData(), &err);
        QFile::remove(grid);
    }
    outcome.results = std::move(results);
    outcome.html = QString::fromStdString(tesseract_resultset_html(outcome.results, 5, nullptr));
    QFile::remove(current);
    if (!err.empty()) {
        outcome.errStr = QString::fromStdString(err);
        return false;
    }
    return true;
}
