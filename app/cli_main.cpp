// lexiro-cli: the desktop application's pipeline from the command line, for batches and
// scripts. It uses the same libraries as the window: intake, the page model and its pool, the
// project store (every conversion is a project listed in Recent Projects) and the export job.
//
// Exit status: 0 every page succeeded, 1 some page failed (the rest is exported) or the project
// could not be saved or read whole, 2 usage error, 3 nothing could be done, 4 a project named is
// open in another run (nothing was done).

#include "app/cli_options.h"
#include "app/pathutil.h"
#include "app/settings.h"
#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "db/project_merge.h"
#include "export/ExportThread.h"
#include "export/export_formats.h"
#include "model/HandleImgUrlsThread.h"
#include "model/OcrImgModel.h"
#include "model/OcrItemRun.h"
#include "net/DownloadFileThread.h"
#include "net/LangFileCheck.h"
#include "page_dewarp/page_dewarp.h"
#include "platform/alloc_tuning.h"
#include "platform/error_qt.h"
#include "platform/file_lock.h"
#include "platform/file_names.h"
#include "platform/folder_check.h"
#include "platform/private_temp.h"
#include "platform/sysinfo.h"

#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

enum Exit { ExitOk = 0, ExitSomeFailed = 1, ExitUsage = 2, ExitNothing = 3, ExitBusy = 4 };

// Ctrl+C (SIGINT) or SIGTERM during a conversion stops it as Stop does in the window: queued
// pages are not started, the ones being recognised are cancelled, the pages recognised so far
// stay in the project and are exported, and the exit status is 128 + the signal's number. The
// handler only notes the signal; the next one ends the process at once (SA_RESETHAND).
volatile std::sig_atomic_t g_stopSignal = 0;

void noteStopSignal(int sig)
{
    g_stopSignal = sig;
}

void stopOnSignals()
{
    struct sigaction sa = {};
    sa.sa_handler = noteStopSignal;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// The converter's own lines go here: the standard error the converter was started with. Unless
// --verbose is given, the process's standard error (file descriptor 2) is pointed elsewhere, so
// that the libraries' diagnostics (image decoders, the engine, Qt) do not mix with them.
FILE *g_err = stderr;
bool g_verbose = false;

const char kFolderRemedy[] = "Make that folder writable, or set HOME to a folder you can write to.";

// What start-up could not install of the language data it always needs, and why.
QStringList g_installProblems;

// --summary json: what a scheduler needs to act on, printed as one object on standard output
// when the command ends (in place of the written files' paths, which it holds).
struct Summary
{
    bool on = false;
    QJsonObject object;
    QJsonArray messages; // the converter's own errors and warnings, without "lexiro-cli: "
};
Summary g_summary;

const QString kOwnPrefix = QStringLiteral("lexiro-cli: ");

void err(const QString &text)
{
    std::fprintf(g_err, "%s\n", qPrintable(text));
    std::fflush(g_err);
    if (g_summary.on && text.startsWith(kOwnPrefix))
        g_summary.messages.append(text.mid(kOwnPrefix.size()));
}

// The end of a command that may print a summary: prints it, returns the exit status.
int done(int code)
{
    if (g_summary.on) {
        g_summary.object.insert(QStringLiteral("exitStatus"), code);
        g_summary.object.insert(QStringLiteral("messages"), g_summary.messages);
        std::printf("%s\n",
                    QJsonDocument(g_summary.object).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        g_summary.on = false;
    }
    return code;
}

bool errIsTerminal()
{
    return ::isatty(fileno(g_err)) != 0;
}

// Keeps the standard error for the converter's own lines and sends what the libraries write
// there to /dev/null. Sanitizer reports still reach the real standard error.
void catchLibraryOutput()
{
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0)
        return;
    FILE *own = ::fdopen(saved, "w");
    const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (!own || devnull < 0 || ::dup2(devnull, STDERR_FILENO) < 0) {
        if (own)
            std::fclose(own);
        else
            ::close(saved);
        if (devnull >= 0)
            ::close(devnull);
        return;
    }
    ::close(devnull);
    std::setvbuf(own, nullptr, _IONBF, 0);
    g_err = own;
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(saved)));
#endif
}

// Qt's own messages: critical and fatal ones always, the rest only with --verbose.
void qtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        err(QStringLiteral("lexiro-cli: ") + text);
    else if (g_verbose)
        err(text);
}

// Parses the arguments of a sub-command; answers --help and parse errors itself. Returns -1
// when the command should go on, else the exit status.
int parseArgs(QCommandLineParser &p, const QStringList &args);

int usage(QCommandLineParser &parser, const QString &problem)
{
    err(QStringLiteral("lexiro-cli: ") + problem);
    err(QStringLiteral("Try: lexiro-cli %1 --help").arg(parser.positionalArguments().value(0)));
    return ExitUsage;
}

int parseArgs(QCommandLineParser &p, const QStringList &args)
{
    if (!p.parse(args))
        return usage(p, p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        std::printf("%s", qPrintable(p.helpText()));
        return ExitOk;
    }
    return -1;
}

bool isListMode(const QString &format)
{
    const exportformats::Format *f = exportformats::find(format);
    return f && f->mode == exportformats::Mode::List;
}

