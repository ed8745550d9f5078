/*
 * Runs one export job on a worker thread: pages go through a format handler into part files, and
 * each finished part file is moved to its final name. Settings, progress and outcome are members
 * guarded by one mutex, which the accessors take for a moment while run() works. The caller sets
 * the type, destination and pages before starting. run() then takes each file through open, a
 * handle call per page, and finishFile. Errors go through fail(), which sets the flag that the
 * rollback in run() checks on the way out.
 */
#include "ExportThread.h"
#include "platform/error_qt.h"

#include "AbsExportHandler.h"
#include "app/pathutil.h"
#include "export_formats.h"
#include "platform/folder_check.h"
#include "platform/private_temp.h"
#include "platform/safe_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

ExportThread::ExportThread(QObject *parent)
    : QThread(parent)
{
}

ExportThread::~ExportThread()
{
    // Destroying a QThread that is still running aborts the program, so this blocks until run()
    // returns; a thread that was not started or has ended returns at once.
    wait();
}

// The setter stores under the lock but emits after the inner block has released it. The mutex is
// not recursive, so a directly connected slot that calls a getter would deadlock if the signal
// were sent while it was held. Setting an equal value emits nothing, and getters return a copy.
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
LEXIRO_EXPORT_PROPERTY(ExportPages, pages, setPages, m_pages, pagesChanged)
LEXIRO_EXPORT_PROPERTY(QString, openUrl, setOpenUrl, m_openUrl, openUrlChanged)
LEXIRO_EXPORT_PROPERTY(QString, typeInfo, setTypeInfo, m_typeInfo, typeInfoChanged)
LEXIRO_EXPORT_PROPERTY(bool, pdfA, setPdfA, m_pdfA, pdfAChanged)
LEXIRO_EXPORT_PROPERTY(bool, recogniseTextPages, setRecogniseTextPages, m_recogniseTextPages,
                       recogniseTextPagesChanged)
#undef LEXIRO_EXPORT_PROPERTY

int ExportThread::lastErrCode() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_lastErrCode);
}

QVariant ExportThread::pagesValue() const
{
    return QVariant::fromValue(pages());
}

void ExportThread::setPagesValue(const QVariant &v)
{
    // A variant holding some other type gives a default-constructed ExportPages rather than an
    // error here.
    setPages(v.value<ExportPages>());
}

QString ExportThread::resultText() const
{
    QMutexLocker lock(&m_mutex);
    return m_resultText;
}

int ExportThread::pagesWritten() const
{
    QMutexLocker lock(&m_mutex);
    return m_pagesWritten;
}

void ExportThread::setResult(const QString &text, int pages)
{
    // Text and count change under one lock, so no reader sees a new text half stored; which
    // signals are due is noted inside and acted on after unlocking.
    bool textChanged = false;
    bool pagesChanged = false;
    {
        QMutexLocker lock(&m_mutex);
        textChanged = m_resultText != text;
        pagesChanged = m_pagesWritten != pages;
        m_resultText = text;
        m_pagesWritten = pages;
    }
    if (textChanged)
        emit resultTextChanged();
    if (pagesChanged)
        emit pagesWrittenChanged();
}

QStringList ExportThread::formatLabels(bool listMode) const
{
    return exportformats::labels(listMode ? exportformats::Mode::List : exportformats::Mode::Files);
}

QString ExportThread::baseName(const QDateTime &when)
{
    // The stamp goes down to the second: 3:04:05 on 2 January 2024 gives
    // lexiro_export_20240102-030405 when untranslated. Two exports in the same second therefore
    // get the same base, and run() and the placing step deal with the clash.
    return QCoreApplication::translate("ExportThread", "lexiro_export_%1")
        .arg(when.toString(QStringLiteral("yyyyMMdd-hhmmss")));
}

namespace {

// A name for the file being written, in the target folder, hidden and marked as unfinished
// (platform::partPathFor), and short whatever the final name (which may already be as long as
// the file system allows).
QString partPath(const QString &wanted)
{
    return platform::partPathFor(wanted);
}

// Room kept in an output name for the " (n)" that tells it from a file already there.
constexpr int kNumberRoom = 8;

// "1 page", "2 pages": English plural without a catalogue entry.
QString counted(int n, const char *one, const char *many)
{
    // Only the plural form goes through arg(), since the singular carries no %1: 1 gives "1 page",
    // 3 gives "3 pages", and 0 takes the plural too.
    return n == 1 ? ExportThread::tr(one) : ExportThread::tr(many).arg(n);
}

QString pageName(const ExportPage &page)
{
    // A URL without a file name, such as one ending in a slash, is named by its whole source text
    // instead.
    const QString name = QUrl(page.src(), QUrl::TolerantMode).fileName();
    return name.isEmpty() ? page.src() : name;
}

} // namespace

