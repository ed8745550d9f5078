#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "db/sqlite3_qt.h"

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

OcrImgItemRecord page(const QString &src, bool running = false)
{
    OcrImgItemRecord r;
    r.src = src;
    r.orgSrc = src;
    r.isRunning = running;
    r.isSuc = !running;
    r.htmlResult = "<div>" + src + "</div>";
    r.mainlang = "eng";
    r.ocrres = QByteArray(4, '\0');
    return r;
}

QByteArray key()
{
    QByteArray k;
    OcrProjectDb::projectKey(&k, nullptr);
    return k;
}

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
    db.saveModelInfo(s);
    for (int i = 0; i < pages; ++i) {
        const QString src = QString("file:///scans/page%1.png").arg(i);
        OcrImgItemRecord r = page(src);
        r.htmlResult =
            QString("<div>%1</div>").arg(QString("text of page %1 ").repeated(40).arg(i));
        r.ocrres = QByteArray(600, char('a' + i));
        db.saveItemRecord(r);
        db.saveItemFields(src, {{QString("a%1").arg(i), 90}, {QString("b%1").arg(i), 50}});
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
            outcomes[size_t(k)].created = db.create();
            outcomes[size_t(k)].error = db.lastError();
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

} // namespace

class TestOcrProjectDb : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        qunsetenv("LEXIRO_PROJECT_KEY");
        QDir(root()).removeRecursively();
    }

    void schemaAndPrivateFiles()
    {
        QCOMPARE(
            QString(OcrProjectDb::schemaSql()),
            QString("create table ocrmodel(page_dewarp int,detect_tables int,field_cspan int,"
                    "field_width int,mainlang varchar,otherlangs varchar,create_time int);"
                    "create table ocritem(src varchar PRIMARY KEY NOT NULL,sort int,"
                    "org_src varchar,is_running int,is_suc int,err varchar,page_dewarp int,"
                    "detect_tables int,html varchar,mainlang varchar,otherlangs varchar,"
                    "ocrres blob);create table ocritem_field(iitem int NOT NULL,ifield int NOT "
                    "NULL,val varchar,conf int,primary key(iitem, ifield));"));
        OcrProjectDb db;
        QVERIFY(!db.isOpen());
        QVERIFY(db.create());
        QVERIFY(db.saveItemRecord(page("file:///a.png")));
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

    void savingKeepsRowidAndFields()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        QVERIFY(db.saveItemRecord(page("file:///a.png")));
        QVERIFY(db.saveItemRecord(page("file:///b.png")));
        const int a = db.findItem("file:///a.png");
        const int b = db.findItem("file:///b.png");
        QVERIFY(a > 0 && b > a);
        QVERIFY(db.saveItemField("file:///a.png", 0, {"first", 90}));
        QVERIFY(db.saveItemField("file:///a.png", 1, {"second", 80}));
        OcrImgItemRecord again = page("file:///a.png");
        again.htmlResult = "changed";
        QVERIFY(db.saveItemRecord(again));
        QCOMPARE(db.findItem("file:///a.png"), a);
        QCOMPARE(fieldTexts(db.path(), a), QStringList({"0:first", "1:second"}));
        QVERIFY(db.saveItemRecord(page("file:///c.png")));
        QVERIFY(db.findItem("file:///c.png") > b);
        // A field of a page that is not stored is refused, not filed where no page reads it.
        QVERIFY(!db.saveItemField("file:///nowhere.png", 0, {"orphan", 1}));
        QVERIFY(!db.lastError().isEmpty());
        QCOMPARE(fieldTexts(db.path(), 0), QStringList());
    }

    void fieldsReplacedAndRenumbered()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        QVERIFY(db.saveItemRecord(page("file:///p.png")));
        const int p = db.findItem("file:///p.png");
        QVERIFY(db.saveItemFields("file:///p.png",
                                  {{"f0", 100}, {"f1", 100}, {"f2", 100}, {"f3", 100}}));
        QVERIFY(db.removeItemField("file:///p.png", 1));
        QCOMPARE(fieldTexts(db.path(), p), QStringList({"0:f0", "1:f2", "2:f3"}));
        QVERIFY(db.saveItemFields("file:///p.png", {{"only", 70}}));
        QCOMPARE(fieldTexts(db.path(), p), QStringList({"0:only"}));
    }

    void runStateLeavesTextAlone()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        OcrImgItemRecord r = page("file:///s.png", true);
        r.htmlResult = "corrected";
        QVERIFY(db.saveItemRecord(r));
        QVERIFY(db.saveItemState("file:///s.png", false, false, "cannot read image"));
        OcrProjectData data;
        QVERIFY(db.readData(data));
        QCOMPARE(data.pages.size(), 1);
        QCOMPARE(data.pages[0].record.htmlResult, QString("corrected"));
        QCOMPARE(data.pages[0].record.isRunning, false);
        QCOMPARE(data.pages[0].record.errStr, QString("cannot read image"));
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
            OcrImgItemRecord failed = page("file:///gone.png");
            failed.isSuc = false;
            failed.errStr = "image file not found: /gone.png";
            failed.errCode = platform::ErrorCode::FileGone;
            QVERIFY(db.saveItemRecord(failed));
            QVERIFY(db.saveItemRecord(page("file:///fine.png")));
            QVERIFY(db.saveItemRecord(page("file:///tiny.png", true)));
            QVERIFY(db.saveItemState("file:///tiny.png", false, false, "image too small",
                                     platform::ErrorCode::ImageTooSmall));
            fn = db.fileName();
            db.close();
        }
        if (olderFile) {
            Sqlite3DB raw;
            raw.openThrow(root() + "/" + fn, key(), 2);
            // The page table as it was, without the column.
            raw.executeThrow(Sqlite3Sql(
                "create table ocritem_old as select src, sort, org_src, is_running, is_suc, "
                "err, page_dewarp, detect_tables, html, mainlang, otherlangs, ocrres, "
                "view_src, rec_width, rec_height from ocritem order by rowid"));
            raw.executeThrow(Sqlite3Sql("drop table ocritem"));
            raw.executeThrow(Sqlite3Sql("alter table ocritem_old rename to ocritem"));
            QVERIFY(!raw.tbInfo("ocritem").contains("err_code"));
        }
        OcrProjectDb db;
        QVERIFY2(db.open(fn), qPrintable(db.lastError()));
        OcrProjectData data;
        QVERIFY(db.readData(data));
        QCOMPARE(data.pages.size(), 3);
        const platform::ErrorCode unknown = platform::ErrorCode::Unknown;
        QCOMPARE(data.pages[0].record.errCode, olderFile ? unknown : platform::ErrorCode::FileGone);
        QCOMPARE(data.pages[0].record.errStr, QString("image file not found: /gone.png"));
        QCOMPARE(data.pages[1].record.errCode, platform::ErrorCode::None);
        QCOMPARE(data.pages[2].record.errCode,
                 olderFile ? unknown : platform::ErrorCode::ImageTooSmall);
    }

    void removeItemTakesFields()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        QVERIFY(db.saveItemRecord(page("file:///1.png")));
        QVERIFY(db.saveItemRecord(page("file:///2.png")));
        const int first = db.findItem("file:///1.png");
        const int second = db.findItem("file:///2.png");
        QVERIFY(db.saveItemField("file:///1.png", 0, {"x", 100}));
        QVERIFY(db.removeItem("file:///1.png"));
        QCOMPARE(db.findItem("file:///1.png"), 0);
        QCOMPARE(fieldTexts(db.path(), first), QStringList());
        QCOMPARE(db.findItem("file:///2.png"), second);
    }

    void otherlangsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantList>("langs");
        QTest::addRow("doubled_and_trailing_plus") << "fra++deu+" << QVariantList{"fra", "deu"};
        QTest::addRow("empty") << "" << QVariantList{};
        QTest::addRow("two") << "chi_sim+fra" << QVariantList{"chi_sim", "fra"};
    }

    void otherlangsText()
    {
        QFETCH(QString, text);
        QFETCH(QVariantList, langs);
        QCOMPARE(str2otherlangs(text), langs);
        if (!text.contains("++"))
            QCOMPARE(otherlangs2str(langs), text);
    }

    void settingsAndPagesReadBack()
    {
        QString fn;
        {
            OcrProjectDb db;
            QVERIFY(db.create());
            OcrModelSettings s;
            s.pageDewarp = true;
            s.detectTables = true;
            s.fieldCspan = 7;
            s.fieldWidth = 140;
            s.mainlang = "deu";
            s.otherlangs = {"fra", "eng"};
            s.createTime = QDateTime::fromSecsSinceEpoch(1700000123);
            QVERIFY(db.saveModelInfo(s));
            OcrImgItemRecord r = page("file:///dir/one.png", true);
            r.pageDewarp = true;
            r.otherlangs = {"ita"};
            r.ocrres = QByteArray::fromHex("00010203ff");
            QVERIFY(db.saveItemRecord(r));
            QVERIFY(db.saveItemRecord(page("file:///dir/two.png")));
            QVERIFY(db.saveItemFields("file:///dir/two.png", {{"x", 40}, {"y", 100}}));
            fn = db.fileName();
        }
        OcrProjectDb db;
        QVERIFY(db.open(fn));
        OcrProjectData data;
        QVERIFY2(db.readData(data), qPrintable(db.lastError()));
        QVERIFY(data.hasSettings);
        QCOMPARE(data.settings.pageDewarp, true);
        QCOMPARE(data.settings.detectTables, true);
        QCOMPARE(data.settings.fieldCspan, 7);
        QCOMPARE(data.settings.fieldWidth, 140);
        QCOMPARE(data.settings.mainlang, QString("deu"));
        QCOMPARE(data.settings.otherlangs, QVariantList({"fra", "eng"}));
        QCOMPARE(data.settings.createTime.toSecsSinceEpoch(), 1700000123LL);
        QCOMPARE(data.pages.size(), 2);
        const OcrImgItemRecord &one = data.pages[0].record;
        QCOMPARE(one.src, QString("file:///dir/one.png"));
        QCOMPARE(one.isRunning, true);
        QCOMPARE(one.pageDewarp, true);
        QCOMPARE(one.otherlangs, QVariantList({"ita"}));
        QCOMPARE(one.ocrres, QByteArray::fromHex("00010203ff"));
        QCOMPARE(data.pages[1].fields, QList<OcrImgItemField>({{"x", 40}, {"y", 100}}));
    }

    void manifestAndInfos()
    {
        const QString path = makeProject(0);
        {
            OcrProjectDb db;
            QVERIFY(db.open(QFileInfo(path).fileName()));
            QVERIFY(db.saveItemRecord(page("file:///dir/one.png")));
            QVERIFY(db.saveItemRecord(page("file:///dir/two.png")));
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
        OcrProjectDb::removeProject("../" + fn); // never outside the projects folder
        QVERIFY(QFileInfo::exists(path));
        OcrProjectDb::removeProject(fn);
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
        QString why;
        const bool removed = OcrProjectDb::removeProject(fn, &why);
        if (!locked.isEmpty())
            ::chmod(QFile::encodeName(locked).constData(), 0700);
        QVERIFY(!removed);
        QVERIFY2(why.contains(named), qPrintable(why));
        QVERIFY2(why.contains(fn), qPrintable(why));
        QCOMPARE(!QFileInfo::exists(path), projectGone);
        if (!projectGone) {
            // Nothing of it was touched: it still opens with its page.
            OcrProjectDb db;
            QVERIFY2(db.open(fn), qPrintable(db.lastError()));
            OcrProjectData data;
            QVERIFY(db.readData(data));
            QCOMPARE(data.pages.size(), 1);
        }
        QDir(path + ".manifest").removeRecursively();
        QDir(pages).removeRecursively();
        OcrProjectDb::removeProject(fn);
    }

    // A file written before the later columns existed opens, gains them, and reads back with
    // them empty; the batch setting they hold defaults to on.
    void earlierFileFormatReads()
    {
        QDir().mkpath(root());
        const QString fn = "00112233445566778899aabbccddeeff.lxi2tpro";
        {
            Sqlite3DB old;
            old.openThrow(root() + "/" + fn, key(), 6);
            QString err;
            QCOMPARE(old.exec(QString::fromLatin1(OcrProjectDb::schemaSql()), err), 0);
            old.executeThrow(
                "insert into ocrmodel(page_dewarp,detect_tables,field_cspan,field_width,"
                "mainlang,otherlangs,create_time) values(0,0,3,100,'eng','',1700000000)");
            old.executeThrow(
                "insert into ocritem(src,org_src,is_running,is_suc,err,page_dewarp,"
                "detect_tables,html,mainlang,otherlangs,ocrres) values('file:///old.png',"
                "'file:///old.png',0,1,'',0,0,'<div>old</div>','eng','',x'00000000')");
        }
        OcrProjectDb db;
        QVERIFY2(db.open(fn), qPrintable(db.lastError()));
        OcrProjectData data;
        QVERIFY2(db.readData(data), qPrintable(db.lastError()));
        QCOMPARE(data.pages.size(), 1);
        QCOMPARE(data.pages[0].record.htmlResult, QString("<div>old</div>"));
        QCOMPARE(data.pages[0].record.viewSrc, QString());
        QCOMPARE(data.pages[0].record.recWidth, 0);
        QCOMPARE(data.settings.rotateUpright, true);
        OcrImgItemRecord r = data.pages[0].record;
        r.viewSrc = "file:///upright.jpg";
        r.recWidth = 1200;
        r.recHeight = 900;
        QVERIFY(db.saveItemRecord(r));
        QVERIFY(db.readData(data));
        QCOMPARE(data.pages[0].record.viewSrc, QString("file:///upright.jpg"));
        QCOMPARE(data.pages[0].record.recHeight, 900);
    }

    void loadingMissingFileCreatesEmptyProject()
    {
        OcrProjectDb db;
        const QString fn = "fedcba9876543210fedcba9876543210.lxi2tpro";
        QVERIFY(db.open(fn));
        OcrProjectData data;
        QVERIFY(db.readData(data));
        QCOMPARE(data.pages.size(), 0);
        QVERIFY(QFileInfo::exists(root() + "/" + fn));
    }

    // A manifest that cannot be written whole (the disk full, here a file-size limit that
    // makes every write past it fail as a full disk does) leaves the last whole one in place,
    // never a short or empty file.
    void manifestKeptWholeWhenWriteFails()
    {
        OcrProjectDb db;
        QVERIFY(db.create());
        OcrImgItemRecord r = page("file:///scans/first.png");
        QVERIFY(db.saveItemRecord(r));
        db.saveManifest();
        const QString manifest = db.path() + ".manifest";
        QFile before(manifest);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray whole = before.readAll();
        before.close();
        QVERIFY(QJsonDocument::fromJson(whole).object().value("detail").toString() == "first.png");

        QVERIFY(db.saveItemRecord(page("file:///scans/second.png")));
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
        OcrProjectDb::removeProject(fn);
    }

    // Every way the store can fail ends in false and a message, and nothing claimed saved.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messagePart");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("advicePart"); // empty: no advice, lastError() says it all
        using C = OcrProjectDb::Cause;
        const QString folderAdvice = "cannot be written";
        QTest::addRow("projects_folder_is_a_file")
            << "folder_file"
            << "projects folder" << int(C::NotWritable) << folderAdvice;
        QTest::addRow("read_only_folder")
            << "read_only"
            << "cannot be created" << int(C::NotWritable) << folderAdvice;
        QTest::addRow("file_system_full") << "full"
                                          << "" << int(C::Other) << "disk is not full";
        // Key problems were told as a full disk.
        QTest::addRow("malformed_key")
            << "malformed_key"
            << "LEXIRO_PROJECT_KEY" << int(C::BadKeySetting) << QString();
        QTest::addRow("wrong_key") << "wrong_key"
                                   << "cannot be opened" << int(C::WrongKey) << "another key";
        QTest::addRow("not_a_project") << "garbage"
                                       << "cannot be opened" << int(C::WrongKey) << "another key";
        // SQLite would wait for ever on a named pipe in place of the journal.
        QTest::addRow("journal_is_a_named_pipe") << "fifo_wal"
                                                 << "named pipe" << int(C::NotAFile) << QString();
        // Open in another process: said to be busy, after the wait allowed.
        QTest::addRow("open_in_another_process") << "busy"
                                                 << "busy" << int(C::Busy) << "busy";
    }

    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, messagePart);
        QFETCH(int, cause);
        QFETCH(QString, advicePart);
        OcrProjectDb db;
        if (kind == "folder_file") {
            QDir().mkpath(QFileInfo(root()).absolutePath());
            QFile f(root());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QVERIFY(!db.create());
            QFile::remove(root());
        } else if (kind == "read_only") {
            if (::geteuid() == 0)
                QSKIP("file permissions do not bind the superuser");
            QDir().mkpath(root());
            ::chmod(QFile::encodeName(root()).constData(), 0500);
            const bool created = db.create();
            ::chmod(QFile::encodeName(root()).constData(), 0700);
            QVERIFY(!created);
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
            OcrImgItemRecord big = page("file:///big.png");
            big.ocrres = QByteArray(1 << 20, 'x');
            const bool saved = db.saveItemRecord(big);
            ::setrlimit(RLIMIT_FSIZE, &old);
            QVERIFY(!saved);
            QCOMPARE(db.findItem("file:///big.png"), 0);
        } else if (kind == "malformed_key") {
            qputenv("LEXIRO_PROJECT_KEY", "not base64 at all!");
            QVERIFY(!OcrProjectDb::projectKey(nullptr, nullptr));
            QVERIFY(!db.create());
            QVERIFY(!db.open("0123456789abcdef0123456789abcdef.lxi2tpro"));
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
            QVERIFY(!db.open(QFileInfo(path).fileName()));
            QVERIFY(!db.isOpen());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
        } else if (kind == "fifo_wal") {
            const QString fn = QFileInfo(makeProject(1)).fileName();
            const QString path = root() + "/" + fn;
            QFile::remove(path + "-wal");
            QVERIFY(::mkfifo(QFile::encodeName(path + "-wal").constData(), 0600) == 0);
            QVERIFY(!db.open(fn));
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
                const char ok = holder.open(fn) ? 'y' : 'n';
                (void)!::write(fromChild[1], &ok, 1);
                char done = 0;
                (void)!::read(toChild[0], &done, 1);
                ::_exit(0);
            }
            char opened = 0;
            QCOMPARE(::read(fromChild[0], &opened, 1), ssize_t(1));
            QCOMPARE(opened, 'y');
            OcrProjectDb::setBusyWait(300);
            const bool ok = db.open(fn);
            OcrProjectDb::setBusyWait(0);
            (void)!::write(toChild[1], "x", 1);
            ::waitpid(pid, nullptr, 0);
            for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]})
                ::close(fd);
            QVERIFY(!ok);
            QVERIFY(db.lastOpenBusy());
        }
        QVERIFY(!db.lastError().isEmpty());
        QVERIFY2(db.lastError().contains(messagePart), qPrintable(db.lastError()));
        QCOMPARE(int(db.lastErrorCause()), cause);
        const QString advice = db.lastErrorAdvice();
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
            if (!db.open(QFileInfo(path).fileName())) {
                QVERIFY2(!db.lastError().isEmpty(), qPrintable(names[v]));
                ++refused;
                continue;
            }
            OcrProjectData data;
            QStringList unreadable;
            const bool ok = db.readData(data, &unreadable);
            if (ok) {
                QVERIFY2(data.pages.size() == 10, qPrintable(names[v]));
                for (const OcrStoredPage &pg : data.pages)
                    QVERIFY2(pg.fields.size() == 2, qPrintable(names[v]));
                ++whole;
            } else {
                QVERIFY2(!db.lastError().isEmpty(), qPrintable(names[v]));
                QVERIFY2(!unreadable.isEmpty() || data.pages.size() < 10, qPrintable(names[v]));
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
