// lexiro-cli: the desktop application's pipeline from the command line, for batches and
// scripts. It uses the same libraries as the window: intake, the page model and its pool, the
// project store (every conversion is a project listed in Recent Projects) and the export job.
//
// Exit status: 0 every page succeeded, 1 some page failed (the rest is exported), 2 usage
// error, 3 nothing could be done.

#include "app/settings.h"
#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "export/ExportThread.h"
#include "model/HandleImgUrlsThread.h"
#include "model/OcrImgModel.h"
#include "net/DownloadFileThread.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

enum Exit { ExitOk = 0, ExitSomeFailed = 1, ExitUsage = 2, ExitNothing = 3 };

void err(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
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

const QList<QPair<QString, QString>> &formats()
{
    static const QList<QPair<QString, QString>> f{
        {QStringLiteral("txt"), QStringLiteral("Text Files(*.txt)")},
        {QStringLiteral("docx"), QStringLiteral("Doc Files(*.docx)")},
        {QStringLiteral("html"), QStringLiteral("HTML Files(*.html)")},
        {QStringLiteral("xlsx"), QStringLiteral("Excel Files(*.xlsx)")},
        {QStringLiteral("csv"), QStringLiteral("CSV(UTF-8 Encoding) Files(*.csv)")},
        {QStringLiteral("csv-ansi"), QStringLiteral("CSV(ANSI Encoding) Files(*.csv)")}};
    return f;
}

QString typeInfoFor(const QString &format)
{
    for (const auto &f : formats())
        if (f.first == format)
            return f.second;
    return QString();
}

bool isListMode(const QString &format)
{
    return format == QLatin1String("xlsx") || format.startsWith(QLatin1String("csv"));
}

// Progress on standard error: a live bar on a terminal, a line per finished page otherwise.
class Progress : public QObject
{
public:
    explicit Progress(OcrImgModel &model)
        : m_model(model)
        , m_tty(::isatty(STDERR_FILENO) != 0)
    {
        connect(&model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &a, const QModelIndex &b) {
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
            const int total = std::max(1, m_model.rowCount());
            const int width = 30;
            const int filled = m_done * width / total;
            std::fprintf(stderr, "\r[%s%s] %d/%d pages, %d failed ", QByteArray(filled, '#').constData(),
                         QByteArray(width - filled, '.').constData(), m_done, total, m_failed);
            if (!item->isSuc())
                std::fprintf(stderr, "\n  page %d (%s) failed: %s\n", row + 1, qPrintable(name),
                             qPrintable(item->errStr()));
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
            if (!m_model.item(r)->isRunning())
                m_model.item(r)->setProperty("cliReported", true);
    }

    void finish()
    {
        if (m_tty && m_done > 0)
            std::fprintf(stderr, "\n");
    }

private:
    OcrImgModel &m_model;
    bool m_tty;
    int m_done = 0;
    int m_failed = 0;
};

// Exports the model; prints every written file. False when the export failed.
bool exportModel(OcrImgModel &model, const QString &format, const QString &outDir, bool perSource,
                 bool splitPdf)
{
    const bool list = isListMode(format);
    if (list)
        model.refreshFields(false);
    ExportThread job;
    job.setModel(QVariant::fromValue<QObject *>(&model));
    job.setTypeInfo(typeInfoFor(format));
    job.setMergeAll(list || !perSource);
    job.setMergePdf(!splitPdf);
    job.setSaveUrl(QUrl::fromLocalFile(QFileInfo(outDir).absoluteFilePath()).toString());
    job.start();
    job.wait();
    if (job.hasErr()) {
        err(QStringLiteral("lexiro-cli: export failed: ") + job.getLastErr());
        return false;
    }
    for (const QString &f : job.writtenFiles())
        std::printf("%s\n", qPrintable(f));
    std::fflush(stdout);
    return true;
}

void addExportOptions(QCommandLineParser &p)
{
    p.addOption({QStringLiteral("format"), QStringLiteral("txt, docx, html, xlsx, csv or csv-ansi (default txt)."),
                 QStringLiteral("format"), QStringLiteral("txt")});
    p.addOption({QStringLiteral("out"), QStringLiteral("Folder for the exported files (default: the current folder)."),
                 QStringLiteral("dir"), QStringLiteral(".")});
    p.addOption({QStringLiteral("per-source"), QStringLiteral("One file per source file instead of one merged file (txt, docx, html).")});
    p.addOption({QStringLiteral("split-pdf"), QStringLiteral("With --per-source: one file per PDF page.")});
}

// Checks the export options; an empty text when they are usable.
QString checkExportOptions(const QCommandLineParser &p)
{
    const QString format = p.value(QStringLiteral("format"));
    if (typeInfoFor(format).isEmpty())
        return QStringLiteral("unknown format '%1' (use txt, docx, html, xlsx, csv or csv-ansi)").arg(format);
    if (p.isSet(QStringLiteral("split-pdf")) && !p.isSet(QStringLiteral("per-source")))
        return QStringLiteral("--split-pdf needs --per-source");
    const QFileInfo out(p.value(QStringLiteral("out")));
    if (!out.isDir() || !out.isWritable())
        return QStringLiteral("output folder '%1' does not exist or cannot be written").arg(out.filePath());
    return QString();
}

int finishRun(OcrImgModel &model, Progress &progress, const QCommandLineParser &p)
{
    model.waitForRuns(-1);
    progress.finish();
    const int failed = model.totalErr();
    const int total = model.rowCount();
    int code = failed == 0 ? ExitOk : ExitSomeFailed;
    if (total == 0 || failed == total) {
        err(QStringLiteral("lexiro-cli: no page could be recognised."));
        code = ExitNothing;
    } else if (!exportModel(model, p.value(QStringLiteral("format")), p.value(QStringLiteral("out")),
                            p.isSet(QStringLiteral("per-source")), p.isSet(QStringLiteral("split-pdf")))) {
        code = ExitNothing;
    }
    OcrProjectDb::current(false)->close();
    return code;
}

int convert(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Recognise images and PDFs and export the text."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("convert"), QStringLiteral("The sub-command."));
    p.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Images and PDFs."), QStringLiteral("FILE..."));
    p.addOption({QStringLiteral("lang"), QStringLiteral("Languages, main first: eng, deu+eng, ... (default: the saved choice, else eng)."),
                 QStringLiteral("MAIN[+OTHER...]")});
    p.addOption({QStringLiteral("dewarp"), QStringLiteral("Flatten curved pages before recognition.")});
    p.addOption({QStringLiteral("tables"), QStringLiteral("Detect ruled tables and recognise them cell by cell.")});
    p.addOption({QStringLiteral("no-rotate"), QStringLiteral("Leave pages as they are instead of turning sideways or upside-down pages upright.")});
    p.addOption({QStringLiteral("field-spacing"), QStringLiteral("Gap factor that splits a line into fields (xlsx, csv; default 3)."),
                 QStringLiteral("N"), QStringLiteral("3")});
    addExportOptions(p);
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    const QStringList files = p.positionalArguments().mid(1);
    if (files.isEmpty())
        return usage(p, QStringLiteral("no input files"));
    const QString problem = checkExportOptions(p);
    if (!problem.isEmpty())
        return usage(p, problem);
    bool ok = false;
    const int spacing = p.value(QStringLiteral("field-spacing")).toInt(&ok);
    if (!ok || spacing < 0)
        return usage(p, QStringLiteral("--field-spacing needs a number of 0 or more"));

    OcrImgModel model;
    if (p.isSet(QStringLiteral("lang"))) {
        const QStringList codes = p.value(QStringLiteral("lang")).split(QLatin1Char('+'), Qt::SkipEmptyParts);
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
    for (const QString &code : langs)
        if (!OcrLangDb().isLangExists(code))
            return usage(p, QStringLiteral("language '%1' is not installed (lexiro-cli install-lang %1)").arg(code));
    model.setFieldCspan(spacing);
    model.setRotateUpright(!p.isSet(QStringLiteral("no-rotate")));

    QVariantList urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath());
    Progress progress(model);
    HandleImgUrlsThread intake;
    intake.setImgmodel(&model);
    intake.setVfileurls(urls);
    intake.setPageDewarp(p.isSet(QStringLiteral("dewarp")));
    intake.setDetectTables(p.isSet(QStringLiteral("tables")));
    intake.start();
    intake.wait();
    QCoreApplication::processEvents(); // the queued addItems
    // Pages the intake already refused are finished from the start.
    for (int r = 0; r < model.rowCount(); ++r)
        progress.report(r);
    return finishRun(model, progress, p);
}

int projects(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("List the stored projects, newest first."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("projects"), QStringLiteral("The sub-command."));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    const QList<OcrProjectInfo> infos = OcrProjectDb::projectInfos();
    std::printf("%-42s  %-20s  %-20s  %s\n", "project", "created", "modified", "pages");
    for (const OcrProjectInfo &i : infos)
        std::printf("%-42s  %-20s  %-20s  %d\n", qPrintable(i.fn), qPrintable(i.created), qPrintable(i.modified),
                    i.detail.isEmpty() ? 0 : int(i.detail.count(QLatin1Char('\n'))) + 1);
    return ExitOk;
}

int exportProject(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Export a stored project without recognising it again."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("export"), QStringLiteral("The sub-command."));
    p.addPositionalArgument(QStringLiteral("project"), QStringLiteral("A project file name as 'projects' lists it."));
    addExportOptions(p);
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    const QStringList pos = p.positionalArguments();
    if (pos.size() != 2)
        return usage(p, QStringLiteral("name one project"));
    const QString problem = checkExportOptions(p);
    if (!problem.isEmpty())
        return usage(p, problem);
    const QString fn = pos.at(1);
    bool known = false;
    for (const OcrProjectInfo &i : OcrProjectDb::projectInfos())
        known = known || i.fn == fn;
    if (!known)
        return usage(p, QStringLiteral("no stored project '%1' (see lexiro-cli projects)").arg(fn));

    OcrImgModel model;
    const QString loadErr = model.loadProject(fn);
    if (!loadErr.isEmpty()) {
        err(QStringLiteral("lexiro-cli: cannot load %1: %2").arg(fn, loadErr));
        return ExitNothing;
    }
    Progress progress(model);
    progress.skipFinished();
    // Pages that were still being recognised when the project was last saved run again here.
    return finishRun(model, progress, p);
}

int langs(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Search the recognition languages; * marks installed ones."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("langs"), QStringLiteral("The sub-command."));
    p.addPositionalArgument(QStringLiteral("keyword"), QStringLiteral("Part of an English or native name."), QStringLiteral("[KEYWORD]"));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    OcrLangDb db;
    for (const QString &code : db.langs(p.positionalArguments().value(1)))
        std::printf("%s %-14s %s (%s)\n", db.isLangExists(code) ? "*" : " ", qPrintable(code),
                    qPrintable(db.engName(code)), qPrintable(db.nativeName(code)));
    return ExitOk;
}

int installLang(const QStringList &args)
{
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Download and install a language's data file."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("install-lang"), QStringLiteral("The sub-command."));
    p.addPositionalArgument(QStringLiteral("code"), QStringLiteral("A language code as 'langs' lists it."));
    if (const int code = parseArgs(p, args); code >= 0)
        return code;
    const QString code = p.positionalArguments().value(1);
    OcrLangDb db;
    if (code.isEmpty() || db.engName(code).isEmpty())
        return usage(p, QStringLiteral("unknown language code '%1' (see lexiro-cli langs)").arg(code));
    if (db.isLangExists(code)) {
        err(QStringLiteral("%1 (%2) is already installed.").arg(code, db.engName(code)));
        return ExitOk;
    }
    DownloadFileThread download;
    download.setDownloadUrl(settings::langDataUrl() + QStringLiteral("tdata.php?k=") + code);
    download.setSavePath(db.langFilePath(code));
    const bool tty = ::isatty(STDERR_FILENO) != 0;
    int lastShown = -1;
    QObject::connect(&download, &DownloadFileThread::progressUpdate, &download,
                     [tty, &lastShown](int progress, const QString &status) {
                         if (tty)
                             std::fprintf(stderr, "\r%3d%%  %s   ", progress, qPrintable(status));
                         else if (progress / 10 != lastShown / 10)
                             err(QStringLiteral("%1%  %2").arg(progress).arg(status));
                         lastShown = progress;
                     });
    QEventLoop loop;
    QObject::connect(&download, &QThread::finished, &loop, &QEventLoop::quit);
    download.start();
    loop.exec();
    if (tty)
        std::fprintf(stderr, "\n");
    if (download.getHasErr()) {
        err(QStringLiteral("lexiro-cli: Error: ") + download.getLastErr());
        return ExitNothing;
    }
    std::printf("%s\n", qPrintable(db.langFilePath(code)));
    return ExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    // Plain-text export lays out HTML with Qt's text engine, which needs a GUI application;
    // no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pipeline's debug lines are for developers; standard error carries the progress.
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.debug=false");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("lexiro-cli"));
    startup::installRequiredLangData(OcrLangDb::tdataDir());

    const QStringList args = app.arguments();
    const QString command = args.value(1);
    QStringList rest = args;
    if (command == QLatin1String("convert"))
        return convert(rest);
    if (command == QLatin1String("projects"))
        return projects(rest);
    if (command == QLatin1String("export"))
        return exportProject(rest);
    if (command == QLatin1String("langs"))
        return langs(rest);
    if (command == QLatin1String("install-lang"))
        return installLang(rest);
    const char *help =
        "Usage: lexiro-cli COMMAND [options]\n\n"
        "Commands:\n"
        "  convert [options] FILE...   recognise images and PDFs and export the text\n"
        "  projects                    list the stored projects, newest first\n"
        "  export PROJECT [options]    export a stored project again\n"
        "  langs [KEYWORD]             search the recognition languages\n"
        "  install-lang CODE           download a language's data\n\n"
        "Each command takes --help. Exit status: 0 all pages recognised, 1 some page failed,\n"
        "2 usage error, 3 nothing could be done.\n";
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        std::printf("%s", help);
        return ExitOk;
    }
    std::fprintf(stderr, "%s%s", command.isEmpty() ? "" : qPrintable("lexiro-cli: unknown command '" + command + "'\n\n"), help);
    return ExitUsage;
}