QString clock(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Progress on standard error: on a terminal one line that updates ("12/40 pages, 0:42 left"),
// with failed pages on lines of their own above it; otherwise a line per finished page.
class Progress : public QObject
{
public:
    explicit Progress(OcrImgModel &model)
        : m_model(model)
        , m_tty(errIsTerminal())
    {
        m_clock.start();
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &a, const QModelIndex &b) {
                    for (int r = a.row(); r <= b.row(); ++r)
                        report(r);
                });
    }

    void report(int row)
    {
        OcrImgItem *item = m_model.item(row);
        if (!item || item->isRunning() || item->property("cliReported").toBool())
            return;
        item->setProperty("cliReported", true);
        ++m_done;
        if (!item->isSuc())
            ++m_failed;
        const QString name = QUrl(item->src()).fileName();
        if (m_tty) {
            if (!item->isSuc())
                std::fprintf(g_err, "\r\033[K  page %d (%s) failed: %s\n", row + 1,
                             qPrintable(name), qPrintable(item->errStr()));
            const int total = std::max(m_done, m_model.rowCount() - m_skipped);
            QString line = QStringLiteral("%1/%2 pages").arg(m_done).arg(total);
            if (m_failed > 0)
                line += QStringLiteral(", %1 failed").arg(m_failed);
            if (m_done < total) {
                const qint64 left = m_clock.elapsed() * (total - m_done) / m_done / 1000;
                line += QStringLiteral(", %1 left").arg(clock(left));
            }
            std::fprintf(g_err, "\r\033[K%s", qPrintable(line));
            std::fflush(g_err);
        } else if (item->isSuc()) {
            err(QStringLiteral("page %1 (%2): done").arg(row + 1).arg(name));
        } else {
            err(QStringLiteral("page %1 (%2) failed: %3").arg(row + 1).arg(name, item->errStr()));
        }
    }

    // Pages already finished (a loaded project) are not reported.
    void skipFinished()
    {
        for (int r = 0; r < m_model.rowCount(); ++r)
            if (!m_model.item(r)->isRunning()) {
                m_model.item(r)->setProperty("cliReported", true);
                ++m_skipped;
            }
    }

    // A finished page that is recognised again (--retry-failed) is reported when it finishes.
    void expect(OcrImgItem *item)
    {
        if (!item->property("cliReported").toBool())
            return;
        item->setProperty("cliReported", false);
        --m_skipped;
    }

    // The time left is estimated from when recognition started, after the intake.
    void restartClock() { m_clock.restart(); }

    void finish()
    {
        if (m_tty && m_done > 0)
            std::fprintf(g_err, "\n");
    }

private:
    OcrImgModel &m_model;
    bool m_tty;
    QElapsedTimer m_clock;
    int m_done = 0;
    int m_failed = 0;
    int m_skipped = 0;
};

// The summary's line on recognised pages that Page Dewarp left as photographed, each with the
// reason; empty when there is none.
QString unflattenedSummary(OcrImgModel &model)
{
    QStringList pages;
    for (int r = 0; r < model.rowCount(); ++r) {
        const OcrImgItem *item = model.item(r);
        if (!item->isSuc() || !item->pageDewarp())
            continue;
        QString note = item->notFlattenedNote();
        if (note.startsWith(QLatin1String(page_dewarp::kNotFlattenedPrefix)))
            note.remove(0, int(std::strlen(page_dewarp::kNotFlattenedPrefix)));
        if (!note.isEmpty())
            pages << QStringLiteral("page %1 (%2): %3")
                         .arg(r + 1)
                         .arg(QUrl(item->src()).fileName(), note);
    }
    if (pages.isEmpty())
        return QString();
    return QStringLiteral("\nLeft unflattened %1 (Page Dewarp was on): %2")
        .arg(pages.size() == 1 ? QStringLiteral("1 page")
                               : QStringLiteral("%1 pages").arg(pages.size()),
             pages.join(QStringLiteral("; ")));
}

// Exports the model; prints every written file. ExitOk, or when the export failed
// ExitSomeFailed when files it wrote are left (printed like written files: a failed export
// removes what it wrote, and names what it could not remove) and ExitNothing when none are.
int exportModel(OcrImgModel &model, const QCommandLineParser &p)
{
    const QString format = p.value(QStringLiteral("format"));
    const QString outDir = p.value(QStringLiteral("out"));
    const bool perSource = p.isSet(QStringLiteral("per-source"));
    const bool splitPdf = p.isSet(QStringLiteral("split-pdf"));
    const bool list = isListMode(format);
    if (list)
        model.refreshFields(false);
    ExportThread job;
    job.setPages(model.exportPages());
    job.setTypeInfo(format);
    job.setMergeAll(!perSource);
    job.setMergePdf(!splitPdf);
    job.setPdfA(p.isSet(QStringLiteral("pdfa")));
    job.setRecogniseTextPages(p.isSet(QStringLiteral("recognise-text-pages")));
    job.setSaveUrl(QUrl::fromLocalFile(QFileInfo(outDir).absoluteFilePath()).toString());
    job.start();
    job.wait();
    QJsonArray written;
    for (const QString &f : job.writtenFiles()) {
        written.append(f);
        if (!g_summary.on)
            std::printf("%s\n", qPrintable(f));
    }
    std::fflush(stdout);
    g_summary.object.insert(QStringLiteral("written"), written);
    if (job.hasErr()) {
        err(QStringLiteral("lexiro-cli: export failed: ") + job.getLastErr());
        return written.isEmpty() ? ExitNothing : ExitSomeFailed;
    }
    err(job.resultText() + unflattenedSummary(model));
    return ExitOk;
}

// Checks the export options; an empty text when they are usable.
QString checkExportOptions(const QCommandLineParser &p)
{
    const QString format = p.value(QStringLiteral("format"));
    if (!exportformats::find(format))
        return QStringLiteral("unknown format '%1' (use %2)")
            .arg(format, exportformats::keys().join(QStringLiteral(", ")));
    if (p.isSet(QStringLiteral("split-pdf")) && !p.isSet(QStringLiteral("per-source")))
        return QStringLiteral("--split-pdf needs --per-source");
    for (const char *pdfOnly : {"pdfa", "recognise-text-pages"})
        if (p.isSet(QLatin1String(pdfOnly)) &&
            QString::fromLatin1(exportformats::find(format)->key) != QLatin1String("pdf"))
            return QStringLiteral("--%1 needs --format pdf").arg(QLatin1String(pdfOnly));
    return QString();
}