QString ExportThread::placeWithoutReplacing(const QString &tmp, const QString &wanted,
                                            platform::Error *error)
{
    const platform::Result<QString> placed = platform::commitPartFile(
        tmp, wanted, platform::Placement::Numbered, platform::ErrorCode::ExportNotWritten);
    // On success `error` is overwritten with an empty one, so a caller may reuse the variable
    // without seeing an older failure.
    if (error)
        *error = placed ? platform::Error() : placed.error();
    return placed.valueOr(QString());
}

QStringList ExportThread::writtenFiles() const
{
    QMutexLocker lock(&m_mutex);
    return m_written;
}

void ExportThread::fail(const QString &text, platform::ErrorCode code)
{
    // Libraries that write the files do not always say why a write failed: a full disk is
    // told as such.
    const QString full =
        code == platform::ErrorCode::ExportNotWritten
            ? platform::qProblem(platform::checkDiskRoom(QUrl(saveUrl()).toLocalFile()))
            : QString();
    // With a full disk, a text that is blank or ends in "Unknown error" is replaced by the disk
    // message; another text is kept in brackets behind it. A text that already says "No space
    // left" stays as it is and only the code changes.
    QString message = text;
    if (!full.isEmpty()) {
        code = platform::ErrorCode::DiskFull;
        if (!text.contains(QLatin1String("No space left"))) {
            const bool saysNothing =
                text.trimmed().isEmpty() || text.endsWith(QLatin1String("Unknown error"));
            message = saysNothing ? full : QStringLiteral("%1 (%2)").arg(full, text);
        }
    }
    {
        // The code is stored before the text because both properties share lastErrChanged: a
        // listener woken by setLastErr() must already find the matching code.
        QMutexLocker lock(&m_mutex);
        m_lastErrCode = code;
    }
    setHasErr(true);
    setLastErr(message);
}

