// lexiro-cli given what a careless, unlucky or hostile user leaves behind: damaged language
// data, named pipes where files should be, cut-off PDFs, file names that are not UTF-8 or are
// as long as the file system allows, runs killed halfway and project keys that do not fit.
// Every case ends (never hangs, never aborts), with the exit status and message it should, and
// loses nothing.

#include "db/OcrProjectDb.h"
#include "db/sqlite3_qt.h"
#include "platform/file_names.h"
#include "tests/common/bentphoto.h"
#include "tests/common/pagegen.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

QString tool()
{
    return QString(qgetenv("LEXIRO_BIN_DIR")) + "/lexiro-cli";
}

QString appData()
{
    return QDir::homePath() + "/Library/Application Support/lexiro_img2text_mac";
}
QString projectsDir()
{
    return appData() + "/projects";
}
QString tdataDir()
{
    return appData() + "/tdata";
}

// A run that takes longer than this is taken to hang.
constexpr int kHangMillis = 180000;

struct Run
{
    int code = -1; // -1: killed by a signal (an abort) or hung
    bool hung = false;
    QString out;
    QString err;
};

Run cli(const QStringList &args, const QString &dir,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        const QString &program = tool())
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(kHangMillis)) {
        r.hung = true;
        p.kill();
        p.waitForFinished();
    }
    r.code = p.exitStatus() == QProcess::NormalExit && !r.hung ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The text of every file a run printed the path of.
QString outputText(const Run &r)
{
    QString text;
    for (const QString &path : r.out.split('\n', Qt::SkipEmptyParts))
        text += readAll(path.trimmed());
    return text;
}

QString newestProject()
{
    const QFileInfoList files =
        QDir(projectsDir()).entryInfoList({"*.lxi2tpro"}, QDir::Files, QDir::Time);
    return files.isEmpty() ? QString() : files.first().fileName();
}

bool makeFifo(const QString &path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// Hidden part files anywhere under `dir`.
QStringList partFiles(const QString &dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(".part"))
            found << path;
    }
    return found;
}

enum class Setup {
    None,
    DamagedLanguage, // fra.traineddata: a real header followed by random bytes
    FifoManifest,    // a stored project whose manifest is a named pipe
    FifoInput,       // {fifo}: a named pipe named like a picture
    CutPdf,          // {pdf}: a two-page PDF cut off before its cross-reference table
    NonUtf8Name,     // {odd}: a page whose name is Latin-1 bytes, alone in the folder {oddDir}
    LongName,        // {long}: a page whose name takes 244 bytes
    EmptyProject,    // a stored project with no page and rendered pictures nobody uses
    StoredProject,   // a stored project of one page: {project}
    FullHome,        // HOME on an empty file system of 2 MiB: too small for the language data
    TinyHome,        // HOME on an empty file system of 64 KiB: the copy fails at its first write
    EngOnlyHome,     // HOME on an empty file system of 8 MiB: room for eng, not for osd
    FullOut,         // {out} on a file system of 4 KiB: no room for a PDF
    NoTempFolder,    // TMPDIR names a file: no private folder, so no copy of the language catalogue
    DamagedEnd,      // StoredProject with its list-mode fields' database page garbled: read in part
    DamagedMiddle,   // StoredProject with its page table's database page garbled: no page read
    DamagedStart,    // StoredProject with random bytes over 2 KiB after its first 1 KiB
    ZeroProject,     // StoredProject cut to 0 bytes
    DanglingProject, // the project "memo" is a symbolic link to no file
    FilledHome,      // HOME on a file system with the language data and 4 KiB free
    FullOutLarger,   // {out} on a file system of 8 KiB: room for part of a PDF
    SecondGone,      // a stored project of two pictures, {project}, the second deleted since
};

// Runs `args` of the tool with a small tmpfs mounted at `at` (and HOME there with `home`), in a
// mount namespace of its own; empty when that cannot be made here.
QStringList onSmallDisk(const QString &at, const QString &size, bool home, const QStringList &args)
{
    const QString script = QString("mount -t tmpfs -o size=%1 tmpfs \"$0\" && %2exec \"$@\"")
                               .arg(size, home ? QString("HOME=\"$0\" ") : QString());
    return QStringList{"-rm", "sh", "-c", script, at, tool()} + args;
}

// As onSmallDisk with HOME there, after one start has installed the language data, and the
// file system then filled until `leave` bytes are free.
QStringList onFilledHome(const QString &at, const QString &size, qint64 leave,
                         const QStringList &args)
{
    const QString script = QString("mount -t tmpfs -o size=%1 tmpfs \"$0\" && export HOME=\"$0\" "
                                   "&& \"$1\" langs eng >/dev/null 2>&1; "
                                   "avail=$(( $(stat -f -c '%a*%S' \"$0\") )); head -c $((avail - "
                                   "%2)) /dev/zero > \"$0/filler\"; "
                                   "exec \"$@\"")
                               .arg(size)
                               .arg(leave);
    return QStringList{"-rm", "sh", "-c", script, at, tool()} + args;
}

