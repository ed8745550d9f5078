#include "OcrItemRun.h"

#include "OcrImgModel.h"
#include "app/lang_check.h"
#include "db/OcrLangDb.h"
#include "ocr/engine.h"
#include "ocr/image_integrity.h"
#include "ocr/tesseract_ocr.h"
#include "ocr/tesseract_table.h"
#include "page_dewarp/page_dewarp.h"
#include "platform/error_qt.h"
#include "platform/folder_check.h"
#include "platform/private_temp.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

// Runs of the same source (a file listed twice in one intake) must not share working files, so
// every run's names carry a number of their own after the source's digest.
std::atomic<unsigned> g_runNumber{0};

QString workPath(const QString &localPath)
{
    const QString dir = platform::processWorkDir();
    if (dir.isEmpty())
        return QString();
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(localPath.toUtf8(), QCryptographicHash::Md5).toHex());
    // Unique across processes too: the page shown turned upright is named after it and kept
    // with the project, where an earlier session's run of the same picture may have left its own.
    return dir + QStringLiteral("/%1-%2-%3.bmp")
                     .arg(digest)
                     .arg(QString::number(QDateTime::currentMSecsSinceEpoch(), 36))
                     .arg(g_runNumber.fetch_add(1));
}

} // namespace

OcrItemRun::OcrItemRun(OcrImgItem *item)
    : m_item(item)
    , m_model(item->parent())
    , m_cancel(item->runCancel())
    , m_snapshot(item->record())
    , m_rotateUpright(item->record().options.rotate)
{
    setAutoDelete(true);
    // Asked here, on the model's thread: the folder kept with the project.
    if (m_rotateUpright || m_snapshot.options.flatten)
        if (auto *model = qobject_cast<OcrImgModel *>(item->parent()))
            m_viewDir = model->pagesFolder();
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

namespace {

// Moves a damaged language file aside; the note for the page.
QString setAside(const QString &tdataDir, const QString &code, const QString &why)
{
    const QString file = tdataDir + QLatin1Char('/') + code + QStringLiteral(".traineddata");
    // rename() replaces an earlier set-aside copy in one step. Another run may have moved the
    // file a moment before: the language is then set aside all the same.
    const QString aside = file + QStringLiteral(".damaged");
    const int rc =
        std::rename(QFile::encodeName(file).constData(), QFile::encodeName(aside).constData());
    if (rc == 0 || !QFileInfo::exists(file))
        return QStringLiteral("The language data of '%1' is damaged (%2) and was set aside as %3; "
                              "install the language again.")
            .arg(code, why, aside);
    return QStringLiteral(
               "The language data of '%1' (%2) is damaged: %3; install the language again.")
        .arg(code, file, why);
}

} // namespace

platform::Error OcrItemRun::setAsideDamagedLanguages(const QString &tdataDir, const QString &lang)
{
    QStringList notes;
    bool damaged = false;
    for (const QString &code : lang.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (code.startsWith(QLatin1Char('~')))
            continue;
        const langcheck::Verdict v = langcheck::check(tdataDir, code);
        if (v.problem.isEmpty())
            continue;
        damaged = damaged || v.damaged;
        if (v.damaged)
            notes << setAside(tdataDir, code, v.problem);
        else
            notes << QStringLiteral("The language data of '%1' cannot be used (%2): %3.")
                         .arg(code,
                              tdataDir + QLatin1Char('/') + code + QStringLiteral(".traineddata"),
                              v.problem);
    }
    // A language that could not be installed for want of space says so.
    const QString full = platform::qProblem(platform::checkDiskRoom(tdataDir));
    if (!notes.isEmpty() && !full.isEmpty())
        notes << full;
    if (notes.isEmpty())
        return {};
    return platform::Error::of(!full.isEmpty() ? platform::ErrorCode::DiskFull
                               : damaged       ? platform::ErrorCode::LanguageSetAside
                                               : platform::ErrorCode::EngineStart,
                               notes.join(QLatin1Char(' ')));
}

OcrItemRun::LanguageCheck OcrItemRun::checkLanguagesBeforeUse(const QString &tdataDir,
                                                              const QString &lang, bool orientation)
{
    // The files not yet known are checked side by side first; the loops below then find
    // every verdict remembered.
    QStringList present;
    for (const QString &code :
         lang.split(QLatin1Char('+'), Qt::SkipEmptyParts) +
             (orientation ? QStringList{QStringLiteral("osd")} : QStringList()))
        if (!code.startsWith(QLatin1Char('~')) &&
            QFileInfo::exists(tdataDir + QLatin1Char('/') + code + QStringLiteral(".traineddata")))
            present << code;
    if (present.size() > 1)
        langcheck::checkOnce(tdataDir, present);
    LanguageCheck out;
    QStringList problems;
    bool damaged = false;
    for (const QString &code : lang.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        if (code.startsWith(QLatin1Char('~')))
            continue;
        const QString file = tdataDir + QLatin1Char('/') + code + QStringLiteral(".traineddata");
        // A missing file fails in the engine's own start, which says so; nothing to fear.
        if (!QFileInfo::exists(file))
            continue;
        const langcheck::Verdict v = langcheck::checkOnce(tdataDir, code);
        if (v.problem.isEmpty())
            continue;
        damaged = damaged || v.damaged;
        problems << (v.damaged
                         ? setAside(tdataDir, code, v.problem)
                         : QStringLiteral("The language data of '%1' cannot be used (%2): %3.")
                               .arg(code, file, v.problem));
    }
    // Without its data the page is still read, only not turned upright.
    if (orientation && QFileInfo::exists(tdataDir + QStringLiteral("/osd.traineddata"))) {
        const langcheck::Verdict v = langcheck::checkOnce(tdataDir, QStringLiteral("osd"));
        if (!v.problem.isEmpty())
            out.orientationNote =
                v.damaged ? setAside(tdataDir, QStringLiteral("osd"), v.problem)
                          : QStringLiteral("The orientation data (osd) cannot be used: %1.")
                                .arg(v.problem);
    }
    if (!problems.isEmpty())
        out.problem = platform::Error::of(damaged ? platform::ErrorCode::LanguageSetAside
                                                  : platform::ErrorCode::EngineStart,
                                          problems.join(QLatin1Char(' ')));
    return out;
}

void OcrItemRun::run()
{
    // Pages run side by side, one per worker: every engine this run uses (orientation, layout,
    // recognition) stays on this thread, whatever thread count its parallel regions ask for.
    ocr::engine_use_calling_thread_only();
    OcrImgItem *item = m_item;
    // Checked again on the page's thread: the run may have been stopped meanwhile.
    if (item && !cancelled())
        QMetaObject::invokeMethod(
            item,
            [item, cancel = m_cancel] {
                if (!cancel->load())
                    item->markRunStarted();
            },
            Qt::QueuedConnection);

    auto result = std::make_shared<const RunResult>(
        cancelled() ? RunResult::failed(RunStage::Started, platform::ErrorCode::Cancelled,
                                        QStringLiteral("Stopped."))
                    : process());

    if (auto *model = qobject_cast<OcrImgModel *>(m_model.data())) {
        QPointer<OcrImgItem> target = m_item;
        QMetaObject::invokeMethod(
            model,
            [model, target, cancel = m_cancel, result] {
                model->runFinished(target, cancel, result);
            },
            Qt::QueuedConnection);
    }
}

RunResult OcrItemRun::process()
{
    RunResult outcome;
    const QByteArray tdata = QFile::encodeName(OcrLangDb::tdataDir().absolutePath());
    const QString local = QUrl(m_snapshot.src, QUrl::TolerantMode).toLocalFile();
    const QString normalised = workPath(local);
    if (normalised.isEmpty())
        return RunResult::failed(
            RunStage::Started, platform::ErrorCode::NoPrivateTemp,
            QStringLiteral("tesseract_transimg failed.no private temporary folder"));

    const QByteArray lang = m_snapshot.options.languages().toUtf8();
    // The engine ends the process on some damaged language files: each file is loaded in a
    // child process first, once, and a damaged one is set aside instead of used.
    const LanguageCheck languages =
        checkLanguagesBeforeUse(QFile::decodeName(tdata), QString::fromUtf8(lang), m_rotateUpright);
    if (languages.problem.failed()) {
        RunResult failed;
        failed.error = languages.problem;
        return failed;
    }
    const QString orientationNote = languages.orientationNote;
    outcome.reached = RunStage::LanguagesChecked;

    std::string err;
    platform::ErrorCode kind = platform::ErrorCode::None;
    ocr::UprightOptions upright;
    upright.rotate = m_rotateUpright;
    upright.deskew = true;
    upright.tessdataDir = tdata.toStdString();
    upright.languages = lang.toStdString();
    // The page turned upright is kept with the project, so files mode shows it as it was read.
    const QString turnedPath =
        m_viewDir.isEmpty()
            ? QString()
            : m_viewDir +
                  QStringLiteral("/upright-%1.jpg").arg(QFileInfo(normalised).completeBaseName());
    const QByteArray turnedNative = QFile::encodeName(turnedPath);
    ocr::NormalisedPage page;
    // Flattening and table detection work from a file; otherwise the engine reads the
    // normalised page from memory.
    const bool throughFile = m_snapshot.options.flatten || m_snapshot.options.tables;
    // The engine reads grey; only a page to be flattened keeps its colour, as the flattened
    // page is what files mode shows.
    const bool grey = m_snapshot.options.tables || !m_snapshot.options.flatten;
    if (!ocr::normalise_page(QFile::encodeName(local).constData(), grey, false, upright, &page,
                             &err, turnedPath.isEmpty() ? nullptr : turnedNative.constData(),
                             &kind) ||
        (throughFile &&
         !ocr::write_image(QFile::encodeName(normalised).constData(), page.image, 100, page.ppi))) {
        const int writeErrno = errno;
        if (!page.shownPath.empty())
            QFile::remove(QFile::decodeName(page.shownPath.c_str()));
        QFile::remove(normalised);
        if (err.empty()) // the working copy for flattening or tables
            return RunResult::failed(
                RunStage::LanguagesChecked,
                platform::writeErrorCode(writeErrno, platform::ErrorCode::WorkCopyNotWritten),
                QStringLiteral("tesseract_transimg failed.imwrite failed."));
        return RunResult::failed(RunStage::LanguagesChecked, kind, QString::fromStdString(err));
    }
    const ocr::UprightResult &turned = page.upright;
    outcome.reached = RunStage::Normalised;
    if (!page.shownPath.empty()) {
        const QString shown = QFile::decodeName(page.shownPath.c_str());
        if (turned.changed() && QFileInfo::exists(shown))
            outcome.viewSrc = QUrl::fromLocalFile(shown).toString();
        else
            QFile::remove(shown);
    }
    qDebug("tesseract_fixdpi: %s, %s", page.sizeChange().c_str(),
           throughFile ? qPrintable(normalised) : "in memory");
    if (turned.uprightByLines)
        qDebug("upright: by the shape of its lines, straightened %.1f degrees", turned.skew);
    else if (turned.changed() || !turned.note.empty())
        qDebug("upright: turned %d degrees (confidence %.1f%s%s), straightened %.1f degrees",
               turned.rotation, double(turned.orientConf), turned.note.empty() ? "" : ", ",
               turned.note.c_str(), turned.skew);
    outcome.recognisedSize = QSize(page.image.cols, page.image.rows);
    if (throughFile)
        page.image.release();

    QString current = normalised;
    QString notFlattened;
    // A run that ends after the page was prepared, without a recognition, leaves no trace.
    const auto abandon = [this, &outcome](platform::ErrorCode code, const QString &text) {
        if (!outcome.viewSrc.isEmpty() && outcome.viewSrc != m_snapshot.viewSrc)
            QFile::remove(QUrl(outcome.viewSrc).toLocalFile());
        return RunResult::failed(outcome.reached, code, text);
    };
    if (cancelled()) {
        QFile::remove(normalised);
        return abandon(platform::ErrorCode::Cancelled, QStringLiteral("Stopped."));
    }
    if (m_snapshot.options.flatten) {
        const QString flattened = normalised + QStringLiteral("_dewarp.jpg");
        page_dewarp::DewarpStats dewarp;
        if (page_dewarp::dewarp_image(QFile::encodeName(normalised).toStdString(),
                                      QFile::encodeName(flattened).toStdString(), &dewarp)) {
            // The flattened page is read only when files mode can show it, kept with the project
            // beside the upright page: its word boxes belong to it and to no other picture.
            // When it cannot be kept, the page is read unflattened and says why.
            QString notKept;
            const QString shown =
                m_viewDir.isEmpty()
                    ? QString()
                    : m_viewDir + QStringLiteral("/flat-%1.jpg")
                                      .arg(QFileInfo(normalised).completeBaseName());
            if (shown.isEmpty()) {
                notKept = QStringLiteral("there is no folder to keep it in with the project");
            } else {
                QFile flat(flattened);
                if (!flat.copy(shown))
                    notKept = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(shown),
                                                           flat.errorString());
            }
            if (notKept.isEmpty()) {
                QFile::remove(normalised);
                current = flattened;
                if (!outcome.viewSrc.isEmpty())
                    QFile::remove(QUrl(outcome.viewSrc).toLocalFile());
                outcome.viewSrc = QUrl::fromLocalFile(shown).toString();
                int w = 0, h = 0;
                if (ocr::image_file_size(QFile::encodeName(shown).constData(), &w, &h))
                    outcome.recognisedSize = QSize(w, h);
            } else {
                QFile::remove(flattened);
                notFlattened =
                    QString::fromLatin1(page_dewarp::kNotFlattenedPrefix) +
                    QStringLiteral("the flattened page could not be kept with the project (%1).")
                        .arg(notKept);
                qInfo("page_dewarp: %s", qPrintable(notFlattened));
            }
        } else {
            QFile::remove(flattened); // nothing is written on failure; kept as a safeguard
            // Recognised unflattened; the page's note says why.
            qInfo("page_dewarp: %s", dewarp.note.c_str());
            notFlattened = QString::fromStdString(dewarp.note);
        }
    }

    if (m_snapshot.options.flatten)
        outcome.reached = RunStage::Flattened;
    err.clear();
    kind = platform::ErrorCode::None;
    TesseractResultSet results;
    if (!throughFile) {
        results = tesseract_page2html(tdata.constData(), lang.constData(), page, &err, &kind);
    } else if (!m_snapshot.options.tables) {
        results = tesseract_img2html(tdata.constData(), lang.constData(),
                                     QFile::encodeName(current).constData(), &err, &kind);
    } else {
        const QString grid = current + QStringLiteral("_tabla.jpg");
        results = tesseract_tbimg2html(tdata.constData(), lang.constData(),
                                       QFile::encodeName(current).constData(),
                                       QFile::encodeName(grid).constData(), &err, &kind);
        QFile::remove(grid);
    }
    QFile::remove(current);
    if (!err.empty()) {
        // Nothing new was recognised: the page keeps what it has (a correction included), and
        // the picture prepared for this run goes with it.
        QString text = QString::fromStdString(err);
        if (kind == platform::ErrorCode::EngineStart) {
            // The engine could not start with the languages: a file it cannot load is set
            // aside, and the page then says so.
            const platform::Error found =
                setAsideDamagedLanguages(QFile::decodeName(tdata), QString::fromUtf8(lang));
            if (found.failed()) {
                text += QLatin1Char(' ') + QString::fromStdString(found.text);
                kind = found.code;
            }
        }
        return abandon(kind == platform::ErrorCode::None ? platform::ErrorCode::RecognitionFailed
                                                         : kind,
                       text);
    }
    outcome.reached = RunStage::Recognised;
    outcome.results = std::make_shared<const TesseractResultSet>(std::move(results));
    // The decoders read a picture cut short to the point where it ends: its text is kept, and
    // the page says the picture is incomplete.
    const std::string incomplete =
        ocr::image_incomplete_reason(QFile::encodeName(local).constData());
    if (!incomplete.empty())
        outcome.notes.push_back(
            {ocr::NoteCode::PictureIncomplete,
             QStringLiteral("The picture is incomplete (%1); only the part that could be read was "
                            "recognised.")
                 .arg(QString::fromStdString(incomplete))
                 .toStdString()});
    if (!notFlattened.isEmpty())
        outcome.notes.push_back({ocr::NoteCode::NotFlattened, notFlattened.toStdString()});
    if (!orientationNote.isEmpty())
        outcome.notes.push_back(
            {ocr::NoteCode::OrientationUnavailable, orientationNote.toStdString()});
    outcome.document = documentOf(outcome);
    return outcome;
}
