#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "db/project_schema.h"
#include "db/sqlite3_qt.h"
#include "document/legacy_results.h"
#include "document/page_fields.h"
#include "document/page_text.h"
#include "platform/error_qt.h"
#include "tests/common/docgen.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

// Every test makes its own store over an emptied projects folder, so the tests do not depend on
// their order.

namespace {

// A page read into the text `text` (a running one has none yet).
OcrStoredPage page(const QString &src, bool running = false,
                   const QStringList &text = {"some text"})
{
    OcrStoredPage p;
    p.record.src = src;
    p.record.orgSrc = src;
    p.record.state = running ? doc::PageState::Waiting : doc::PageState::Done;
    if (!running)
        p.document = docgen::document(text);
    return p;
}

QByteArray key()
{
    return OcrProjectDb::projectKey().valueOr(QByteArray());
}

QString why(const platform::Result<void> &r)
{
    return r ? QString() : platform::qText(r.error());
}

OcrProjectData readAll(OcrProjectDb &db)
{
    const platform::Result<OcrProjectData> r = db.readData();
    return r ? r.value() : OcrProjectData();
}

qint64 rowidOf(OcrProjectDb &db, const QString &src)
{
    return db.findPage(src).valueOr(-1);
}

QStringList lines(const OcrStoredPage &p)
{
    return p.document ? doc::plainText(*p.document).split('\n') : QStringList();
}

// Reads the fields over a connection of its own, as "number:text" in the order of their numbers.
// It takes the row id of the page, not its `src`, so it can also show that nothing is left under a
// removed page's id. The last argument of openThrow() is 2 where the file is already there; tests
// that make a file pass 6.
QStringList fieldTexts(const QString &path, int iitem)
{
    Sqlite3DB db;
    db.openThrow(path, key(), 2);
    Sqlite3Sql sql("select ifield, val from ocritem_field where iitem=? order by ifield");
    sql.addIntParam(iitem);
    Sqlite3Cursor c = db.queryThrow(sql);
    QStringList out;
    while (c.moveNext())
        out << QString("%1:%2").arg(c.getInt(0)).arg(c.getText(1));
    return out;
}

void touch(const QString &path, qint64 secsAgo)
{
    QFile f(path);
    f.open(QIODevice::Append); // made when missing, kept as it is otherwise
    f.close();
    const time_t t = time_t(QDateTime::currentSecsSinceEpoch() - secsAgo);
    struct utimbuf times
    {
        t, t
    };
    ::utime(QFile::encodeName(path).constData(), &times);
}

int modeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QString root()
{
    return projectsRootDir().absolutePath();
}

// A closed project of `pages` pages with two fields each; returns its path.
QString makeProject(int pages)
{
    OcrProjectDb db;
    if (!db.create())
        return QString();
    OcrModelSettings s;
    s.createTime = QDateTime::fromSecsSinceEpoch(1700000000);
    if (!db.saveSettings(s))
        return QString();
    for (int i = 0; i < pages; ++i) {
        const QString src = QString("file:///scans/page%1.png").arg(i);
        QStringList text;
        for (int l = 0; l < 8; ++l)
            text << QString("text of page %1 line %2 ").repeated(5).arg(i).arg(l);
        text << QString("a%1").arg(i) << QString("b%1").arg(i);
        if (!db.savePage(page(src, false, text)))
            return QString();
    }
    const QString path = db.path();
    db.close();
    return path;
}

// `stored` automatic projects written long ago, older ones with larger numbers, each with a
// manifest that says what it holds (so that the project is not looked into), and with
// `sideFiles` also a journal, a shared-memory file and a folder of rendered pages.
bool storeOldProjects(int stored, bool sideFiles = false)
{
    for (int i = 0; i < stored; ++i) {
        const QString base = QString("%1/%2.lxi2tpro").arg(root()).arg(i, 32, 10, QChar('0'));
        const qint64 age = 1000 + i * 10;
        touch(base, age);
        if (sideFiles) {
            touch(base + "-wal", age);
            touch(base + "-shm", age);
            if (!QDir().mkpath(base + ".pages/x"))
                return false;
        }
        QFile manifest(base + ".manifest");
        if (!manifest.open(QIODevice::WriteOnly))
            return false;
        manifest.write(R"({"created": 0, "detail": "page.png"})");
        manifest.close();
        touch(base + ".manifest", age);
    }
    return true;
}

// Twelve stored projects, and eight runs that start a project at the same moment.
void pruneSideBySideOnce()
{
    const int stored = 12;
    QVERIFY(storeOldProjects(stored));
    constexpr int kRuns = 8;
    struct Outcome
    {
        bool created = false;
        QString error;
        QStringList problems;
    };
    std::vector<Outcome> outcomes(kRuns);
    std::atomic<int> ready{0};
    std::vector<std::thread> runs;
    for (int k = 0; k < kRuns; ++k)
        runs.emplace_back([&outcomes, &ready, k] {
            OcrProjectDb db;
            ++ready;
            while (ready.load() < kRuns)
                std::this_thread::yield();
            const platform::Result<void> made = db.create();
            outcomes[size_t(k)].created = made.ok();
            outcomes[size_t(k)].error = why(made);
            outcomes[size_t(k)].problems = db.pruneProblems();
            db.close();
        });
    for (std::thread &t : runs)
        t.join();
    for (const Outcome &o : outcomes) {
        QVERIFY2(o.created, qPrintable(o.error));
        QVERIFY2(o.problems.isEmpty(), qPrintable(o.problems.join('\n')));
    }
    // The three oldest went whoever removed them.
    for (int i = stored - 3; i < stored; ++i)
        QVERIFY(
            !QFileInfo::exists(QString("%1/%2.lxi2tpro").arg(root()).arg(i, 32, 10, QChar('0'))));
}

// The tables of the first file format, and the columns the previous release added to them, as
// those versions made them.
const QString kFirstTables = QStringLiteral(
    "create table ocrmodel(page_dewarp int,detect_tables int,field_cspan int,field_width int,"
    "mainlang varchar,otherlangs varchar,create_time int);"
    "create table ocritem(src varchar PRIMARY KEY NOT NULL,sort int,org_src varchar,"
    "is_running int,is_suc int,err varchar,page_dewarp int,detect_tables int,html varchar,"
    "mainlang varchar,otherlangs varchar,ocrres blob);"
    "create table ocritem_field(iitem int NOT NULL,ifield int NOT NULL,val varchar,conf int,"
    "primary key(iitem, ifield));");
const QString kPreviousReleaseColumns =
    QStringLiteral("alter table ocritem add column view_src varchar;"
                   "alter table ocritem add column rec_width int;"
                   "alter table ocritem add column rec_height int;"
                   "alter table ocritem add column err_code varchar;"
                   "alter table ocrmodel add column rotate_upright int;");

} // namespace