// Creates the output folder when it is missing. False, with the reason printed, when it cannot
// be created or written.
bool prepareOutFolder(const QCommandLineParser &p)
{
    const QString out = QFileInfo(p.value(QStringLiteral("out"))).absoluteFilePath();
    QString problem = platform::folderWriteProblem(out);
    if (problem.isEmpty() && !QDir().mkpath(out))
        problem =
            QStringLiteral("The folder %1 cannot be created.").arg(QDir::toNativeSeparators(out));
    if (problem.isEmpty())
        problem = platform::folderWriteProblem(out); // made now: can it be written?
    if (problem.isEmpty())
        return true;
    err(QStringLiteral("lexiro-cli: cannot write the exported files: ") + problem);
    return false;
}

// The number of pages recognised at once: --jobs, or the number of processor cores, fewer when
// the memory would not hold that many engines (about 300 MB each). 0 for a bad value.
constexpr int kMaxJobs = 256;

int jobsFor(const QCommandLineParser &p)
{
    if (p.isSet(QStringLiteral("jobs"))) {
        bool ok = false;
        const int n = p.value(QStringLiteral("jobs")).trimmed().toInt(&ok);
        return ok && n >= 1 && n <= kMaxJobs ? n : 0;
    }
    const int cores = std::max(1, QThread::idealThreadCount());
    const qint64 mib = platform::physicalMemoryBytes() >> 20;
    const int byMemory = int(double(mib) * 0.6 / 300);
    return std::max(1, mib > 0 ? std::min(cores, byMemory) : cores);
}

