#include "ExportThread.h"

#include "AbsExportHandler.h"
#include "app/pathutil.h"
#include "model/OcrImgModel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <memory>

ExportThread::ExportThread(QObject *parent)
    : QThread(parent)
{
}

ExportThread::~ExportThread()
{
    wait();
}

#define LEXIRO_EXPORT_PROPERTY(type, get, set, member, signal)                                     \
    type ExportThread::get() const                                                                 \
    {                                                                                              \
        QMutexLocker lock(&m_mutex);                                                               \
        return member;                                                                             \
    }                                                                                              \
    void ExportThread::set(const type &v)                                                          \
    {                                                                                              \
        {                                                                                          \
            QMutexLocker lock(&m_mutex);                                                           \
            if (member == v)                                                                       \
                return;                                                                            \
            member = v;                                                                            \
        }                                                                                          \
        emit signal();                                                                             \
    }
LEXIRO_EXPORT_PROPERTY(bool, mergeAll, setMergeAll, m_mergeAll, mergeAllChanged)
LEXIRO_EXPORT_PROPERTY(bool, mergePdf, setMergePdf, m_mergePdf, mergePdfChanged)
LEXIRO_EXPORT_PROPERTY(bool, hasErr, setHasErr, m_hasErr, hasErrChanged)
LEXIRO_EXPORT_PROPERTY(QString, getLastErr, setLastErr, m_lastErr, lastErrChanged)
LEXIRO_EXPORT_PROPERTY(int, totalFinished, setTotalFinished, m_totalFinished, totalFinishedChanged)
LEXIRO_EXPORT_PROPERTY(QString, saveUrl, setSaveUrl, m_saveUrl, saveUrlChanged)
LEXIRO_EXPORT_PROPERTY(QVariant, model, setModel, m_model, modelChanged)
LEXIRO_EXPORT_PROPERTY(QString, openUrl, setOpenUrl, m_openUrl, openUrlChanged)
LEXIRO_EXPORT_PROPERTY(QString, typeInfo, setTypeInfo, m_typeInfo, typeInfoChanged)
#undef LEXIRO_EXPORT_PROPERTY

QString ExportThread::typeKey(const QString &typeInfo)
{
    static const QRegularExpression rx(QStringLiteral("\\.([a-z]{3,4})"));
    const QRegularExpressionMatch m = rx.match(typeInfo);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

ExportThread::Factory ExportThread::factoryFor(const QString &key)
{
    static const QHash<QString, Factory> exportFuns{
        {QStringLiteral("txt"), CreateTxtHandler},   {QStringLiteral("docx"), CreateDocxHandler},
        {QStringLiteral("html"), CreateHtmlHandler}, {QStringLiteral("htm"), CreateHtmlHandler},
        {QStringLiteral("xlsx"), CreateXlsxHandler}, {QStringLiteral("xls"), CreateXlsxHandler},
        {QStringLiteral("csv"), CreateCsvHandler}};
    return exportFuns.value(key, nullptr);
}

QString ExportThread::baseName(const QDateTime &when)
{
    return QCoreApplication::translate("ExportThread", "lexiro_export_%1")
        .arg(when.toString(QStringLiteral("yyyyMMdd-hhmmss")));
}

QStringList ExportThread::writtenFiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_written;
}

void ExportThread::fail(const QString &text)
{
    setHasErr(true);
    setLastErr(text);
}

void ExportThread::run()
{
    {
        QMutexLocker lock(&m_mutex);
        m_hasErr = false;
        m_totalFinished = 0;
        m_written.clear();
    }
    const QString info = typeInfo();
    const QString key = typeKey(info);
    const Factory factory = factoryFor(key);
    if (!factory) {
        fail(QStringLiteral("Invalid export type ") + key);
        return;
    }
    auto *imgmodel = qobject_cast<OcrImgModel *>(model().value<QObject *>());
    const QList<OcrImgItem *> items = imgmodel ? imgmodel->items() : QList<OcrImgItem *>();
    if (items.isEmpty()) {
        fail(QStringLiteral("No items to export!"));
        return;
    }

    const QString dest = QUrl(saveUrl()).toLocalFile();
    const QString base = baseName(QDateTime::currentDateTime());
    const QString folder = dest + QLatin1Char('/') + base;
    const bool merged = mergeAll();
    const bool byPdf = mergePdf();

    std::unique_ptr<AbsExportHandler> handler;
    auto open = [&](const QString &path) {
        handler.reset(factory(info));
        if (!handler) {
            fail(QStringLiteral("Invalid handler."));
            return false;
        }
        handler->init(path);
        {
            QMutexLocker lock(&m_mutex);
            m_written << path;
        }
        if (handler->hasErr) {
            fail(QStringLiteral("Create file %1 failed.\n%2").arg(path, handler->lastErr));
            return false;
        }
        return true;
    };

    if (merged) {
        setOpenUrl(QUrl::fromLocalFile(dest).toString());
        if (!open(dest + QLatin1Char('/') + base + QLatin1Char('.') + key))
            return;
    } else {
        QDir().mkpath(folder);
        setOpenUrl(QUrl::fromLocalFile(folder).toString());
    }

    const int total = items.size();
    QString lastKey;
    int index = 0;
    for (const OcrImgItem *item : items) {
        const int done = totalFinished();
        emit progressUpdate(done, total, QString());
        setTotalFinished(done + 1);
        if (!merged) {
            const QString itemKey = byPdf ? item->orgSrc() : item->src();
            if (!handler || itemKey != lastKey) {
                if (handler) {
                    handler->close();
                    if (handler->hasErr) {
                        fail(handler->lastErr);
                        return;
                    }
                }
                lastKey = itemKey;
                const QString name = pathutil::encodeFileNameWin(
                    QUrl(itemKey, QUrl::TolerantMode).fileName() + QLatin1Char('.') + key);
                QString path = folder + QLatin1Char('/') + name;
                const QFileInfo fi(name);
                for (int n = 1; QFileInfo::exists(path); ++n)
                    path = folder + QLatin1Char('/')
                           + QStringLiteral("%1(%2).%3").arg(fi.completeBaseName()).arg(n).arg(fi.suffix());
                if (!open(path))
                    return;
                index = 0;
            }
        }
        handler->handle(item, index);
        if (handler->hasErr) {
            fail(handler->lastErr);
            return;
        }
        ++index;
    }
    if (handler) {
        handler->close();
        // A file that could not be completed (disk full, folder gone) is an error, not a
        // success with a broken file.
        if (handler->hasErr)
            fail(handler->lastErr);
    }
}