class TestOcrProjectDb : public QObject
{
    Q_OBJECT

private slots:
    // The variable may still hold the malformed key of a failures() row. Projects left by an
    // earlier test would show up in projectInfos() and count when create() prunes. The folder
    // itself goes too, so create() has to make it again.
    void init()
    {
        qunsetenv("LEXIRO_PROJECT_KEY");
        QDir(root()).removeRecursively();
    }

    void schemaAndPrivateFiles()
    {
        OcrProjectDb db;
        QVERIFY(!db.isOpen());
        QVERIFY(db.create());
        QVERIFY(db.savePage(page("file:///a.png")));
        {
            // A new file is of the current version, with the page's document beside the
            // columns earlier versions read.
            Sqlite3DB raw;
            raw.openThrow(db.path(), key(), 2);
            QCOMPARE(projectschema::version(raw), projectschema::kVersion);
            for (const char *col : {"html", "ocrres", "state", "options", "notes", "doc"})
                QVERIFY2(raw.tbInfo("ocritem").contains(col), col);
        }
        const QString path = db.path();
        QVERIFY(QRegularExpression("/[0-9a-f]{32}\\.lxi2tpro$").match(path).hasMatch());
        QVERIFY(path.startsWith(root()));
        QCOMPARE(db.fileName(), QFileInfo(path).fileName());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.read(16).startsWith("SQLite format 3"));
        // People's documents: the folder and every file of the project are the owner's only.
        QCOMPARE(modeOf(root()), 0700);
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(modeOf(path + "-wal"), 0600);
        db.close();
        QCOMPARE(modeOf(path + ".manifest"), 0600);
    }

    // A page saved again keeps its item number; the list-mode fields earlier versions read are
    // the document's, kept up to date with it.
    void savingKeepsRowidAndFields()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        QVERIFY(db.savePage(page("file:///a.png", false, {"first", "second"})));
        QVERIFY(db.savePage(page("file:///b.png")));
        const qint64 a = rowidOf(db, "file:///a.png");
        const qint64 b = rowidOf(db, "file:///b.png");
        QVERIFY(a > 0 && b > a);
        QCOMPARE(fieldTexts(db.path(), int(a)), QStringList({"0:first", "1:second"}));
        QVERIFY(db.savePage(page("file:///a.png", false, {"changed", "second", "third"})));
        QCOMPARE(rowidOf(db, "file:///a.png"), a);
        QCOMPARE(fieldTexts(db.path(), int(a)), QStringList({"0:changed", "1:second", "2:third"}));
        QVERIFY(db.savePage(page("file:///c.png")));
        QVERIFY(rowidOf(db, "file:///c.png") > b);
        QCOMPARE(rowidOf(db, "file:///nowhere.png"), 0);
        // The record alone of a page not stored is refused.
        QVERIFY(!db.saveRecord(page("file:///nowhere.png").record));
    }

    // Saving only the record (a run that failed, an option changed) leaves the document,
    // corrections included, as stored.
    void recordLeavesTextAlone()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        OcrStoredPage p = page("file:///s.png", false, {"corrected text"});
        QVERIFY(db.savePage(p));
        p.record.state = doc::PageState::Done;
        p.record.error =
            platform::Error::of(platform::ErrorCode::RecognitionFailed, "engine gave up");
        p.record.options.tables = true;
        p.record.notes = {{ocr::NoteCode::NotFlattened, "Not flattened: no page."}};
        QVERIFY(db.saveRecord(p.record));
        const OcrProjectData data = readAll(db);
        QCOMPARE(data.pages.size(), 1);
        QCOMPARE(lines(data.pages[0]), QStringList({"corrected text"}));
        QCOMPARE(data.pages[0].record.options.tables, true);
        QCOMPARE(data.pages[0].record.notes, p.record.notes);
        QCOMPARE(data.pages[0].record.state, doc::PageState::Done);
    }

    // A failed page keeps the kind of its failure; in a file written before kinds were kept
    // (no such column, added when opened) a failed page's kind is not known, a recognised
    // page has none.
    void errorKindStored_data()
    {
        QTest::addColumn<bool>("olderFile");
        QTest::addRow("current_file") << false;
        QTest::addRow("file_from_before_kinds") << true;
    }
    void errorKindStored()
    {
        QFETCH(bool, olderFile);
        QString fn;
        {
            OcrProjectDb db;
            QVERIFY(db.create());
            OcrStoredPage failed = page("file:///gone.png", true);
            failed.record.state = doc::PageState::Failed;
            failed.record.error = platform::Error::of(platform::ErrorCode::FileGone,
                                                      "image file not found: /gone.png");
            QVERIFY(db.savePage(failed));
            QVERIFY(db.savePage(page("file:///fine.png")));
            OcrStoredPage tiny = page("file:///tiny.png", true);
            QVERIFY(db.savePage(tiny));
            tiny.record.state = doc::PageState::Failed;
            tiny.record.error =
                platform::Error::of(platform::ErrorCode::ImageTooSmall, "image too small");
            QVERIFY(db.saveRecord(tiny.record));
            fn = db.fileName();
            db.close();
        }
        if (olderFile) {
            Sqlite3DB raw;
            raw.openThrow(root() + "/" + fn, key(), 2);
            // The page table as an earlier version left it: no kinds, no documents.
            raw.executeThrow(Sqlite3Sql(
                "create table ocritem_old as select src, sort, org_src, is_running, is_suc, "
                "err, page_dewarp, detect_tables, html, mainlang, otherlangs, ocrres, "
                "view_src, rec_width, rec_height from ocritem order by rowid"));
            raw.executeThrow(Sqlite3Sql("drop table ocritem"));
            raw.executeThrow(Sqlite3Sql("alter table ocritem_old rename to ocritem"));
            raw.executeThrow(Sqlite3Sql("PRAGMA user_version=0"));
            QVERIFY(!raw.tbInfo("ocritem").contains("err_code"));
        }
        OcrProjectDb db;
        QVERIFY2(db.open(fn), qPrintable(why(db.open(fn))));
        const OcrProjectData data = readAll(db);
        QCOMPARE(data.pages.size(), 3);
        const platform::ErrorCode unknown = platform::ErrorCode::Unknown;
        QCOMPARE(data.pages[0].record.state, doc::PageState::Failed);
        QCOMPARE(data.pages[0].record.error.code,
                 olderFile ? unknown : platform::ErrorCode::FileGone);
        QCOMPARE(data.pages[0].record.error.text, std::string("image file not found: /gone.png"));
        QCOMPARE(data.pages[1].record.error.code, platform::ErrorCode::None);
        QCOMPARE(data.pages[1].record.state, doc::PageState::Done);
        QCOMPARE(data.pages[2].record.error.code,
                 olderFile ? unknown : platform::ErrorCode::ImageTooSmall);
    }

    void removePageTakesFields()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        QVERIFY(db.savePage(page("file:///1.png", false, {"x"})));
        QVERIFY(db.savePage(page("file:///2.png")));
        const qint64 first = rowidOf(db, "file:///1.png");
        const qint64 second = rowidOf(db, "file:///2.png");
        QCOMPARE(fieldTexts(db.path(), int(first)), QStringList({"0:x"}));
        QVERIFY(db.removePage("file:///1.png"));
        QCOMPARE(rowidOf(db, "file:///1.png"), 0);
        QCOMPARE(fieldTexts(db.path(), int(first)), QStringList());
        QCOMPARE(rowidOf(db, "file:///2.png"), second);
    }

    void otherlangsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("langs");
        QTest::addRow("doubled_and_trailing_plus") << "fra++deu+" << QStringList{"fra", "deu"};
        QTest::addRow("empty") << "" << QStringList{};
        QTest::addRow("two") << "chi_sim+fra" << QStringList{"chi_sim", "fra"};
    }

    void otherlangsText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, langs);
        QCOMPARE(projectschema::str2otherlangs(text), langs);
        if (!text.contains("++"))
            QCOMPARE(projectschema::otherlangs2str(langs), text);
    }

    void settingsAndPagesReadBack()
    {
        QString fn;
        OcrStoredPage one = page("file:///dir/one.png", true);
        {
            OcrProjectDb db;
            QVERIFY(db.create());
            OcrModelSettings s;
            s.options.flatten = true;
            s.options.tables = true;
            s.options.rotate = false;
            s.fieldCspan = 7;
            s.fieldWidth = 140;
            s.options.mainlang = "deu";
            s.options.otherlangs = QStringList{"fra", "eng"};
            s.createTime = QDateTime::fromSecsSinceEpoch(1700000123);
            QVERIFY(db.saveSettings(s));
            one.record.options.flatten = true;
            one.record.options.otherlangs = QStringList{"ita"};
            one.record.viewSrc = "file:///dir/one-upright.jpg";
            QVERIFY(db.savePage(one));
            OcrStoredPage two = page("file:///dir/two.png", false, {"x!", "y"});
            QVERIFY(db.savePage(two));
            fn = db.fileName();
        }
        OcrProjectDb db;
        QVERIFY(db.open(fn));
        const OcrProjectData data = readAll(db);
        QVERIFY(data.hasSettings);
        QVERIFY(data.unreadable.isEmpty());
        QCOMPARE(data.settings.options.flatten, true);
        QCOMPARE(data.settings.options.tables, true);
        QCOMPARE(data.settings.options.rotate, false);
        QCOMPARE(data.settings.fieldCspan, 7);
        QCOMPARE(data.settings.fieldWidth, 140);
        QCOMPARE(data.settings.options.mainlang, QString("deu"));
        QCOMPARE(data.settings.options.otherlangs, QStringList({"fra", "eng"}));
        QCOMPARE(data.settings.createTime.toSecsSinceEpoch(), 1700000123LL);
        QCOMPARE(data.pages.size(), 2);
        QCOMPARE(data.pages[0].record, one.record);
        QVERIFY(!data.pages[0].document);
        QCOMPARE(*data.pages[1].document, *docgen::document({"x!", "y"}));
        const QList<OcrImgItemField> fields = doc::shownFields(*data.pages[1].document, 7);
        QCOMPARE(fields.size(), 2);
        QCOMPARE(fields[0].text, QString("x"));
        QCOMPARE(fields[0].conf, 60);
        QCOMPARE(fields[1].text, QString("y"));
        QCOMPARE(fields[1].conf, 95);
    }

    void manifestAndInfos()
    {
        const QString path = makeProject(0);
        {
            OcrProjectDb db;
            QVERIFY(db.open(QFileInfo(path).fileName()));
            QVERIFY(db.savePage(page("file:///dir/one.png")));
            QVERIFY(db.savePage(page("file:///dir/two.png")));
            // The manifest is kept up to date while the project is open, so a project cut
            // short by a kill is listed with its pages.
            db.saveManifest();
            QCOMPARE(OcrProjectDb::projectInfos()[0].detail, QString("one.png\ntwo.png"));
        }
        QFile mf(path + ".manifest");
        QVERIFY(mf.open(QIODevice::ReadOnly));
        const QJsonObject obj = QJsonDocument::fromJson(mf.readAll()).object();
        QCOMPARE(obj.value("created").toVariant().toLongLong(), 1700000000LL);
        mf.close();

        const QList<OcrProjectInfo> infos = OcrProjectDb::projectInfos();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].fn, QFileInfo(path).fileName());
        QCOMPARE(infos[0].created,
                 QLocale::system().toString(QDateTime::fromSecsSinceEpoch(1700000000),
                                            QLocale::ShortFormat));
        // Without "created" the creation time is the start of 1970; without a manifest it is
        // the modification time.
        QVERIFY(mf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mf.write("{\"detail\": \"x.png\"}");
        mf.close();
        QCOMPARE(
            OcrProjectDb::projectInfos()[0].created,
            QLocale::system().toString(QDateTime::fromSecsSinceEpoch(0), QLocale::ShortFormat));
        QFile::remove(path + ".manifest");
        const OcrProjectInfo bare = OcrProjectDb::projectInfos()[0];
        QCOMPARE(bare.created, bare.modified);
        QCOMPARE(bare.detail, QString());
    }

    // Creating a project keeps the nine newest and adds itself, so ten remain. With 9 stored none
    // goes; with 12 stored the 3 oldest go, leaving 9 + 1.
    void pruning_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("deleted");
        QTest::addRow("nine_kept") << 9 << 0;
        QTest::addRow("twelve_three_oldest_go") << 12 << 3;
    }

    void pruning()
    {
        QFETCH(int, stored);
        QFETCH(int, deleted);
        QDir().mkpath(root());
        QVERIFY(storeOldProjects(stored, true));
        OcrProjectDb db;
        QVERIFY(db.create());
        const QStringList left = QDir(root()).entryList({"*.lxi2tpro"}, QDir::Files);
        QCOMPARE(left.size(), stored - deleted + 1);
        for (int i = 0; i < stored; ++i) {
            const QString base = QString("%1/%2.lxi2tpro").arg(root()).arg(i, 32, 10, QChar('0'));
            const bool gone = i >= stored - deleted;
            QCOMPARE(!QFileInfo::exists(base), gone);
            QCOMPARE(!QFileInfo::exists(base + "-wal"), gone);
            QCOMPARE(!QFileInfo::exists(base + "-shm"), gone);
            QCOMPARE(!QFileInfo::exists(base + ".pages"), gone);
            QCOMPARE(!QFileInfo::exists(base + ".manifest"), gone);
        }
    }

    // Runs started together all make room among the ten by removing the same oldest projects:
    // the ones that find another run already removing it go on without a word, as they do
    // for a project that is open.
    void pruningSideBySide()
    {
        // The race is lost now and then, not every time: a few rounds of it.
        for (int round = 0; round < 20; ++round) {
            QDir(root()).removeRecursively();
            QVERIFY(QDir().mkpath(root()));
            pruneSideBySideOnce();
            if (QTest::currentTestFailed())
                return;
        }
    }

    void removeProjectTakesItsFiles()
    {
        const QString path = makeProject(1);
        const QString fn = QFileInfo(path).fileName();
        QVERIFY(QDir().mkpath(OcrProjectDb::pagesFolderOf(fn) + "/doc-abc"));
        QVERIFY(!OcrProjectDb::removeProject("../" + fn)); // never outside the projects folder
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(OcrProjectDb::removeProject(fn));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(path + ".manifest"));
        QVERIFY(!QFileInfo::exists(OcrProjectDb::pagesFolderOf(fn)));
    }

    // A removal that leaves files behind says so: which files, and whether the project went.
    void removeProjectFailureSaid_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<bool>("projectGone"); // the database went (only other files stayed)
        QTest::addColumn<QString>("named");    // what the reason names
        // A folder where the manifest belongs: it is no file, and not empty.
        QTest::addRow("manifest_name_taken_by_a_folder")
            << "manifest_folder" << true << ".manifest";
        QTest::addRow("rendered_pages_in_a_read_only_folder")
            << "pages_read_only" << true << ".pages";
        QTest::addRow("projects_folder_read_only")
            << "root_read_only" << false << "could not be removed:";
    }

    void removeProjectFailureSaid()
    {
        QFETCH(QString, blocker);
        QFETCH(bool, projectGone);
        QFETCH(QString, named);
        if (blocker != "manifest_folder" && ::geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        const QString path = makeProject(1);
        QVERIFY(!path.isEmpty());
        const QString fn = QFileInfo(path).fileName();
        const QString pages = OcrProjectDb::pagesFolderOf(fn);
        QVERIFY(QDir().mkpath(pages + "/doc-abc"));
        QFile picture(pages + "/doc-abc/page-1.png");
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.close();
        QString locked; // a folder made read-only, given back its rights at the end
        if (blocker == "manifest_folder") {
            QFile::remove(path + ".manifest");
            QVERIFY(QDir().mkpath(path + ".manifest/inside"));
        } else if (blocker == "pages_read_only") {
            locked = pages + "/doc-abc";
        } else {
            locked = root();
        }
        if (!locked.isEmpty())
            QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
        const platform::Result<void> removed = OcrProjectDb::removeProject(fn);
        if (!locked.isEmpty())
            ::chmod(QFile::encodeName(locked).constData(), 0700);
        QVERIFY(!removed);
        const QString said = why(removed);
        QVERIFY2(said.contains(named), qPrintable(said));
        QVERIFY2(said.contains(fn), qPrintable(said));
        QCOMPARE(!QFileInfo::exists(path), projectGone);
        if (!projectGone) {
            // Nothing of it was touched: it still opens with its page.
            OcrProjectDb db;
            QVERIFY(db.open(fn));
            QCOMPARE(readAll(db).pages.size(), 1);
        }
        QDir(path + ".manifest").removeRecursively();
        QDir(pages).removeRecursively();
        static_cast<void>(OcrProjectDb::removeProject(fn));
    }

    // Projects written by earlier versions (the first tables, and those with the columns the
    // previous release added) open with every page, its text as the person corrected it in
    // files mode, its fields as corrected in list mode, its state and notes: all in the page's
    // document and record, so that every view and export has them. Read only, the file is
    // read as it lies and left unchanged; opened, it is brought to the current version.
    void earlierProjectsOpenWhole_data()
    {
        QTest::addColumn<bool>("firstTables");   // the first file format, without later columns
        QTest::addColumn<QString>("html");       // the stored text; "" the recognised one
        QTest::addColumn<QStringList>("fields"); // the stored fields; empty: never built
        QTest::addColumn<int>("isRunning");
        QTest::addColumn<int>("isSuc");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QStringList>("text");        // the document's text; empty: no document
        QTest::addColumn<QStringList>("shownFields"); // "!" after a field shown unsure
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("notes"); // note code names

        const QStringList readFields{"ANOUNI 12.50!", "DEDAF DUE!"};
        const QStringList readText{"ANOUNI 12.50", "DEDAF DUE"};
        QTest::addRow("recognised_untouched") << false << "" << QStringList() << 0 << 1 << ""
                                              << readText << readFields << "done" << QStringList();
        QTest::addRow("files_mode_correction")
            << false << "<div>AMOUNT 12.50<br/>DEDAF DUE</div>" << QStringList() << 0 << 1 << ""
            << QStringList{"AMOUNT 12.50", "DEDAF DUE"} << QStringList{"AMOUNT 12.50", "DEDAF DUE!"}
            << "done" << QStringList();
        QTest::addRow("editor_rich_text_correction")
            << false
            << "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" "
               "\"http://www.w3.org/TR/REC-html40/strict.dtd\">\n<html><head><meta "
               "name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">\np, li { "
               "white-space: pre-wrap; }\n</style></head><body>\n<p><span style=\" "
               "background-color:#ffffab;\">AMOUNT</span> 12.50<br />DEDAF DUE 3</p></body></html>"
            << QStringList() << 0 << 1 << "" << QStringList{"AMOUNT 12.50", "DEDAF DUE 3"}
            << QStringList{"AMOUNT 12.50", "DEDAF DUE 3!"} << "done" << QStringList();
        QTest::addRow("list_mode_correction")
            << false << "" << QStringList{"ANOUNI 12.50", "DEDAP DUE"} << 0 << 1 << ""
            << QStringList{"ANOUNI 12.50", "DEDAP DUE"} << QStringList{"ANOUNI 12.50!", "DEDAP DUE"}
            << "done" << QStringList();
        QTest::addRow("both_views_corrected")
            << false << "<div>AMOUNT 12.50<br/>DEDAF DUE</div>"
            << QStringList{"ANOUNI 12.50", "DEDAP DUE"} << 0 << 1 << ""
            << QStringList{"AMOUNT 12.50", "DEDAP DUE"} << QStringList{"AMOUNT 12.50", "DEDAP DUE"}
            << "done" << QStringList();
        QTest::addRow("field_removed_and_one_added")
            << false << "" << QStringList{"DEDAF DUE", "added by hand"} << 0 << 1 << ""
            << QStringList{"DEDAF DUE", "added by hand"}
            << QStringList{"DEDAF DUE!", "added by hand"} << "done" << QStringList();
        QTest::addRow("earlier_nbsp_mark_up_is_no_correction")
            << false
            << "<div><span style=\"background-color:#FFFFAB\">ANOUNI</span>&nbsp;12.50<br/>&nbsp;"
               "<span style=\"background-color:#FFFFAB\">DEDAF</span>&nbsp;DUE</div>"
            << QStringList() << 0 << 1 << "" << readText << readFields << "done" << QStringList();
        QTest::addRow("failed_page")
            << false << "" << QStringList() << 0 << 0 << "image file not found: /gone.png"
            << QStringList() << QStringList() << "failed" << QStringList();
        QTest::addRow("page_still_running")
            << false << "" << QStringList() << 1 << 0 << "" << QStringList() << QStringList()
            << "waiting" << QStringList();
        QTest::addRow("notes_kept_by_kind")
            << false << "" << QStringList() << 0 << 1
            << "The picture is incomplete (cut short). Not flattened: no page found." << readText
            << readFields << "done" << QStringList{"other", "not_flattened"};
        QTest::addRow("first_file_format_corrected")
            << true << "<div>AMOUNT 12.50<br/>DEDAF DUE</div>"
            << QStringList{"ANOUNI 12.50", "DEDAP DUE"} << 0 << 1 << ""
            << QStringList{"AMOUNT 12.50", "DEDAP DUE"} << QStringList{"AMOUNT 12.50", "DEDAP DUE"}
            << "done" << QStringList();
    }
    void earlierProjectsOpenWhole()
    {
        QFETCH(bool, firstTables);
        QFETCH(QString, html);
        QFETCH(QStringList, fields);
        QFETCH(int, isRunning);
        QFETCH(int, isSuc);
        QFETCH(QString, err);
        QFETCH(QStringList, text);
        QFETCH(QStringList, shownFields);
        QFETCH(QString, state);
        QFETCH(QStringList, notes);

        // The fixture, written as the earlier version wrote it: its tables, its result blob,
        // its mark-up and fields. "ANOUNI" and "DEDAF" were read unsure.
        const TesseractResultSet results =
            docgen::results(QStringList{"ANOUNI! 12.50", "DEDAF! DUE"});
        const QString recognisedHtml =
            QString::fromStdString(tesseract_resultset_html(results, 5, nullptr));
        const QString fn = "00112233445566778899aabbccddeeff.lxi2tpro";
        const QString path = root() + "/" + fn;
        QVERIFY(QDir().mkpath(root()));
        {
            Sqlite3DB old;
            old.openThrow(path, key(), 6);
            QString e;
            QCOMPARE(old.exec(kFirstTables, e), 0);
            if (!firstTables)
                QCOMPARE(old.exec(kPreviousReleaseColumns, e), 0);
            old.executeThrow("insert into ocrmodel(page_dewarp,detect_tables,field_cspan,"
                             "field_width,mainlang,otherlangs,create_time) "
                             "values(1,0,3,100,'eng','deu',1700000000)");
            Sqlite3Sql row("insert into ocritem(src,org_src,is_running,is_suc,err,page_dewarp,"
                           "detect_tables,html,mainlang,otherlangs,ocrres) "
                           "values(?,?,?,?,?,1,0,?,'eng','deu',?)");
            row.addTextParam("file:///old.png");
            row.addTextParam("file:///old.png");
            row.addIntParam(isRunning);
            row.addIntParam(isSuc);
            row.addTextParam(err);
            row.addTextParam(html.isEmpty() && isSuc ? recognisedHtml : html);
            row.addBlobParam(isSuc ? doc::resultsBlob(results) : QByteArray(4, '\0'));
            old.executeThrow(row);
            for (int i = 0; i < fields.size(); ++i) {
                Sqlite3Sql f("insert into ocritem_field(iitem,ifield,val,conf) values(1,?,?,100)");
                f.addIntParam(i);
                f.addTextParam(fields.at(i));
                old.executeThrow(f);
            }
        }

        for (bool readOnly : {true, false}) {
            {
                OcrProjectDb db;
                if (readOnly)
                    QVERIFY(db.openForReading(path));
                else
                    QVERIFY(db.open(fn));
                const OcrProjectData data = readAll(db);
                QVERIFY2(data.unreadable.isEmpty(), qPrintable(data.unreadable.join(", ")));
                QCOMPARE(data.pages.size(), 1);
                const OcrStoredPage &p = data.pages[0];
                QCOMPARE(QString(doc::pageStateName(p.record.state)), state);
                QCOMPARE(p.record.options.flatten, true);
                QCOMPARE(p.record.options.otherlangs, QStringList{"deu"});
                QCOMPARE(data.settings.options.rotate, true);
                QCOMPARE(lines(p), text);
                QStringList shown;
                if (p.document)
                    for (const OcrImgItemField &f : doc::shownFields(*p.document, 3))
                        shown << f.text + (f.conf < 90 ? "!" : "");
                QCOMPARE(shown, shownFields);
                // A corrected word keeps the place of the word it replaced.
                if (!text.isEmpty() && text.first().startsWith("AMOUNT"))
                    QCOMPARE(p.document->regions.at(0).text.lines().at(0)->words.at(0).box.left,
                             10);
                if (state == "failed")
                    QCOMPARE(p.record.error.text, err.toStdString());
                QStringList codes;
                for (const ocr::PageNote &n : p.record.notes)
                    codes << ocr::noteCodeName(n.code);
                QCOMPARE(codes, notes);
            }
            Sqlite3DB raw;
            raw.openThrow(path, key(), 2);
            QCOMPARE(projectschema::version(raw), readOnly ? 0 : projectschema::kVersion);
        }
        // Brought up to date, the file opens again the same.
        OcrProjectDb again;
        QVERIFY(again.open(fn));
        QCOMPARE(lines(readAll(again).pages.at(0)), text);
    }

    // A row this version wrote and an earlier version changed since (it corrected the text in
    // its files mode, or its fields) is read from what that version wrote: no correction is
    // lost by going back and forth between versions.
    void changedByEarlierVersionAfterwards()
    {
        QString fn, path;
        {
            OcrProjectDb db;
            QVERIFY(db.create());
            QVERIFY(db.savePage(page("file:///p.png", false, {"one two", "three"})));
            fn = db.fileName();
            path = db.path();
        }
        {
            Sqlite3DB raw;
            raw.openThrow(path, key(), 2);
            raw.executeThrow("update ocritem set html='<div>one 2<br/>three</div>'");
            raw.executeThrow("update ocritem_field set val='THREE' where ifield=1");
        }
        OcrProjectDb db;
        QVERIFY(db.open(fn));
        QCOMPARE(lines(readAll(db).pages.at(0)), QStringList({"one 2", "THREE"}));
    }

    // A file of a later version is refused, not half read or written to.
    void laterVersionRefused()
    {
        QString fn, path;
        {
            OcrProjectDb db;
            QVERIFY(db.create());
            QVERIFY(db.savePage(page("file:///p.png")));
            fn = db.fileName();
            path = db.path();
        }
        {
            Sqlite3DB raw;
            raw.openThrow(path, key(), 2);
            raw.executeThrow("PRAGMA user_version=99");
        }
        OcrProjectDb db;
        const platform::Result<void> opened = db.open(fn);
        QVERIFY(!opened);
        QCOMPARE(opened.error().code, platform::ErrorCode::ProjectTooNew);
        QVERIFY(!db.isOpen());
        const platform::Result<void> read = db.openForReading(path);
        QVERIFY(!read);
        QCOMPARE(read.error().code, platform::ErrorCode::ProjectTooNew);
    }

    void loadingMissingFileCreatesEmptyProject()
    {
        OcrProjectDb db;
        const QString fn = "fedcba9876543210fedcba9876543210.lxi2tpro";
        QVERIFY(db.open(fn));
        QCOMPARE(readAll(db).pages.size(), 0);
        QVERIFY(QFileInfo::exists(root() + "/" + fn));
    }

    // A manifest that cannot be written whole (the disk full, here a file-size limit that
    // makes every write past it fail as a full disk does) leaves the last whole one in place,
    // never a short or empty file.
    void manifestKeptWholeWhenWriteFails()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        QVERIFY(db.savePage(page("file:///scans/first.png")));
        db.saveManifest();
        const QString manifest = db.path() + ".manifest";
        QFile before(manifest);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray whole = before.readAll();
        before.close();
        QVERIFY(QJsonDocument::fromJson(whole).object().value("detail").toString() == "first.png");

        QVERIFY(db.savePage(page("file:///scans/second.png")));
        struct rlimit old
        {
        };
        ::getrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small
        {
            16, old.rlim_max
        };
        ::setrlimit(RLIMIT_FSIZE, &small);
        db.saveManifest();
        ::setrlimit(RLIMIT_FSIZE, &old);
        QFile after(manifest);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), whole);
        after.close();
        // With room again, the next save writes it whole.
        db.saveManifest();
        QFile again(manifest);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(again.readAll()).object().value("detail").toString(),
                 QString("first.png\nsecond.png"));
        const QString fn = db.fileName();
        db.close();
        QVERIFY(OcrProjectDb::removeProject(fn));
    }

    // Every way the store can fail ends in an error with its kind and a message, and nothing
    // claimed saved.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messagePart");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("advicePart"); // empty: no advice, the error says it all
        using C = platform::ErrorCode;
        const QString folderAdvice = "cannot be written";
        QTest::addRow("projects_folder_is_a_file")
            << "folder_file"
            << "projects folder" << int(C::NoWriteRight) << folderAdvice;
        QTest::addRow("read_only_folder")
            << "read_only"
            << "cannot be created" << int(C::NoWriteRight) << folderAdvice;
        QTest::addRow("file_system_full") << "full"
                                          << "" << int(C::Unknown) << "disk is not full";
        // Key problems were told as a full disk.
        QTest::addRow("malformed_key")
            << "malformed_key"
            << "LEXIRO_PROJECT_KEY" << int(C::ProjectKeyInvalid) << QString();
        QTest::addRow("wrong_key")
            << "wrong_key"
            << "cannot be opened" << int(C::ProjectWrongKey) << "another key";
        QTest::addRow("not_a_project")
            << "garbage"
            << "cannot be opened" << int(C::ProjectWrongKey) << "another key";
        // SQLite would wait for ever on a named pipe in place of the journal.
        QTest::addRow("journal_is_a_named_pipe") << "fifo_wal"
                                                 << "named pipe" << int(C::NotAFile) << QString();
        // Open in another process: said to be busy, after the wait allowed.
        QTest::addRow("open_in_another_process") << "busy"
                                                 << "busy" << int(C::ProjectBusy) << "busy";
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, messagePart);
        QFETCH(int, cause);
        QFETCH(QString, advicePart);
        OcrProjectDb db;
        platform::Error error;
        const auto failedWith = [&error](const platform::Result<void> &r) {
            if (!r)
                error = r.error();
            return !r.ok();
        };
        if (kind == "folder_file") {
            QDir().mkpath(QFileInfo(root()).absolutePath());
            QFile f(root());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(failedWith(db.create()));
            QFile::remove(root());
        } else if (kind == "read_only") {
            if (::geteuid() == 0)
                QSKIP("file permissions do not bind the superuser");
            QDir().mkpath(root());
            ::chmod(QFile::encodeName(root()).constData(), 0500);
            const bool failed = failedWith(db.create());
            ::chmod(QFile::encodeName(root()).constData(), 0700);
            QVERIFY(failed);
        } else if (kind == "full") {
            // A file-size limit makes every write past it fail as a full disk does.
            QVERIFY(db.create());
            struct rlimit old
            {
            };
            ::getrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small
            {
                8192, old.rlim_max
            };
            ::setrlimit(RLIMIT_FSIZE, &small);
            QStringList lots;
            for (int i = 0; i < 3000; ++i)
                lots << QString("line %1 of a long page that does not fit").arg(i);
            const bool failed = failedWith(db.savePage(page("file:///big.png", false, lots)));
            ::setrlimit(RLIMIT_FSIZE, &old);
            QVERIFY(failed);
            QCOMPARE(rowidOf(db, "file:///big.png"), 0);
        } else if (kind == "malformed_key") {
            qputenv("LEXIRO_PROJECT_KEY", "not base64 at all!");
            QVERIFY(!OcrProjectDb::projectKey());
            QVERIFY(failedWith(db.create()));
            QVERIFY(failedWith(db.open("0123456789abcdef0123456789abcdef.lxi2tpro")));
            // Nothing is written, least of all in the clear.
            QCOMPARE(QDir(root()).entryList({"*.lxi2tpro"}, QDir::Files), QStringList());
        } else if (kind == "wrong_key" || kind == "garbage") {
            QDir().mkpath(root());
            const QString path = root() + "/0123456789abcdef0123456789abcdef.lxi2tpro";
            if (kind == "wrong_key") {
                Sqlite3DB other;
                other.openThrow(path, QByteArray("another key entirely"), 6);
                other.executeThrow("create table t(a)");
            } else {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(QByteArray(5000, 'z'));
            }
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray before = f.readAll();
            f.close();
            QVERIFY(failedWith(db.open(QFileInfo(path).fileName())));
            QVERIFY(!db.isOpen());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        } else if (kind == "fifo_wal") {
            const QString fn = QFileInfo(makeProject(1)).fileName();
            const QString path = root() + "/" + fn;
            QFile::remove(path + "-wal");
            QVERIFY(::mkfifo(QFile::encodeName(path + "-wal").constData(), 0600) == 0);
            QVERIFY(failedWith(db.open(fn)));
            QFile::remove(path + "-wal");
        } else if (kind == "busy") {
            const QString fn = QFileInfo(makeProject(1)).fileName();
            // A child process holds the project open until this one has tried.
            int toChild[2];
            QVERIFY(::pipe(toChild) == 0);
            int fromChild[2];
            QVERIFY(::pipe(fromChild) == 0);
            const pid_t pid = ::fork();
            if (pid == 0) {
                OcrProjectDb holder;
                const char ok = holder.open(fn).ok() ? 'y' : 'n';
                (void)!::write(fromChild[1], &ok, 1);
                char done = 0;
                (void)!::read(toChild[0], &done, 1);
                ::_exit(0);
            }
            char opened = 0;
            QCOMPARE(::read(fromChild[0], &opened, 1), ssize_t(1));
            QCOMPARE(opened, 'y');
            OcrProjectDb::setBusyWait(300);
            const bool failed = failedWith(db.open(fn));
            OcrProjectDb::setBusyWait(0);
            (void)!::write(toChild[1], "x", 1);
            ::waitpid(pid, nullptr, 0);
            for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
                ::close(fd);
            QVERIFY(failed);
        }
        const QString said = platform::qText(error);
        QVERIFY(!said.isEmpty());
        QVERIFY2(said.contains(messagePart), qPrintable(said));
        QCOMPARE(int(error.code), cause);
        const QString advice = projectAdvice(error);
        QVERIFY2(advicePart.isEmpty() ? advice.isEmpty() : advice.contains(advicePart),
                 qPrintable(advice));
    }

    // One bit flipped in each database page of a ten-page project, and the file cut short: the
    // project either reads whole, or readData fails with a message naming what is lost. Never
    // a success with pages missing.
    void damagedFiles()
    {
        const QString path = makeProject(10);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        int pageSize = 0;
        {
            Sqlite3DB db;
            db.openThrow(path, key(), 2);
            Sqlite3Cursor c = db.queryThrow("PRAGMA page_size");
            QVERIFY(c.moveNext());
            pageSize = c.getInt(0);
        }
        QVERIFY(pageSize >= 512);
        QVERIFY(good.size() % pageSize == 0);
        const int dbPages = good.size() / pageSize;
        QVERIFY(dbPages >= 4);

        QList<QByteArray> variants;
        QStringList names;
        for (int p = 0; p < dbPages; ++p) {
            QByteArray bad = good;
            bad[p * pageSize + pageSize / 2] = char(bad[p * pageSize + pageSize / 2] ^ 0x10);
            variants << bad;
            names << QString("bit flip in page %1").arg(p + 1);
        }
        variants << good.left(good.size() - pageSize) << good.left(good.size() / 2);
        names << "last page cut off"
              << "half the file";

        int whole = 0, reported = 0, refused = 0;
        for (int v = 0; v < variants.size(); ++v) {
            QFile::remove(path + "-wal");
            QFile::remove(path + "-shm");
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(variants[v]);
            f.close();
            OcrProjectDb db;
            if (const platform::Result<void> opened = db.open(QFileInfo(path).fileName());
                !opened) {
                QVERIFY2(!opened.error().text.empty(), qPrintable(names[v]));
                ++refused;
                continue;
            }
            const platform::Result<OcrProjectData> read = db.readData();
            QVERIFY(read.ok());
            const OcrProjectData &data = read.value();
            if (data.unreadable.isEmpty()) {
                QVERIFY2(data.pages.size() == 10, qPrintable(names[v]));
                for (const OcrStoredPage &pg : data.pages)
                    QVERIFY2(lines(pg).size() == 10, qPrintable(names[v]));
                ++whole;
            } else {
                QVERIFY2(data.damage.failed(), qPrintable(names[v]));
                QCOMPARE(data.damage.code, platform::ErrorCode::ProjectDamaged);
                ++reported;
            }
        }
        qInfo("%d damaged files: %d read whole, %d reported, %d refused at opening",
              int(variants.size()), whole, reported, refused);
        QVERIFY(reported + refused > 0);
    }
};

QTEST_GUILESS_MAIN(TestOcrProjectDb)
#include "tst_ocrprojectdb.moc"