// The image and PDF files of a folder given as input, sub-folders too with --recursive.
// Hidden files and folders are left out; links to folders are not followed.
QStringList folderInputs(const QString &dir, bool recursive)
{
    static const QStringList suffixes{
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("jpe"),
        QStringLiteral("jfif"), QStringLiteral("png"),  QStringLiteral("bmp"),
        QStringLiteral("tif"),  QStringLiteral("tiff"), QStringLiteral("pdf")};
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString f = it.next();
        if (suffixes.contains(it.fileInfo().suffix().toLower()))
            files << QFileInfo(f).absoluteFilePath();
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Why language `code` cannot be used, as the message to print (with the remedy), or empty. A
// damaged file is set aside (as recognition would do at first use), so that it counts as not
// installed and install-lang puts it right.
QString langProblem(const QString &code, bool *usageError)
{
    OcrLangDb db;
    *usageError = false;
    const QString dir = OcrLangDb::tdataDir().absolutePath();
    if (!db.isLangExists(code)) {
        const QString folder = platform::folderWriteProblem(dir);
        if (!folder.isEmpty())
            return QStringLiteral("language '%1' is not installed, and cannot be: %2 %3")
                .arg(code, folder, QLatin1String(kFolderRemedy));
        // Data that start-up could not install (a full disk) is not a usage error.
        const QString file = code + QStringLiteral(".traineddata");
        for (const QString &problem : qAsConst(g_installProblems))
            if (problem.startsWith(file + QLatin1Char(' ')))
                return QStringLiteral("language '%1' is not installed: %2").arg(code, problem);
        *usageError = true;
        return QStringLiteral("language '%1' is not installed (lexiro-cli install-lang %1)")
            .arg(code);
    }
    const platform::Error problem = OcrItemRun::checkLanguagesBeforeUse(dir, code, false).problem;
    if (problem.failed())
        return QStringLiteral("%1 (lexiro-cli install-lang %2)")
            .arg(platform::qText(problem), code);
    return QString();
}

// --wait SECONDS: how long a project open elsewhere is waited for. False for a bad value.
bool setUpWait(const QCommandLineParser &p)
{
    bool ok = false;
    const int seconds = p.value(QStringLiteral("wait")).trimmed().toInt(&ok);
    if (!ok || seconds < 0 || seconds > 86400)
        return false;
    OcrProjectDb::setBusyWait(seconds * 1000);
    return true;
}

// Every failure of the project store is printed as it happens and fails the run.
void printModelErrors(OcrImgModel &model)
{
    QObject::connect(&model, &OcrImgModel::errorOccurred, &model, [](const QString &message, int) {
        err(QStringLiteral("lexiro-cli: ") + message);
    });
    QObject::connect(&model, &OcrImgModel::noticeOccurred, &model,
                     [](const QString &message) { err(QStringLiteral("lexiro-cli: ") + message); });
}

// The local path of a page's URL text, for messages and the summary.
QString localPath(const QString &urlText)
{
    const QString local = QUrl(urlText, QUrl::TolerantMode).toLocalFile();
    return local.isEmpty() ? urlText : local;
}

// The pages' outcome in the summary: counts, and each failed page with its reason.
void summarisePages(const OcrImgModel &model)
{
    QJsonArray failed, warnings;
    int recognised = 0, waiting = 0;
    for (int r = 0; r < model.rowCount(); ++r) {
        const OcrImgItem *item = model.item(r);
        QJsonObject page{{QStringLiteral("page"), r + 1},
                         {QStringLiteral("file"), localPath(item->src())}};
        if (!item->orgSrc().isEmpty() && item->orgSrc() != item->src())
            page.insert(QStringLiteral("source"), localPath(item->orgSrc()));
        if (item->isSuc()) {
            ++recognised;
            if (!item->warningText().isEmpty()) {
                page.insert(QStringLiteral("warning"), item->warningText());
                warnings.append(page);
            }
        } else if (item->isWaiting()) {
            ++waiting;
        } else if (!item->isRunning()) {
            page.insert(QStringLiteral("reason"), item->errStr());
            failed.append(page);
        }
    }
    QJsonObject pages = g_summary.object.value(QStringLiteral("pages")).toObject();
    pages.insert(QStringLiteral("total"), model.rowCount());
    pages.insert(QStringLiteral("done"), recognised);
    pages.insert(QStringLiteral("failed"), failed.size());
    if (waiting > 0)
        pages.insert(QStringLiteral("stopped"), waiting); // left by a stop, not recognised
    g_summary.object.insert(QStringLiteral("pages"), pages);
    g_summary.object.insert(QStringLiteral("failed"), failed);
    g_summary.object.insert(QStringLiteral("warnings"), warnings);
}

// Stops the batch once a stop signal has come; true when it has.
bool stopIfSignalled(OcrImgModel &model, bool *told)
{
    if (g_stopSignal == 0)
        return false;
    if (!*told) {
        *told = true;
        err(QStringLiteral(
            "lexiro-cli: stopping: pages not started are left, the pages recognised so far "
            "are kept and exported (press Ctrl+C again to end at once)."));
        model.stopRuns();
    }
    return true;
}

int finishRun(OcrImgModel &model, Progress &progress, const QCommandLineParser &p,
              int code = ExitOk)
{
    bool told = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { stopIfSignalled(model, &told); });
    watch.start(100);
    model.waitForRuns(-1);
    watch.stop();
    const bool stopped = stopIfSignalled(model, &told);
    if (stopped) {
        // Runs being recognised end at their next step; their outcomes are dropped.
        model.pool()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    progress.finish();
    // Recognised pages with something to say (a picture cut short) are warnings.
    for (int r = 0; r < model.rowCount(); ++r) {
        const OcrImgItem *item = model.item(r);
        if (item->isSuc() && !item->warningText().isEmpty())
            err(QStringLiteral("lexiro-cli: warning: %1: %2")
                    .arg(QUrl(item->src()).toLocalFile(), item->warningText()));
    }
    const int failed = model.totalErr();
    const int total = model.rowCount();
    g_summary.object.insert(QStringLiteral("project"), model.projectFileName());
    summarisePages(model);
    g_summary.object.insert(QStringLiteral("written"), QJsonArray());
    if (failed > 0)
        code = std::max<int>(code, ExitSomeFailed);
    if (stopped && model.totalFinished() == failed) {
        err(QStringLiteral(
            "lexiro-cli: stopped before any page was recognised; nothing was exported."));
    } else if (total == 0 || failed == total) {
        err(QStringLiteral("lexiro-cli: no page could be recognised."));
        code = ExitNothing;
    } else if (const int exported = exportModel(model, p); exported != ExitOk) {
        code = exported == ExitNothing ? int(ExitNothing) : std::max<int>(code, exported);
    }
    model.closeProject();
    if (model.errorCount() > 0 && code == ExitOk)
        code = ExitSomeFailed;
    if (stopped) {
        g_summary.object.insert(QStringLiteral("interrupted"), true);
        code = 128 + g_stopSignal;
    }
    return code;
}

// --summary: false when its value is not a known form.
bool setUpSummary(const QCommandLineParser &p)
{
    if (!p.isSet(QStringLiteral("summary")))
        return true;
    if (p.value(QStringLiteral("summary")) != QLatin1String("json"))
        return false;
    g_summary.on = true;
    g_summary.object.insert(QStringLiteral("command"), p.positionalArguments().value(0));
    return true;
}

// Reads the paths of a list file ("-": standard input): one a line (a line break before it
// taken off, and a carriage return too, for lists written on Windows), or NUL-separated with
// `nul`. Empty entries are skipped. Paths are taken byte for byte as the file system's names.
bool readList(const QString &name, bool nul, QStringList *paths, QString *why)
{
    QFile f;
    const bool standardInput = name == QLatin1String("-");
    const bool opened = standardInput ? f.open(stdin, QIODevice::ReadOnly)
                                      : (f.setFileName(name), f.open(QIODevice::ReadOnly));
    if (!opened) {
        *why = QStringLiteral("the list %1 cannot be read: %2").arg(name, f.errorString());
        return false;
    }
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        *why =
            QStringLiteral("the list %1 cannot be read: %2")
                .arg(standardInput ? QStringLiteral("on standard input") : name, f.errorString());
        return false;
    }
    for (QByteArray entry : data.split(nul ? '\0' : '\n')) {
        if (!nul && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            *paths << QFile::decodeName(entry);
    }
    return true;
}

// The files to convert: folders stand for the images and PDFs in them; files are taken as
// given (a missing one becomes a failed page).
QStringList expandInputs(const QStringList &given, bool recursive)
{
    QStringList files;
    for (const QString &f : given) {
        if (!QFileInfo(f).isDir()) {
            files << f;
            continue;
        }
        // A folder that may not be read would look empty.
        if (::access(QFile::encodeName(f).constData(), R_OK | X_OK) != 0) {
            err(QStringLiteral("lexiro-cli: the folder %1 cannot be read (%2)")
                    .arg(f, QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        const QStringList inFolder = folderInputs(f, recursive);
        if (inFolder.isEmpty())
            err(QStringLiteral("lexiro-cli: warning: no images or PDFs in the folder %1%2")
                    .arg(f, recursive ? QString()
                                      : QStringLiteral(" (sub-folders need --recursive)")));
        files << inFolder;
    }
    return files;
}

// Whether a project that failed to load is open in another run. A damaged project that was
// read in part stays open in `model`, which holds its lock itself: that is no other run.
bool openElsewhere(const OcrImgModel &model, const QString &fn, const QString &path)
{
    return model.projectFileName() != fn &&
           platform::FileLock::isHeld(OcrProjectDb::lockPathOf(path));
}

// Opens a stored project for the model, or makes the named project `fn`. -1 when the
// command can go on, else the exit status (the reason is printed).
int openProject(OcrImgModel &model, const QString &fn)
{
    g_summary.object.insert(QStringLiteral("project"), fn);
    const QString why = model.loadProject(fn);
    if (why.isEmpty())
        return -1;
    err(QStringLiteral("lexiro-cli: %1: %2").arg(fn, why));
    if (openElsewhere(model, fn, projectsRootDir().absoluteFilePath(fn)))
        return ExitBusy;
    // A damaged project is not added to: what can be read of it can still be exported.
    if (model.projectFileName() == fn)
        err(QStringLiteral(
                "lexiro-cli: nothing was added; export what can be read with: lexiro-cli export %1")
                .arg(fn));
    return ExitNothing;
}

// Pages go to the model in groups of this many as the intake makes them, so recognition starts
// with the first ones.
constexpr int kIntakeGroup = 16;

// The intake of `urls` in their order (the intake thread orders what it is given by file name).
void intakeInOrder(OcrImgModel &model, Progress &progress, const QStringList &urls, bool dewarp,
                   bool tables)
{
    HandleImgUrlsThread intake;
    intake.setImgmodel(&model);
    intake.setPageDewarp(dewarp);
    intake.setDetectTables(tables);
    QList<ImgUrlInputItem> group;
    bool started = false;
    for (int i = 0; i < urls.size() && g_stopSignal == 0; ++i) {
        group << intake.makeInputs({urls.at(i)});
        if (group.size() < kIntakeGroup && i + 1 < urls.size())
            continue;
        const int first = model.rowCount();
        model.addItems(group);
        group.clear();
        if (!started && model.rowCount() > first) {
            progress.restartClock();
            started = true;
        }
        // Pages the intake refused are finished from the start.
        for (int r = first; r < model.rowCount(); ++r)
            progress.report(r);
        QCoreApplication::processEvents(); // pages finished meanwhile are reported
    }
    // Stopped while taking files in: what was taken in is kept (and left waiting).
    if (!group.isEmpty())
        model.addItems(group);
}

// A failed row that stands for a whole PDF or TIFF the intake could not split into pages.
bool isUnsplitFile(const OcrImgItem *item)
{
    if (item->src() != item->orgSrc())
        return false;
    const QString path = localPath(item->src());
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive) ||
           path.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive);
}

// convert --retry-failed PROJECT
int retryFailed(QCommandLineParser &p, int jobs)
{
    const QString given = p.value(QStringLiteral("retry-failed"));
    if (given.contains(QLatin1Char('/')))
        return usage(p,
                     QStringLiteral(
                         "--retry-failed takes a stored project as 'lexiro-cli projects' lists it; "
                         "copy a project file from elsewhere into %1 first")
                         .arg(projectsRootDir().absolutePath()));
    const platform::Result<QString> found = OcrProjectDb::findProject(given);
    if (!found)
        return usage(p, platform::qText(found.error()));
    const QString fn = QFileInfo(found.value()).fileName();
    if (!prepareOutFolder(p))
        return ExitNothing;
    platform::tuneAllocatorForPages(jobs);
    OcrImgModel model;
    printModelErrors(model);
    model.pool()->setMaxThreadCount(jobs);
    if (const int code = openProject(model, fn); code >= 0)
        return code;
    Progress progress(model);
    progress.skipFinished();

    // Pages run again in place; a PDF or TIFF that was never split is taken in again, and its
    // pages come at the end of the project.
    QList<OcrImgItem *> again;
    struct Unsplit
    {
        QString url;
        bool dewarp;
        bool tables;
    };
    QList<Unsplit> files;
    for (int r = model.rowCount() - 1; r >= 0; --r) {
        OcrImgItem *item = model.item(r);
        if (item->isRunning() || item->isSuc())
            continue;
        if (!isUnsplitFile(item)) {
            again.prepend(item);
            continue;
        }
        if (std::none_of(files.begin(), files.end(),
                         [item](const Unsplit &u) { return u.url == item->src(); }))
            files.prepend({item->src(), item->pageDewarp(), item->detectTables()});
        if (!model.remove(r))
            return ExitNothing; // reported by the model
    }
    if (again.isEmpty() && files.isEmpty()) {
        err(QStringLiteral("Every page of %1 has been recognised; nothing to retry.").arg(fn));
        g_summary.object.insert(QStringLiteral("project"), fn);
        summarisePages(model);
        g_summary.object.insert(QStringLiteral("written"), QJsonArray());
        model.closeProject();
        return ExitOk;
    }
    err(QStringLiteral("Recognising %1 failed page(s) of %2 again.")
            .arg(again.size() + files.size())
            .arg(fn));
    for (const Unsplit &f : files)
        err(QStringLiteral("%1 was not split into pages before; its pages are added at the end of "
                           "the project.")
                .arg(localPath(f.url)));
    progress.restartClock();
    for (OcrImgItem *item : again) {
        progress.expect(item);
        model.startItem(item);
    }
    model.updateTotal();
    for (const Unsplit &f : files)
        intakeInOrder(model, progress, {f.url}, f.dewarp, f.tables);
    g_summary.object.insert(QStringLiteral("pages"),
                            QJsonObject{{QStringLiteral("retried"), again.size() + files.size()}});
    return finishRun(model, progress, p);
}

int convert(const QStringList &args)
{
    QCommandLineParser p;
    cli::setUpParser(p, *cli::findCommand(QStringLiteral("convert")));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    if (!setUpSummary(p))
        return usage(p, QStringLiteral("--summary takes: json"));
    const QStringList given = p.positionalArguments().mid(1);
    const bool fromList = p.isSet(QStringLiteral("from-list"));
    const bool retry = p.isSet(QStringLiteral("retry-failed"));
    if (p.isSet(QStringLiteral("null")) && !fromList)
        return usage(p, QStringLiteral("--null goes with --from-list"));
    if (retry) {
        if (!given.isEmpty() || fromList || p.isSet(QStringLiteral("project")))
            return usage(
                p, QStringLiteral(
                       "--retry-failed runs the failed pages of its project again; it takes no "
                       "files, --from-list or --project"));
        for (const char *o :
             {"lang", "dewarp", "tables", "no-rotate", "field-spacing", "recursive"})
            if (p.isSet(QLatin1String(o)))
                return usage(
                    p, QStringLiteral(
                           "--retry-failed runs every page with the settings it was converted "
                           "with; --%1 cannot be given with it")
                           .arg(QLatin1String(o)));
    } else if (fromList && !given.isEmpty()) {
        return usage(
            p, QStringLiteral("give the files either as arguments or with --from-list, not both"));
    } else if (!fromList && given.isEmpty()) {
        return usage(p, QStringLiteral("no input files"));
    }
    const QString problem = checkExportOptions(p);
    if (!problem.isEmpty())
        return usage(p, problem);
    bool ok = false;
    const int spacing = p.value(QStringLiteral("field-spacing")).toInt(&ok);
    if (!ok || spacing < 0)
        return usage(p, QStringLiteral("--field-spacing needs a number of 0 or more"));
    const int jobs = jobsFor(p);
    if (jobs == 0)
        return usage(p, QStringLiteral("--jobs needs a whole number from 1 to %1").arg(kMaxJobs));
    if (!setUpWait(p))
        return usage(p, QStringLiteral("--wait needs a number of seconds from 0 to 86400"));
    if (retry)
        return retryFailed(p, jobs);
    QString projectFn;
    if (p.isSet(QStringLiteral("project"))) {
        const platform::Result<QString> named =
            OcrProjectDb::namedProjectFile(p.value(QStringLiteral("project")));
        if (!named)
            return usage(p, platform::qText(named.error()));
        projectFn = named.value();
    }

    QStringList entries = given;
    if (fromList) {
        entries.clear();
        QString why;
        if (!readList(p.value(QStringLiteral("from-list")), p.isSet(QStringLiteral("null")),
                      &entries, &why)) {
            err(QStringLiteral("lexiro-cli: ") + why);
            return ExitNothing;
        }
    }
    const QStringList files = expandInputs(entries, p.isSet(QStringLiteral("recursive")));
    if (files.isEmpty()) {
        err(fromList && entries.isEmpty()
                ? QStringLiteral("lexiro-cli: the list %1 names no files; nothing to convert.")
                      .arg(p.value(QStringLiteral("from-list")))
                : QStringLiteral("lexiro-cli: nothing to convert."));
        return ExitNothing;
    }

    OcrImgModel model;
    printModelErrors(model);
    if (!projectFn.isEmpty())
        if (const int code = openProject(model, projectFn); code >= 0)
            return code;
    if (p.isSet(QStringLiteral("lang"))) {
        const QStringList codes =
            p.value(QStringLiteral("lang")).split(QLatin1Char('+'), Qt::SkipEmptyParts);
        if (codes.isEmpty())
            return usage(p, QStringLiteral("--lang needs at least one language code"));
        model.setMainlang(codes.first());
        QVariantList others;
        for (const QString &c : codes.mid(1))
            others << c;
        model.setOtherlangs(others);
    }
    QStringList langs{model.mainlang()};
    for (const QVariant &v : model.otherlangs())
        langs << v.toString();
    for (const QString &code : langs) {
        bool usageError = false;
        const QString problem = langProblem(code, &usageError);
        if (usageError)
            return usage(p, problem);
        if (!problem.isEmpty()) {
            err(QStringLiteral("lexiro-cli: ") + problem);
            return ExitNothing;
        }
    }
    if (!prepareOutFolder(p))
        return ExitNothing;
    // A project added to keeps its list-mode spacing unless one is given.
    if (projectFn.isEmpty() || p.isSet(QStringLiteral("field-spacing")))
        model.setFieldCspan(spacing);
    platform::tuneAllocatorForPages(jobs);
    model.pool()->setMaxThreadCount(jobs);
    model.setRotateUpright(!p.isSet(QStringLiteral("no-rotate")));
    // Without the orientation data the pages are read as they lie: said once, with the cause.
    if (model.rotateUpright())
        for (const QString &problem : qAsConst(g_installProblems))
            if (problem.startsWith(QStringLiteral("osd.traineddata ")))
                err(QStringLiteral("lexiro-cli: pages lying sideways or upside down will not be "
                                   "turned upright: ") +
                    problem);

    QStringList urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath()).toString();
    Progress progress(model);
    progress.skipFinished(); // the pages a named project holds already
    const int before = model.rowCount();
    if (fromList) {
        intakeInOrder(model, progress, urls, p.isSet(QStringLiteral("dewarp")),
                      p.isSet(QStringLiteral("tables")));
    } else {
        HandleImgUrlsThread intake;
        intake.setImgmodel(&model);
        intake.setVfileurls(urls);
        intake.setPageDewarp(p.isSet(QStringLiteral("dewarp")));
        intake.setDetectTables(p.isSet(QStringLiteral("tables")));
        intake.start();
        intake.wait();
        QCoreApplication::processEvents(); // the queued addItems
        if (model.rowCount() > before)
            progress.restartClock();
        // Pages the intake already refused are finished from the start.
        for (int r = before; r < model.rowCount(); ++r)
            progress.report(r);
    }
    const int added = model.rowCount() - before;
    if (!projectFn.isEmpty() && before > 0)
        err(QStringLiteral("%1 held %2 page(s); %3 new page(s) added (pages it held already are "
                           "not converted again).")
                .arg(projectFn)
                .arg(before)
                .arg(added));
    g_summary.object.insert(QStringLiteral("pages"), QJsonObject{{QStringLiteral("added"), added}});
    return finishRun(model, progress, p);
}

int projects(const QStringList &args)
{
    QCommandLineParser p;
    cli::setUpParser(p, *cli::findCommand(QStringLiteral("projects")));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    // A projects folder that may not be read would look empty.
    const QString root = projectsRootDir().absolutePath();
    if (QFileInfo::exists(root) &&
        ::access(QFile::encodeName(root).constData(), R_OK | X_OK) != 0) {
        err(QStringLiteral("lexiro-cli: the projects folder %1 cannot be read (%2)")
                .arg(root, QString::fromLocal8Bit(std::strerror(errno))));
        return ExitNothing;
    }
    const QList<OcrProjectInfo> infos = OcrProjectDb::projectInfos();
    std::printf("%-42s  %-20s  %-20s  %s\n", "project", "created", "modified", "pages");
    for (const OcrProjectInfo &i : infos)
        std::printf("%-42s  %-20s  %-20s  %d\n", qPrintable(i.fn), qPrintable(i.created),
                    qPrintable(i.modified),
                    i.detail.isEmpty() ? 0 : int(i.detail.count(QLatin1Char('\n'))) + 1);
    return ExitOk;
}

int exportProject(const QStringList &args)
{
    QCommandLineParser p;
    cli::setUpParser(p, *cli::findCommand(QStringLiteral("export")));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    if (!setUpSummary(p))
        return usage(p, QStringLiteral("--summary takes: json"));
    const QStringList pos = p.positionalArguments();
    if (pos.size() != 2)
        return usage(p, QStringLiteral("name one project"));
    const QString problem = checkExportOptions(p);
    if (!problem.isEmpty())
        return usage(p, problem);
    const int jobs = jobsFor(p);
    if (jobs == 0)
        return usage(p, QStringLiteral("--jobs needs a whole number from 1 to %1").arg(kMaxJobs));
    if (!setUpWait(p))
        return usage(p, QStringLiteral("--wait needs a number of seconds from 0 to 86400"));
    // A stored project, by its name or file name.
    const QString path = pos.at(1).contains(QLatin1Char('/'))
                             ? QString()
                             : OcrProjectDb::findProject(pos.at(1)).valueOr(QString());
    if (path.isEmpty())
        return usage(
            p, QStringLiteral("no stored project '%1' (see lexiro-cli projects)").arg(pos.at(1)));
    const QString fn = QFileInfo(path).fileName();
    g_summary.object.insert(QStringLiteral("project"), fn);

    if (!prepareOutFolder(p))
        return ExitNothing;
    platform::tuneAllocatorForPages(jobs);
    OcrImgModel model;
    printModelErrors(model);
    model.pool()->setMaxThreadCount(jobs);
    const QString loadErr = model.loadProject(fn);
    if (!loadErr.isEmpty()) {
        err(QStringLiteral("lexiro-cli: %1: %2").arg(fn, loadErr));
        if (openElsewhere(model, fn, path))
            return ExitBusy;
        // A damaged project: what could be read is exported, and the run still fails.
        if (model.rowCount() == 0)
            return ExitNothing;
    }
    Progress progress(model);
    progress.skipFinished();
    // Pages that were still being recognised when the project was last saved run again here.
    return finishRun(model, progress, p, loadErr.isEmpty() ? ExitOk : ExitSomeFailed);
}

int merge(const QStringList &args)
{
    QCommandLineParser p;
    cli::setUpParser(p, *cli::findCommand(QStringLiteral("merge")));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    if (!setUpSummary(p))
        return usage(p, QStringLiteral("--summary takes: json"));
    if (!p.isSet(QStringLiteral("into")))
        return usage(p, QStringLiteral("name the new project with --into NAME"));
    if (!setUpWait(p))
        return usage(p, QStringLiteral("--wait needs a number of seconds from 0 to 86400"));
    const platform::Result<QString> named =
        OcrProjectDb::namedProjectFile(p.value(QStringLiteral("into")));
    if (!named)
        return usage(p, platform::qText(named.error()));
    const QString into = named.value();
    const QStringList given = p.positionalArguments().mid(1);
    if (given.isEmpty())
        return usage(p, QStringLiteral("name the projects to merge"));
    QStringList paths;
    for (const QString &g : given) {
        const platform::Result<QString> path = OcrProjectDb::findProject(g);
        if (!path)
            return usage(p, platform::qText(path.error()));
        paths << path.value();
    }
    g_summary.object.insert(QStringLiteral("project"), into);
    const platform::Result<ProjectMerge> merged = mergeProjects(into, paths);
    if (!merged) {
        err(QStringLiteral("lexiro-cli: ") + platform::qText(merged.error()));
        return merged.error().code == platform::ErrorCode::ProjectBusy ? ExitBusy : ExitNothing;
    }
    const ProjectMerge &r = merged.value();
    for (const QString &note : r.notes)
        err(QStringLiteral("lexiro-cli: note: ") + note);
    err(QStringLiteral("Merged %1 project(s) into %2: %3 page(s)%4.")
            .arg(paths.size())
            .arg(into)
            .arg(r.pages)
            .arg(r.duplicates > 0
                     ? QStringLiteral(", %1 found twice and taken once").arg(r.duplicates)
                     : QString()));
    g_summary.object.insert(QStringLiteral("pages"),
                            QJsonObject{{QStringLiteral("total"), r.pages},
                                        {QStringLiteral("duplicates"), r.duplicates}});
    g_summary.object.insert(QStringLiteral("sources"), QJsonArray::fromStringList(paths));
    if (!g_summary.on)
        std::printf("%s\n", qPrintable(into));
    return ExitOk;
}

int langs(const QStringList &args)
{
    QCommandLineParser p;
    cli::setUpParser(p, *cli::findCommand(QStringLiteral("langs")));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    OcrLangDb db;
    const platform::Result<QStringList> codes = db.langs(p.positionalArguments().value(1));
    if (!codes) {
        err(QStringLiteral("lexiro-cli: the list of languages cannot be shown: ") +
            platform::qText(codes.error()));
        return ExitNothing;
    }
    for (const QString &code : codes.value())
        std::printf("%s %-14s %s (%s)\n", db.isLangExists(code) ? "*" : " ", qPrintable(code),
                    qPrintable(db.engName(code)), qPrintable(db.nativeName(code)));
    return ExitOk;
}

int installLang(const QStringList &args)
{
    QCommandLineParser p;
    cli::setUpParser(p, *cli::findCommand(QStringLiteral("install-lang")));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    const QString code = p.positionalArguments().value(1);
    OcrLangDb db;
    const bool known = !code.isEmpty() && !db.engName(code).isEmpty();
    if (!known && !OcrLangDb::catalogueProblem().isEmpty()) {
        err(QStringLiteral("lexiro-cli: the language '%1' cannot be looked up: %2")
                .arg(code, OcrLangDb::catalogueProblem()));
        return ExitNothing;
    }
    if (!known)
        return usage(p,
                     QStringLiteral("unknown language code '%1' (see lexiro-cli langs)").arg(code));
    const QString tdata = OcrLangDb::tdataDir().absolutePath();
    if (db.isLangExists(code)) {
        // Tried in a child process; a damaged file is set aside before the new one comes, so
        // that a failed download leaves the language not installed rather than damaged.
        const QString why =
            platform::qText(OcrItemRun::checkLanguagesBeforeUse(tdata, code, false).problem);
        if (why.isEmpty()) {
            err(QStringLiteral("%1 (%2) is already installed.").arg(code, db.engName(code)));
            return ExitOk;
        }
        err(why + QStringLiteral(" Installing it again."));
    }
    const QString folder = platform::folderWriteProblem(tdata);
    if (!folder.isEmpty()) {
        err(QStringLiteral("lexiro-cli: cannot install %1: %2 %3")
                .arg(code, folder, QLatin1String(kFolderRemedy)));
        return ExitNothing;
    }
    DownloadFileThread download;
    download.setDownloadUrl(settings::langDataUrl() + QStringLiteral("tdata.php?k=") + code);
    download.setSavePath(db.langFilePath(code));
    const bool tty = errIsTerminal();
    int lastShown = -1;
    QObject::connect(&download, &DownloadFileThread::progressUpdate, &download,
                     [tty, &lastShown](int progress, const QString &status) {
                         if (tty)
                             std::fprintf(g_err, "\r\033[K%3d%%  %s", progress, qPrintable(status));
                         else if (progress / 10 != lastShown / 10)
                             err(QStringLiteral("%1%  %2").arg(progress).arg(status));
                         lastShown = progress;
                     });
    QEventLoop loop;
    QObject::connect(&download, &QThread::finished, &loop, &QEventLoop::quit);
    download.start();
    loop.exec();
    if (tty)
        std::fprintf(g_err, "\n");
    if (download.getHasErr()) {
        const QString why = download.getLastErr();
        err(QStringLiteral("lexiro-cli: Error: ") + why);
        if (why.contains(QLatin1String("cannot be written")) ||
            why.contains(QLatin1String("cannot be created")))
            err(QLatin1String(kFolderRemedy));
        return ExitNothing;
    }
    std::printf("%s\n", qPrintable(db.langFilePath(code)));
    return ExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    // The manual page is made from the option table at build time; nothing else is needed.
    if (argc == 2 && std::strcmp(argv[1], "--man") == 0) {
        std::fputs(cli::manPage().toUtf8().constData(), stdout);
        return ExitOk;
    }
    for (int i = 1; i < argc; ++i)
        g_verbose = g_verbose || std::strcmp(argv[i], "--verbose") == 0;
    if (!g_verbose)
        catchLibraryOutput();
    qInstallMessageHandler(qtMessage);
    // Plain-text export lays out HTML with Qt's text engine, which needs a GUI application;
    // no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pipeline's debug lines are for developers; standard error carries the progress.
    if (!g_verbose && qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    // File names are bytes: one that is not valid UTF-8 is still found and listed.
    platform::useByteSafeFileNames();
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lexiro-cli"));
    // What runs cut short by a kill left: working files, part files, empty projects.
    platform::removeStaleWorkFiles();
    OcrProjectDb::removeLeftovers();
    g_installProblems = startup::installRequiredLangData(OcrLangDb::tdataDir());

    const QStringList args = app.arguments();
    const QString command = args.value(1);
    QStringList rest = args;
    if (command == QLatin1String("convert")) {
        stopOnSignals();
        return done(convert(rest));
    }
    if (command == QLatin1String("projects"))
        return projects(rest);
    if (command == QLatin1String("export"))
        return done(exportProject(rest));
    if (command == QLatin1String("merge"))
        return done(merge(rest));
    if (command == QLatin1String("langs"))
        return langs(rest);
    if (command == QLatin1String("install-lang"))
        return installLang(rest);
    const QString help = cli::overview();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        std::printf("%s", qPrintable(help));
        return ExitOk;
    }
    std::fprintf(
        g_err, "%s%s",
        command.isEmpty() ? "" : qPrintable("lexiro-cli: unknown command '" + command + "'\n\n"),
        qPrintable(help));
    return ExitUsage;
}