void ExportThread::run()
{
    {
        // Clearing the flag here also lets a second failing run announce itself, since
        // setHasErr(true) emits only when the stored value was false.
        QMutexLocker lock(&m_mutex);
        m_hasErr = false;
        m_lastErrCode = platform::ErrorCode::None;
        m_totalFinished = 0;
        m_written.clear();
    }
    // Emptied up front, so a run that fails leaves no success message or page count from the run
    // before.
    setResult(QString(), 0);
    const exportformats::Format *format = exportformats::find(typeInfo());
    if (!format) {
        fail(QStringLiteral("Invalid export type ") + typeInfo(), platform::ErrorCode::Unknown);
        return;
    }
    // One copy serves the whole run; a setPages() call made meanwhile does not alter the list
    // being walked.
    const ExportPages items = pages();
    if (items.isEmpty()) {
        fail(QStringLiteral("No items to export!"), platform::ErrorCode::Unknown);
        return;
    }
    // A page without a recognised text has nothing to export; writing it would give empty
    // files and blank pages.
    QStringList leftOut;
    for (const ExportPage &page : items)
        if (!page.recognised())
            leftOut << pageName(page);
    // Past this check at least one page is recognised, so the merged file opened below is sure to
    // get a page.
    if (leftOut.size() == items.size()) {
        fail(tr("Nothing was exported: no page was recognised (%1).")
                 .arg(counted(items.size(), "1 page", "%1 pages")),
             platform::ErrorCode::Unknown);
        return;
    }

    const QString dest = QUrl(saveUrl()).toLocalFile();
    const QString base = baseName(QDateTime::currentDateTime());
    const QString suffix = QString::fromLatin1(format->suffix);
    // List formats too can be one file per source (the dialog always merges them).
    const bool merged = mergeAll();
    const bool byPdf = mergePdf();

    // Stays empty when merging, which is how the clean-up code knows there is no folder to remove.
    QString folder; // per source: the export folder this run created
    std::unique_ptr<AbsExportHandler> handler;
    QString tmpPath;
    QString wantedPath;
    QStringList notes;
    int pages = 0;
    int pagesInFile = 0;

    // A failed export takes back what it put in place: the files it finished before the failure
    // and the folder it made. What cannot be removed stays listed (writtenFiles) and is named
    // in the message, so that nothing is left behind unsaid.
    struct Rollback
    {
        // Locals are destroyed in reverse order, so declaring this guard after `folder` keeps the
        // pointer valid when the destructor runs. It acts at each return from here on, while the
        // early returns above do not reach it.
        ExportThread *job;
        QString *folder;
        ~Rollback()
        {
            // The error flag alone decides: a return path that skipped fail() would leave the
            // files in place.
            if (!job->hasErr())
                return;
            QStringList kept;
            int removed = 0;
            for (const QString &f : job->writtenFiles()) {
                if (QFile::remove(f))
                    ++removed;
                else
                    kept << f;
            }
            QString folderLeft;
            // rmdir removes only an empty folder, so it has to come after the files. discard() may
            // have removed the folder already, hence the check that it still exists before it is
            // reported.
            if (!folder->isEmpty() && !QDir().rmdir(*folder) && QFileInfo::exists(*folder))
                folderLeft = *folder;
            {
                QMutexLocker lock(&job->m_mutex);
                job->m_written = kept;
            }
            QStringList lines{job->getLastErr()};
            if (removed > 0)
                lines << ExportThread::tr(
                             "Nothing was kept: %1 written before the failure %2 removed.")
                             .arg(counted(removed, "the file", "the %1 files"),
                                  removed == 1 ? ExportThread::tr("was")
                                               : ExportThread::tr("were"));
            if (!kept.isEmpty())
                lines << ExportThread::tr(
                             "These files written before the failure could not be removed: %1")
                             .arg(kept.join(QStringLiteral(", ")));
            // When files were kept, they are the reason the folder remains and are named above, so
            // the folder gets no line of its own.
            if (!folderLeft.isEmpty() && kept.isEmpty())
                lines << ExportThread::tr("The export folder %1 could not be removed.")
                             .arg(folderLeft);
            // Uses the setter and not fail(), which could change the code and wrap the text a
            // second time.
            job->setLastErr(lines.join(QLatin1Char('\n')));
        }
    } rollback{this, &folder};

    // Abandons the file in progress. The handler goes first because its destruction may still
    // write to the part file; files finished earlier are left to the rollback.
    auto discard = [&]() {
        handler.reset(); // may write what it holds: to the part file, removed next
        if (!tmpPath.isEmpty())
            QFile::remove(tmpPath);
        tmpPath.clear();
        if (!folder.isEmpty())
            QDir().rmdir(folder); // only when nothing was put into it
    };
    auto open = [&](const QString &wanted, const QString &title) {
        handler.reset(format->create());
        if (!handler) {
            fail(QStringLiteral("Invalid handler."), platform::ErrorCode::Unknown);
            return false;
        }
        wantedPath = wanted;
        tmpPath = partPath(wanted);
        // The settings must be in place before init(), because a handler may write them at once,
        // as the hOCR one does with the title in its head.
        handler->title = title;
        handler->pdfA = pdfA();
        handler->layerOnTextPages = recogniseTextPages();
        if (const platform::Result<void> opened = handler->init(tmpPath); !opened) {
            fail(QStringLiteral("Create file %1 failed.\n%2")
                     .arg(wanted, platform::qText(opened.error())),
                 opened.error().code);
            discard();
            return false;
        }
        // Page indexes restart with each file, so the first page a handler receives is 0.
        pagesInFile = 0;
        return true;
    };
    auto finishFile = [&]() {
        if (const platform::Result<void> closed = handler->close(); !closed) {
            fail(platform::qText(closed.error()), closed.error().code);
            discard();
            return false;
        }
        // Notes are collected while the handler still exists, prefixed with the wanted name, which
        // may differ from the final one if a number was added.
        for (const QString &n : handler->notes())
            notes << QStringLiteral("%1: %2").arg(QFileInfo(wantedPath).fileName(), n);
        // The handler is destroyed before the move, so nothing can write to the file once it has
        // its final name.
        handler.reset();
        platform::Error notPlaced;
        const QString placed = placeWithoutReplacing(tmpPath, wantedPath, &notPlaced);
        if (placed.isEmpty()) {
            tmpPath.clear(); // removed with the failure
            fail(tr("Could not move the finished file into place as %1: %2")
                     .arg(wantedPath, platform::qText(notPlaced)),
                 notPlaced.code);
            discard();
            return false;
        }
        // The part file no longer exists under this name; clearing it leaves a later discard()
        // nothing to delete.
        tmpPath.clear();
        QMutexLocker lock(&m_mutex);
        m_written << placed;
        return true;
    };

    if (merged) {
        setOpenUrl(QUrl::fromLocalFile(dest).toString());
        if (!open(dest + QLatin1Char('/') + base + QLatin1Char('.') + suffix, base))
            return;
    } else {
        // A folder of its own, also when an export of the same second made one already.
        for (int n = 1; n < 10000 && folder.isEmpty(); ++n) {
            // mkdir fails on an existing folder, so success means this run made it. A taken name
            // leads on to "base (2)", "base (3)"; a failure with nothing there, such as a missing
            // permission, ends the loop since another number would not help.
            const QString candidate = n == 1 ? dest + QLatin1Char('/') + base
                                             : QStringLiteral("%1/%2 (%3)").arg(dest, base).arg(n);
            if (QDir().mkdir(candidate))
                folder = candidate;
            else if (!QFileInfo::exists(candidate))
                break;
        }
        if (folder.isEmpty()) {
            fail(QStringLiteral("Create folder %1 failed.").arg(dest + QLatin1Char('/') + base));
            return;
        }
        setOpenUrl(QUrl::fromLocalFile(folder).toString());
    }

    const int total = items.size();
    QString lastKey;
    for (int i = 0; i < total; ++i) {
        const ExportPage &page = items.at(i);
        emit progressUpdate(i, total, QString());
        // Counts pages reached, including those skipped just below, so the progress ends at the
        // full total.
        setTotalFinished(i + 1);
        if (!page.recognised())
            continue;
        if (!merged) {
            // A new file starts when the key changes from the page before. With mergePdf on, pages
            // with sources A, A, B give two files, the first with two pages; with it off, the key
            // is the page's own picture.
            const QString itemKey = byPdf ? page.orgSrc() : page.src();
            if (!handler || itemKey != lastKey) {
                // The previous file is closed and placed before the next is opened, because all
                // files share the one handler and part path.
                if (handler && !finishFile())
                    return;
                lastKey = itemKey;
                // The source keeps its own extension, so scan.png and scan.jpg lead to different
                // output names.
                const QString source = QUrl(itemKey, QUrl::TolerantMode).fileName();
                // A source name near the file system's limit still gets its extension.
                const QString name = pathutil::fitFileName(
                    pathutil::encodeFileNameWin(source + QLatin1Char('.') + suffix),
                    pathutil::maxFileNameBytes(folder) - kNumberRoom);
                if (!open(folder + QLatin1Char('/') + name, source))
                    return;
            }
        }
        if (const platform::Result<void> written = handler->handle(page, pagesInFile); !written) {
            fail(platform::qText(written.error()), written.error().code);
            discard();
            return;
        }
        ++pagesInFile;
        ++pages;
    }
    // The loop finishes a file only when another follows, so the last one, or the single merged
    // one, is finished here.
    if (handler && !finishFile())
        return;

    QStringList lines;
    const int files = writtenFiles().size();
    lines << tr("Exported %1 into %2.")
                 .arg(counted(pages, "1 page", "%1 pages"), counted(files, "1 file", "%1 files"));
    if (!leftOut.isEmpty()) {
        // At most ten names are listed: with 12 pages left out, ten are named, followed by "and 2
        // more".
        const int shown = std::min<int>(leftOut.size(), 10);
        QString names = QStringList(leftOut.mid(0, shown)).join(QStringLiteral(", "));
        if (leftOut.size() > shown)
            names += QLatin1String(", ") + tr("and %1 more").arg(leftOut.size() - shown);
        lines << tr("Left out %1 that could not be recognised: %2.")
                     .arg(counted(leftOut.size(), "1 page", "%1 pages"), names);
    }
    lines << notes;
    // Reached only when every file was placed; the rollback then finds no error and leaves them.
    setResult(lines.join(QLatin1Char('\n')), pages);
}