bool canMountPrivately()
{
    QProcess p;
    p.start("unshare", {"-rm", "true"});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

class TestCliHostile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The same reading of file names as the program's, so that a name that is not UTF-8
        // reaches it byte for byte.
        platform::useByteSafeFileNames();
    }

    void hostile_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key"); // LEXIRO_PROJECT_KEY, when not empty
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // on standard error
        QTest::addColumn<QString>("notSaid");
        QTest::addColumn<QString>("output"); // in the files written, when not empty

        const QStringList txt{"--format", "txt", "--out", "{out}"};
        // The engine ends the process that loads such a file: it is tried in a child process,
        // said to be damaged and set aside.
        QTest::addRow("damaged_language_file_set_aside_by_convert")
            << int(Setup::DamagedLanguage)
            << QStringList{"convert", "--lang", "fra", "{page}"} + txt << QString() << 3
            << QString("damaged") << QString() << QString();
        // The repair sees the damage the same way, without loading the file itself.
        QTest::addRow("damaged_language_file_seen_by_install_lang")
            << int(Setup::DamagedLanguage) << QStringList{"install-lang", "fra"} << QString() << 3
            << QString("damaged") << QString() << QString();
        // Reading a named pipe waits for a writer for ever.
        QTest::addRow("fifo_manifest_projects_listed")
            << int(Setup::FifoManifest) << QStringList{"projects"} << QString() << 0 << QString()
            << QString() << QString();
        QTest::addRow("fifo_manifest_export_finishes")
            << int(Setup::FifoManifest) << QStringList{"export", "{project}"} + txt << QString()
            << 0 << QString() << QString() << QString("Budget");
        QTest::addRow("fifo_input_refused_others_converted")
            << int(Setup::FifoInput) << QStringList{"convert", "{fifo}", "{page}"} + txt
            << QString() << 1 << QString("named pipe") << QString() << QString("Budget");
        // The PDF tool's error lines fail the file, rather than giving blank pages.
        QTest::addRow("cut_pdf_fails_with_the_tools_message")
            << int(Setup::CutPdf) << QStringList{"convert", "{pdf}"} + txt << QString() << 3
            << QString("PDF tool reported errors") << QString() << QString();
        // Names are bytes.
        QTest::addRow("latin1_name_found_in_folder")
            << int(Setup::NonUtf8Name) << QStringList{"convert", "{oddDir}"} + txt << QString() << 0
            << QString() << QString() << QString("Budget");
        QTest::addRow("latin1_name_found_when_named")
            << int(Setup::NonUtf8Name) << QStringList{"convert", "{odd}"} + txt << QString() << 0
            << QString() << QString() << QString("Budget");
        // The hidden part name beside the export stays within the file system's 255 bytes.
        QTest::addRow("name_of_244_bytes_per_source")
            << int(Setup::LongName) << QStringList{"convert", "--per-source", "{long}"} + txt
            << QString() << 0 << QString() << QString() << QString("Budget");
        // A project that never got a page takes none of the ten places, and goes at start.
        QTest::addRow("empty_project_not_listed_and_removed")
            << int(Setup::EmptyProject) << QStringList{"projects"} << QString() << 0 << QString()
            << QString() << QString();
        // Key problems said as what they are, not as a full disk.
        QTest::addRow("wrong_key_said")
            << int(Setup::StoredProject) << QStringList{"export", "{project}"} + txt
            << QString("QW5vdGhlcktleUFub3RoZXJLZXk=") << 3 << QString("another key")
            << QString("disk is not full") << QString();
        // A full disk: the language data that could not be installed is said with the reason,
        // not as a usage error ("language 'eng' is not installed", exit 2).
        QTest::addRow("home_on_full_disk")
            << int(Setup::FullHome) << QStringList{"convert", "{page}"} + txt << QString() << 3
            << QString("is full") << QString("install-lang") << QString();
        // A copy that finds no room at all is said as a full disk, not as "Unknown error".
        QTest::addRow("home_on_tiny_full_disk")
            << int(Setup::TinyHome) << QStringList{"convert", "{page}"} + txt << QString() << 3
            << QString("is full") << QString("Unknown error") << QString();
        // No room for the orientation data: the pages are read as they lie, and that is said.
        QTest::addRow("home_without_room_for_orientation_data")
            << int(Setup::EngOnlyHome) << QStringList{"convert", "{page}"} + txt << QString() << 0
            << QString("will not be turned upright: osd.traineddata cannot be installed")
            << QString("full..") << QString();
        // A full output disk is said as such, not as "export failed: Unknown error".
        QTest::addRow("pdf_export_onto_full_disk")
            << int(Setup::FullOut)
            << QStringList{"convert", "{page}", "--format", "pdf", "--out", "{out}"} << QString()
            << 3 << QString("is full") << QString("Unknown error") << QString();
        // The language catalogue cannot be used: said, not an empty list or "unknown code".
        QTest::addRow("catalogue_unusable_said_by_langs")
            << int(Setup::NoTempFolder) << QStringList{"langs", "fra"} << QString() << 3
            << QString("the list of languages cannot be shown") << QString() << QString();
        QTest::addRow("catalogue_unusable_said_by_install_lang")
            << int(Setup::NoTempFolder) << QStringList{"install-lang", "fra"} << QString() << 3
            << QString("the language 'fra' cannot be looked up") << QString("unknown language code")
            << QString();
        // A project damaged so that it is read in part (or not at all) stays open in the run
        // that read it, whose own lock is not another run's: no exit 4 ("try again later"),
        // and what could be read is exported.
        QTest::addRow("damaged_project_read_in_part_exported")
            << int(Setup::DamagedEnd) << QStringList{"export", "{project}"} + txt << QString() << 1
            << QString("damaged") << QString() << QString("Budget");
        QTest::addRow("damaged_project_unreadable_said_not_busy")
            << int(Setup::DamagedMiddle) << QStringList{"export", "{project}"} + txt << QString()
            << 3 << QString("no page was loaded") << QString() << QString();
        QTest::addRow("damaged_project_not_added_to")
            << int(Setup::DamagedEnd)
            << QStringList{"convert", "{page}", "--project", "{projectName}"} + txt << QString()
            << 3 << QString("nothing was added") << QString() << QString();
        // Damage is said as damage, not as "Check that the disk is not full".
        QTest::addRow("damaged_project_start_said_damaged")
            << int(Setup::DamagedStart) << QStringList{"export", "{project}"} + txt << QString()
            << 3 << QString("damaged") << QString("disk is not full") << QString();
        QTest::addRow("zero_byte_project_said_damaged")
            << int(Setup::ZeroProject) << QStringList{"export", "{project}"} + txt << QString() << 3
            << QString("damaged") << QString("disk is not full") << QString();
        // A link in place of the project is said as one, not as "cannot be created: File
        // exists. Check that the disk is not full".
        QTest::addRow("dangling_link_as_project_said")
            << int(Setup::DanglingProject)
            << QStringList{"convert", "{page}", "--project", "memo"} + txt << QString() << 3
            << QString("symbolic link") << QString("disk is not full") << QString();
        // A project that cannot be saved is said once for the run, not once per save (each
        // save would try a project under a new name).
        QTest::addRow("full_home_said_once")
            << int(Setup::FilledHome) << QStringList{"convert", "{pdf}", "{page}"} + txt
            << QString() << 1 << QString("is full") << QString() << QString("Budget");
        // Said as a full disk although the space the part file took is free again when the
        // disk is looked at, not as "Write pdf file failed (libharu error 0x1016)".
        QTest::addRow("pdf_export_onto_nearly_full_disk")
            << int(Setup::FullOutLarger)
            << QStringList{"convert", "{pdf}", "{page}", "--format", "pdf", "--out", "{out}"}
            << QString() << 3 << QString("is full") << QString("Unknown error") << QString();
        // The file written before the failing one is taken back, not left unlisted.
        QTest::addRow("export_failing_on_second_file_takes_back_the_first")
            << int(Setup::SecondGone)
            << QStringList{"export",       "{project}", "--format",   "pdf",
                           "--per-source", "--out",     "{out}/again"}
            << QString() << 3
            << QString("Nothing was kept: the file written before the failure was removed.")
            << QString() << QString();
        QTest::addRow("malformed_key_said")
            << int(Setup::None) << QStringList{"convert", "{page}"} + txt
            << QString("%%not base64%%") << 1 << QString("not valid Base64")
            << QString("disk is not full") << QString();
    }

    void hostile()
    {
        QFETCH(int, setup);
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QString, notSaid);
        QFETCH(QString, output);

        QDir(appData()).removeRecursively();
        const QString dir = m_tmp.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir + "/out"));
        const QString page = dir + "/memo.png";
        QVERIFY(pagegen::writeMemoPage(page));
        QString project;
        QString emptyPages;

        switch (Setup(setup)) {
        case Setup::None:
            break;
        case Setup::DamagedLanguage: {
            // Start once, so that the language folder exists.
            QCOMPARE(cli({"langs", "fra"}, dir).code, 0);
            QFile eng("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata");
            QVERIFY(eng.open(QIODevice::ReadOnly));
            QByteArray bytes = eng.read(200);
            QRandomGenerator random(32);
            bytes.resize(int(eng.size()));
            for (int i = 200; i < bytes.size(); ++i)
                bytes[i] = char(random.bounded(256));
            QFile fra(tdataDir() + "/fra.traineddata");
            QVERIFY(fra.open(QIODevice::WriteOnly));
            QCOMPARE(fra.write(bytes), qint64(bytes.size()));
            break;
        }
        case Setup::FifoManifest:
        case Setup::StoredProject:
        case Setup::DamagedEnd:
        case Setup::DamagedMiddle:
        case Setup::DamagedStart:
        case Setup::ZeroProject: {
            QStringList made{"convert", page, "--format", "txt", "--out", dir + "/out"};
            // The damaged ones are named, so that convert --project can name them.
            if (Setup(setup) != Setup::FifoManifest && Setup(setup) != Setup::StoredProject)
                made << "--project"
                     << "memo";
            const Run r = cli(made, dir);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            project = newestProject();
            QVERIFY(!project.isEmpty());
            if (Setup(setup) == Setup::FifoManifest) {
                const QString manifest = projectsDir() + "/" + project + ".manifest";
                QFile::remove(manifest);
                QVERIFY(makeFifo(manifest));
            }
            if (Setup(setup) == Setup::ZeroProject)
                QVERIFY(QFile::resize(projectsDir() + "/" + project, 0));
            if (Setup(setup) == Setup::DamagedEnd || Setup(setup) == Setup::DamagedMiddle ||
                Setup(setup) == Setup::DamagedStart) {
                // The database page that holds a table: garbled, that table cannot be read.
                const QString path = projectsDir() + "/" + project;
                qint64 at = 1024;
                if (Setup(setup) != Setup::DamagedStart) {
                    Sqlite3DB raw;
                    raw.openThrow(path, OcrProjectDb::projectKey().value(), 2);
                    Sqlite3Cursor size = raw.queryThrow("PRAGMA page_size");
                    QVERIFY(size.moveNext());
                    Sqlite3Sql sql("select rootpage from sqlite_master where name=?");
                    sql.addTextParam(Setup(setup) == Setup::DamagedEnd ? "ocritem_field"
                                                                       : "ocritem");
                    Sqlite3Cursor root = raw.queryThrow(sql);
                    QVERIFY(root.moveNext());
                    at = (root.getInt64(0) - 1) * size.getInt64(0) + 256;
                }
                QFile file(path);
                QVERIFY(file.open(QIODevice::ReadWrite));
                QVERIFY(file.size() > 3072);
                const int length = Setup(setup) == Setup::DamagedStart ? 2048 : 512;
                QVERIFY(file.seek(at));
                QRandomGenerator random(4);
                QByteArray noise(length, '\0');
                for (char &c : noise)
                    c = char(random.bounded(256));
                QCOMPARE(file.write(noise), qint64(length));
            }
            break;
        }
        case Setup::SecondGone: {
            QVERIFY(QFile::copy(page, dir + "/a.png"));
            QVERIFY(QFile::copy(page, dir + "/b.png"));
            const Run r = cli(
                QStringList{"convert", dir + "/a.png", dir + "/b.png", "--out", dir + "/out"}, dir);
            QVERIFY2(r.code == 0, qPrintable(r.err));
            project = newestProject();
            QVERIFY(!project.isEmpty());
            QVERIFY(QFile::remove(dir + "/b.png"));
            break;
        }
        case Setup::FifoInput:
            QVERIFY(makeFifo(dir + "/pipe.png"));
            break;
        case Setup::DanglingProject:
            QVERIFY(QDir().mkpath(projectsDir()));
            QVERIFY(
                QFile::link(projectsDir() + "/gone.lxi2tpro", projectsDir() + "/memo.lxi2tpro"));
            break;
        case Setup::CutPdf: {
            QVERIFY(pagegen::writeTwoPagePdf(dir + "/whole.pdf"));
            QFile whole(dir + "/whole.pdf");
            QVERIFY(whole.open(QIODevice::ReadOnly));
            const QByteArray bytes = whole.readAll();
            QFile cut(dir + "/cut.pdf");
            QVERIFY(cut.open(QIODevice::WriteOnly));
            const int xref = bytes.lastIndexOf("\nxref");
            QVERIFY(xref > 0);
            cut.write(bytes.left(xref));
            break;
        }
        case Setup::NonUtf8Name: {
            QVERIFY(QDir().mkpath(dir + "/odd"));
            const QByteArray name = QFile::encodeName(dir) + "/odd/caf\xe9 menu.png";
            QVERIFY(QFile::copy(page, QFile::decodeName(name)));
            QVERIFY(QFileInfo::exists(QFile::decodeName(name)));
            break;
        }
        case Setup::LongName:
            QVERIFY(QFile::copy(page, dir + "/" + QString(240, 'n') + ".png"));
            break;
        case Setup::FilledHome:
        case Setup::FullOutLarger:
            QVERIFY(pagegen::writeTwoPagePdf(dir + "/cut.pdf"));
            Q_FALLTHROUGH();
        case Setup::FullHome:
        case Setup::TinyHome:
        case Setup::EngOnlyHome:
        case Setup::FullOut:
            if (!canMountPrivately())
                QSKIP("no mount namespace can be made here (unshare -rm), so no small disk");
            QVERIFY(QDir().mkpath(dir + "/small"));
            break;
        case Setup::NoTempFolder: {
            QFile file(dir + "/not-a-folder");
            QVERIFY(file.open(QIODevice::WriteOnly));
            break;
        }
        case Setup::EmptyProject: {
            OcrProjectDb store;
            QVERIFY(store.create());
            project = store.fileName();
            emptyPages = OcrProjectDb::pagesFolderOf(project);
            QVERIFY(QDir().mkpath(emptyPages + "/0123456789abcdef0123456789abcdef-Ab12Cd"));
            QFile picture(emptyPages + "/0123456789abcdef0123456789abcdef-Ab12Cd/page-1.png");
            QVERIFY(picture.open(QIODevice::WriteOnly));
            picture.write("not used");
            break;
        }
        }

        QStringList a = args;
        a.replaceInStrings("{out}", dir + "/out")
            .replaceInStrings("{page}", page)
            .replaceInStrings("{projectName}", QFileInfo(project).completeBaseName())
            .replaceInStrings("{project}", project)
            .replaceInStrings("{fifo}", dir + "/pipe.png")
            .replaceInStrings("{pdf}", dir + "/cut.pdf")
            .replaceInStrings("{oddDir}", dir + "/odd")
            .replaceInStrings("{odd}",
                              QFile::decodeName(QFile::encodeName(dir) + "/odd/caf\xe9 menu.png"))
            .replaceInStrings("{long}", dir + "/" + QString(240, 'n') + ".png");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!key.isEmpty())
            env.insert("LEXIRO_PROJECT_KEY", key);
        if (Setup(setup) == Setup::NoTempFolder)
            env.insert("TMPDIR", dir + "/not-a-folder");
        Run r;
        if (Setup(setup) == Setup::FilledHome) {
            r = cli(onFilledHome(dir + "/small", "24m", 4096, a), dir, env, "unshare");
        } else if (Setup(setup) == Setup::FullHome || Setup(setup) == Setup::TinyHome ||
                   Setup(setup) == Setup::EngOnlyHome || Setup(setup) == Setup::FullOut ||
                   Setup(setup) == Setup::FullOutLarger) {
            const bool home = Setup(setup) == Setup::FullHome || Setup(setup) == Setup::TinyHome ||
                              Setup(setup) == Setup::EngOnlyHome;
            a.replaceInStrings(dir + "/out", home ? dir + "/out" : dir + "/small");
            const QString size = Setup(setup) == Setup::FullHome      ? "2m"
                                 : Setup(setup) == Setup::TinyHome    ? "64k"
                                 : Setup(setup) == Setup::EngOnlyHome ? "8m"
                                 : Setup(setup) == Setup::FullOut     ? "4k"
                                                                      : "8k";
            r = cli(onSmallDisk(dir + "/small", size, home, a), dir, env, "unshare");
        } else {
            r = cli(a, dir, env);
        }
        const QString all = QString("exit %1\nout: %2\nerr: %3").arg(r.code).arg(r.out, r.err);
        QVERIFY2(!r.hung, qPrintable("the run hung\n" + all));
        QVERIFY2(r.code == exitCode, qPrintable(all));
        QVERIFY2(said.isEmpty() || r.err.contains(said), qPrintable(all));
        QVERIFY2(notSaid.isEmpty() || !r.err.contains(notSaid), qPrintable(all));
        if (!output.isEmpty())
            QVERIFY2(outputText(r).contains(output), qPrintable(all));
        QVERIFY2(partFiles(dir).isEmpty(), qPrintable(partFiles(dir).join('\n')));

        switch (Setup(setup)) {
        case Setup::DamagedLanguage:
            // Set aside, so that it counts as not installed and can be installed again.
            QVERIFY(!QFileInfo::exists(tdataDir() + "/fra.traineddata"));
            QVERIFY(QFileInfo::exists(tdataDir() + "/fra.traineddata.damaged"));
            break;
        case Setup::FifoManifest:
            if (args.first() == "projects")
                QVERIFY2(r.out.contains(project), qPrintable(all));
            break;
        case Setup::FilledHome:
            QVERIFY2(r.err.count("cannot be saved") == 1, qPrintable(all));
            break;
        case Setup::EmptyProject:
            QVERIFY2(!r.out.contains(project), qPrintable(all));
            QVERIFY(!QFileInfo::exists(projectsDir() + "/" + project));
            QVERIFY(!QFileInfo::exists(emptyPages));
            break;
        case Setup::SecondGone: {
            // Nothing listed, nothing left.
            QVERIFY2(r.out.trimmed().isEmpty(), qPrintable(all));
            QVERIFY2(r.err.contains("Cannot read the page image"), qPrintable(all));
            QDirIterator it(dir + "/out/again",
                            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            QVERIFY2(!it.hasNext(), qPrintable(it.next()));
            break;
        }
        case Setup::NonUtf8Name:
        case Setup::LongName: {
            // One output file per page, under a name that still ends in .txt.
            const QStringList written = r.out.split('\n', Qt::SkipEmptyParts);
            QCOMPARE(written.size(), 1);
            QVERIFY2(written.first().endsWith(".txt"), qPrintable(written.first()));
            break;
        }
        default:
            break;
        }
    }

    // A full disk while a run saves its pages: the "could not be saved" paragraph is said once
    // for the run, not once a page, and the project's manifest keeps its last whole version
    // (never an empty file in its place). A manifest found empty at start is written again,
    // for named projects too.
    void manifestNeverLeftEmpty_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("full_disk_during_run_said_once_manifest_kept") << "full_disk";
        QTest::addRow("empty_manifest_of_automatic_project_rewritten_at_start") << "automatic";
        QTest::addRow("empty_manifest_of_named_project_rewritten_at_start") << "named";
    }

    void manifestNeverLeftEmpty()
    {
        QFETCH(QString, kind);
        if (kind == "full_disk" && !canMountPrivately())
            QSKIP("no mount namespace can be made here (unshare -rm), so no small disk");
        QDir(appData()).removeRecursively();
        const QString dir = m_tmp.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir + "/out"));
        QStringList pages;
        for (int i = 0; i < 6; ++i) {
            pages << dir + QString("/memo-%1.png").arg(i);
            QVERIFY(pagegen::writeMemoPage(pages.last()));
        }
        const QStringList txt{"--format", "txt", "--out", dir + "/out"};
        if (kind == "full_disk") {
            // HOME on a file system of its own: one page stored while there is room, then the
            // disk filled up to 40 KiB (room to open the project, not to store five pages).
            QVERIFY(QDir().mkpath(dir + "/small"));
            const QString script =
                "mount -t tmpfs -o size=40m tmpfs \"$0\" || exit 90\n"
                "export HOME=\"$0\"\n"
                "tool=\"$1\"; first=\"$2\"; out=\"$3\"; shift 3\n"
                "\"$tool\" convert --project full \"$first\" --format txt --out \"$out\" "
                ">/dev/null 2>&1 || exit 91\n"
                "cat /dev/zero > \"$HOME/filler\" 2>/dev/null\n"
                "truncate -s -40k \"$HOME/filler\" || exit 92\n"
                "\"$tool\" convert --project full \"$@\" --format txt --out \"$out\"\n"
                "rc=$?\n"
                "echo \"manifest $(wc -c < \"$HOME/Library/Application "
                "Support/lexiro_img2text_mac/projects/full.lxi2tpro.manifest\")\"\n"
                "exit $rc\n";
            const Run r = cli(QStringList{"-rm", "sh", "-c", script, dir + "/small", tool(),
                                          pages[0], dir + "/out"} +
                                  pages.mid(1),
                              dir, QProcessEnvironment::systemEnvironment(), "unshare");
            const QString all = QString("exit %1\nout: %2\nerr: %3").arg(r.code).arg(r.out, r.err);
            QVERIFY2(r.code == 1, qPrintable(all)); // pages recognised and exported, not kept
            QVERIFY2(r.err.count("could not be saved") == 1, qPrintable(all));
            QVERIFY2(r.err.contains("is full"), qPrintable(all));
            const QRegularExpressionMatch m = QRegularExpression("manifest (\\d+)").match(r.out);
            QVERIFY2(m.hasMatch() && m.captured(1).toInt() > 0, qPrintable(all));
            return;
        }
        QStringList args{"convert", pages[0]};
        if (kind == "named")
            args << "--project"
                 << "kept";
        Run r = cli(args + txt, dir);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QString fn = kind == "named" ? QString("kept.lxi2tpro") : newestProject();
        const QString manifest = projectsDir() + "/" + fn + ".manifest";
        QVERIFY(QFile::resize(manifest, 0));
        r = cli({"projects"}, dir);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const QJsonDocument doc = QJsonDocument::fromJson(readAll(manifest).toUtf8());
        QVERIFY2(doc.isObject(), qPrintable(readAll(manifest)));
        QCOMPARE(doc.object().value("detail").toString(), QString("memo-0.png"));
        const QStringList rows = r.out.split('\n').filter(fn);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].trimmed().endsWith(" 1"), qPrintable(rows[0]));
    }

    // A flattened page whose picture cannot be kept with the project (its pages folder on a
    // read-only file system) is read unflattened and says why: the picture files mode shows
    // and the word boxes always belong together, never the photo with the flattened page's
    // boxes.
    void flattenedPictureAndBoxesTogether_data()
    {
        QTest::addColumn<bool>("readOnlyPages");
        QTest::addRow("pages_folder_writable_flattened_picture_kept") << false;
        QTest::addRow("pages_folder_read_only_read_unflattened") << true;
    }

    void flattenedPictureAndBoxesTogether()
    {
        QFETCH(bool, readOnlyPages);
        if (readOnlyPages && !canMountPrivately())
            QSKIP("no mount namespace can be made here (unshare -rm), so no read-only folder");
        const QString dir = m_tmp.filePath(QTest::currentDataTag());
        QVERIFY(QDir().mkpath(dir + "/out"));
        const QString photo = dir + "/bent.jpg";
        QVERIFY(cv::imwrite(QFile::encodeName(photo).toStdString(),
                            pagegen::photographBentPage(pagegen::BentPhotoSetup()).image));
        const QString name = readOnlyPages ? "flat-read-only" : "flat-writable";
        const QString fn = name + ".lxi2tpro";
        const QString pages = OcrProjectDb::pagesFolderOf(fn);
        QVERIFY(QDir().mkpath(pages));
        const QStringList args{"convert", "--dewarp", "--no-rotate", "--project", name,
                               photo,     "--format", "txt",         "--out",     dir + "/out"};
        Run r;
        if (readOnlyPages)
            r = cli(QStringList{"-rm", "sh", "-c",
                                "mount -t tmpfs -o ro,size=64k tmpfs \"$0\" && exec \"$@\"", pages,
                                tool()} +
                        args,
                    dir, QProcessEnvironment::systemEnvironment(), "unshare");
        else
            r = cli(args, dir);
        const QString all = QString("exit %1\nout: %2\nerr: %3").arg(r.code).arg(r.out, r.err);
        QVERIFY2(r.code == 0, qPrintable(all));

        OcrProjectDb store;
        QVERIFY(store.openForReading(projectsDir() + "/" + fn));
        const OcrProjectData data = store.readData().value();
        QCOMPARE(data.pages.size(), 1);
        const OcrStoredPage &stored = data.pages[0];
        const doc::PageRecord &page = stored.record;
        QVERIFY2(stored.document, page.error.text.c_str());
        const QString shown = QUrl(page.viewSrc).toLocalFile();
        const bool flatShown = QFileInfo(shown).fileName().startsWith("flat-");
        const ocr::PageNote *note = page.note(ocr::NoteCode::NotFlattened);
        const QString noteText = note ? QString::fromStdString(note->text) : QString();
        // The one rule: the boxes were made on the picture shown.
        QVERIFY2(flatShown != bool(note), qPrintable(page.viewSrc + " / " + noteText));
        if (readOnlyPages) {
            QVERIFY2(noteText.contains("could not be kept with the project"), qPrintable(noteText));
            QVERIFY2(all.contains("could not be kept with the project"), qPrintable(all));
        } else {
            QVERIFY2(flatShown && QFileInfo::exists(shown),
                     qPrintable(page.viewSrc + " / " + noteText));
            const ocr::SizeI size = stored.document->imageSize;
            QCOMPARE(QSize(size.width, size.height), QImage(shown).size());
        }
        store.close();
        QVERIFY(OcrProjectDb::removeProject(fn));
    }

    // Folders the person may not read: said as such, not as an empty folder, a missing file or
    // an empty list. Root reads everything, so as root the runs are made as the user nobody,
    // in a folder of that user's own.
    void unreadableFoldersSaid_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("notSaid");
        QTest::addRow("input_folder_not_readable") << "folder" << 3 << "the folder"
                                                   << "no images or PDFs";
        QTest::addRow("input_folder_without_search_right")
            << "file" << 3 << "cannot be reached (Permission denied)"
            << "not found";
        QTest::addRow("projects_folder_not_readable")
            << "projects" << 3 << "the projects folder" << QString();
    }
    void unreadableFoldersSaid()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QString, notSaid);
        const bool root = ::geteuid() == 0;
        if (root && QStandardPaths::findExecutable("setpriv").isEmpty())
            QSKIP("running as root without setpriv: no other user to run as");
        // A folder of the running user's own (nobody's, as root: in /tmp, since the test's own
        // private folder is closed to nobody), closed to everyone else.
        QByteArray tmpl = QFile::encodeName((root ? QString("/tmp") : QDir::tempPath()) +
                                            "/lexiro-nobody-XXXXXX");
        QVERIFY(::mkdtemp(tmpl.data()));
        const QString base = QFile::decodeName(tmpl);
        auto cleanup = qScopeGuard([base] {
            QProcess::execute("chmod", {"-R", "u+rwx", base});
            QDir(base).removeRecursively();
        });
        QVERIFY(QDir().mkpath(base + "/home") && QDir().mkpath(base + "/in/sub") &&
                QDir().mkpath(base + "/out") && QDir().mkpath(base + "/run"));
        QCOMPARE(::chmod(QFile::encodeName(base + "/run").constData(), 0700), 0);
        QVERIFY(pagegen::drawText({"Quarterly report"}, 14, 300, 1200, 400)
                    .image.save(base + "/in/sub/page.png"));
        // The other user may not reach the build (a clone in root's home, mode 0700): the
        // programs run from a copy in that user's folder, with the helper beside them and the
        // sanitizers' suppressions.
        QString program = tool();
        QString lsan = qEnvironmentVariable("LSAN_OPTIONS");
        if (root) {
            QVERIFY(QDir().mkpath(base + "/bin"));
            const QString bin = QFileInfo(tool()).absolutePath();
            for (const QString &name : {QString("lexiro-cli"), QString("lexiro-langcheck")})
                QVERIFY2(QFile::copy(bin + "/" + name, base + "/bin/" + name), qPrintable(name));
            program = base + "/bin/lexiro-cli";
            const QString supp = QString(qgetenv("LEXIRO_SOURCE_DIR")) + "/tools/lsan.supp";
            QVERIFY(QFile::copy(supp, base + "/lsan.supp"));
            lsan = "suppressions=" + base + "/lsan.supp:print_suppressions=0";
            QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", base}), 0);
        }
        QCOMPARE(::chmod(tmpl.constData(), 0700), 0);

        auto run = [&](const QStringList &args) {
            QStringList all{"HOME=" + base + "/home",
                            "TMPDIR=" + base,
                            "XDG_RUNTIME_DIR=" + base + "/run",
                            "QT_QPA_PLATFORM=offscreen",
                            "LSAN_OPTIONS=" + lsan,
                            program};
            all += args;
            if (root)
                return cli(QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "env"} +
                               all,
                           base, QProcessEnvironment::systemEnvironment(), "setpriv");
            return cli(all, base, QProcessEnvironment::systemEnvironment(), "env");
        };
        const QString sub = base + "/in/sub";
        const QStringList txt{"--format", "txt", "--out", base + "/out"};
        Run r;
        if (kind == "folder") {
            QCOMPARE(::chmod(QFile::encodeName(sub).constData(), 0311), 0);
            r = run(QStringList{"convert", sub} + txt);
        } else if (kind == "file") {
            QCOMPARE(::chmod(QFile::encodeName(sub).constData(), 0600), 0);
            r = run(QStringList{"convert", sub + "/page.png"} + txt);
        } else {
            const Run made = run(QStringList{"convert", sub + "/page.png"} + txt);
            QVERIFY2(made.code == 0, qPrintable(made.err));
            const QString projects =
                base + "/home/Library/Application Support/lexiro_img2text_mac/projects";
            QVERIFY(QFileInfo(projects).isDir());
            QCOMPARE(::chmod(QFile::encodeName(projects).constData(), 0311), 0);
            r = run({"projects"});
        }
        const QString all = QString("exit %1\nout: %2\nerr: %3").arg(r.code).arg(r.out, r.err);
        QVERIFY2(r.code == exitCode, qPrintable(all));
        QVERIFY2(r.err.contains(said), qPrintable(all));
        QVERIFY2(notSaid.isEmpty() || !r.err.contains(notSaid), qPrintable(all));
    }
};

QTEST_MAIN(TestCliHostile)
#include "tst_cli_hostile.moc"
