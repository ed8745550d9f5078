/*
 * Tests the project store behind OcrProjectDb: its tables and numbering, the manifest beside a
 * project file, the pruning of old projects, and loading of missing, damaged or foreign files. The
 * tests share the store that current() returns; init() closes it and deletes the projects folder,
 * so the next write or openCheck() starts a new file. Some checks go past the class and read the
 * tables over their own connection, or load the file into an OcrImgModel. The shutdown test has to
 * stay last, since the store cannot be used after it.
 */
#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "db/sqlite3_qt.h"
#include "model/OcrImgItem.h"
#include "model/OcrImgModel.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <utime.h>

namespace {

// Builds the record of a finished page or, with running set, of one still to be recognised; isSuc
// is the opposite of isRunning. The HTML contains the source, so records of different pages
// differ.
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

// Reads the field table over a second connection, so the result does not depend on OcrProjectDb's
// own reading. A row becomes number:text, such as "0:first", which lets one comparison cover
// numbering and content. iitem is the number that findItem() returns.
QStringList fieldTexts(const QString &path, int iitem)
{
    Sqlite3DB db;
    db.openThrow(path, OcrProjectDb::projectKey(), 2);
    Sqlite3Cursor c = db.queryThrow(Sqlite3Sql(
        QString("select ifield, val from ocritem_field where iitem=%1 order by ifield").arg(iitem)));
    QStringList out;
    while (c.moveNext())
        out << QString("%1:%2").arg(c.getInt(0)).arg(c.getText(1));
    return out;
}

// Leaves an empty file whose access and modification times lie secsAgo seconds back. The times are
// set after closing, so that writing the file cannot renew them.
void touch(const QString &path, qint64 secsAgo)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    const time_t t = time_t(QDateTime::currentSecsSinceEpoch() - secsAgo);
    struct utimbuf times {t, t};
    ::utime(QFile::encodeName(path).constData(), &times);
}

} // namespace

class TestOcrProjectDb : public QObject
{
    Q_OBJECT

    OcrProjectDb *db() { return OcrProjectDb::current(true); }
    QString root() const { return projectsRootDir().absolutePath(); }

private slots:
    void init()
    {
        // The store is closed before its folder is deleted, so that no test goes on with a file
        // that is already gone.
        OcrProjectDb::current(false)->close();
        QDir(root()).removeRecursively();
    }

    void schemaOfNewFile()
    {
        // The text is compared as a whole, so a change to a column, its type or the order of
        // columns shows up here.
        QCOMPARE(QString(OcrProjectDb::schemaSql()),
                 QString("create table ocrmodel(page_dewarp int,detect_tables int,field_cspan int,"
                         "field_width int,mainlang varchar,otherlangs varchar,create_time int);"
                         "create table ocritem(src varchar PRIMARY KEY NOT NULL,sort int,"
                         "org_src varchar,is_running int,is_suc int,err varchar,page_dewarp int,"
                         "detect_tables int,html varchar,mainlang varchar,otherlangs varchar,"
                         "ocrres blob);create table ocritem_field(iitem int NOT NULL,ifield int NOT "
                         "NULL,val varchar,conf int,primary key(iitem, ifield));"));
        QVERIFY(db()->openCheck());
        const QString path = db()->path();
        QVERIFY(QRegularExpression("/[0-9a-f]{32}\\.lxi2tpro$").match(path).hasMatch());
        QVERIFY(path.startsWith(root()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A plain SQLite file begins with this text. Its absence is taken as the sign that the
        // content is encrypted.
        QVERIFY(!f.read(16).startsWith("SQLite format 3"));
    }

    void savingKeepsRowidAndFields()
    {
        QVERIFY(db()->saveItemRecord(page("file:///a.png")));
        QVERIFY(db()->saveItemRecord(page("file:///b.png")));
        const int a = db()->findItem("file:///a.png");
        const int b = db()->findItem("file:///b.png");
        QVERIFY(a > 0 && b > a);
        QVERIFY(db()->saveItemField("file:///a.png", 0, {"first", 90}));
        QVERIFY(db()->saveItemField("file:///a.png", 1, {"second", 80}));
        OcrImgItemRecord again = page("file:///a.png");
        again.htmlResult = "changed";
        QVERIFY(db()->saveItemRecord(again));
        // Fields refer to their page by item number, so saving a known source again has to update
        // its row in place. A new number would leave both fields without their page.
        QCOMPARE(db()->findItem("file:///a.png"), a);
        QCOMPARE(fieldTexts(db()->path(), a), QStringList({"0:first", "1:second"}));
        QVERIFY(db()->saveItemRecord(page("file:///c.png")));
        QVERIFY(db()->findItem("file:///c.png") > b);
        // A field of an unknown source goes under item 0, where no page reads it.
        QVERIFY(db()->saveItemField("file:///nowhere.png", 0, {"orphan", 1}));
        QCOMPARE(fieldTexts(db()->path(), 0), QStringList({"0:orphan"}));
        QCOMPARE(db()->findItem("file:///nowhere.png"), 0);
    }

    // Field numbers stay without gaps: when field 1 of f0 to f3 goes, f2 moves from 2 to 1 and f3
    // from 3 to 2.
    void removeFieldRenumbers()
    {
        QVERIFY(db()->saveItemRecord(page("file:///p.png")));
        const int p = db()->findItem("file:///p.png");
        for (int i = 0; i < 4; ++i)
            QVERIFY(db()->saveItemField(p, i, {QString("f%1").arg(i), 100}));
        QVERIFY(db()->removeItemField("file:///p.png", 1));
        QCOMPARE(fieldTexts(db()->path(), p), QStringList({"0:f0", "1:f2", "2:f3"}));
    }

    // The schema declares no link between pages and fields, so removing a page has to delete its
    // fields explicitly. The number of the other page must not change, or its fields would be lost
    // to it.
    void removeItemTakesFields()
    {
        QVERIFY(db()->saveItemRecord(page("file:///1.png")));
        QVERIFY(db()->saveItemRecord(page("file:///2.png")));
        const int first = db()->findItem("file:///1.png");
        const int second = db()->findItem("file:///2.png");
        QVERIFY(db()->saveItemField(first, 0, {"x", 100}));
        QVERIFY(db()->removeItem("file:///1.png"));
        QCOMPARE(db()->findItem("file:///1.png"), 0);
        QCOMPARE(fieldTexts(db()->path(), first), QStringList());
        QCOMPARE(db()->findItem("file:///2.png"), second);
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
        // Texts with doubled plus signs do not survive the way back: "fra++deu+" gives "fra" and
        // "deu", which join to "fra+deu".
        if (!text.contains("++"))
            QCOMPARE(otherlangs2str(langs), text);
    }

    void manifestAndInfos()
    {
        OcrImgModel model;
        model.setCreateTime(QDateTime::fromSecsSinceEpoch(1700000000));
        QVERIFY(db()->saveModelInfo(&model));
        QVERIFY(db()->saveItemRecord(page("file:///dir/one.png")));
        QVERIFY(db()->saveItemRecord(page("file:///dir/two.png")));
        const QString path = db()->path();
        // The store is closed before the manifest is read and the projects are listed, so both are
        // checked in their final state.
        db()->close();
        QFile mf(path + ".manifest");
        QVERIFY(mf.open(QIODevice::ReadOnly));
        const QJsonObject obj = QJsonDocument::fromJson(mf.readAll()).object();
        QCOMPARE(obj.value("created").toVariant().toLongLong(), 1700000000LL);
        // The manifest names pages by file name without the folder, one per line, in the order
        // they were saved.
        QCOMPARE(obj.value("detail").toString(), QString("one.png\ntwo.png"));
        mf.close();

        const QList<OcrProjectInfo> infos = OcrProjectDb::projectInfos();
        QCOMPARE(infos.size(), 1);
        QCOMPARE(infos[0].fn, QFileInfo(path).fileName());
        // The expected date is formatted here as well, because its form depends on the system's
        // locale.
        QCOMPARE(infos[0].created, QLocale::system().toString(QDateTime::fromSecsSinceEpoch(1700000000),
                                                              QLocale::ShortFormat));
        QCOMPARE(infos[0].detail, QString("one.png\ntwo.png"));

        // Without "created" the creation time is the start of 1970; without a manifest it is
        // the modification time.
        QVERIFY(mf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mf.write("{\"detail\": \"x.png\"}");
        mf.close();
        QCOMPARE(OcrProjectDb::projectInfos()[0].created,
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
        for (int i = 0; i < stored; ++i) {
            // Older files have larger numbers.
            const QString base = QString("%1/%2.lxi2tpro").arg(root()).arg(i, 32, 10, QChar('0'));
            // File i is 1000 + 10 * i seconds old, from 1000 for file 0 to 1110 for file 11. The
            // steps of ten seconds keep the order clear even with coarse file times.
            touch(base, 1000 + i * 10);
            touch(base + "-wal", 1000 + i * 10);
            touch(base + "-shm", 1000 + i * 10);
            touch(base + ".manifest", 1000 + i * 10);
        }
        QVERIFY(db()->openCheck()); // creates the new project
        const QStringList left = QDir(root()).entryList({"*.lxi2tpro"}, QDir::Files);
        // The 1 is the project just created. Both rows end with ten files: 9 - 0 + 1 and 12 - 3 +
        // 1.
        QCOMPARE(left.size(), stored - deleted + 1);
        for (int i = 0; i < stored; ++i) {
            const QString base = QString("%1/%2.lxi2tpro").arg(root()).arg(i, 32, 10, QChar('0'));
            // With 12 stored and 3 deleted this holds for files 9 to 11, the oldest ones.
            const bool gone = i >= stored - deleted;
            // The -wal and -shm files that SQLite keeps beside a database go together with it,
            // while the manifest stays.
            QCOMPARE(!QFileInfo::exists(base), gone);
            QCOMPARE(!QFileInfo::exists(base + "-wal"), gone);
            QCOMPARE(!QFileInfo::exists(base + "-shm"), gone);
            QVERIFY(QFileInfo::exists(base + ".manifest"));
        }
    }

    void removeOpenProject()
    {
        QVERIFY(db()->saveItemRecord(page("file:///x.png")));
        const QString path = db()->path();
        const QString fn = QFileInfo(path).fileName();
        // The project is still open in the shared store at this point, and its files must go all
        // the same.
        OcrProjectDb::removeProject(fn);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!QFileInfo::exists(path + "-wal"));
        OcrProjectDb::removeProject("../" + fn); // never outside the projects folder
    }

    void wrongKeyLeavesFileAlone()
    {
        QDir().mkpath(root());
        const QString path = root() + "/0123456789abcdef0123456789abcdef.lxi2tpro";
        {
            // The block closes this database, made with a different key, before its bytes are read
            // for comparison.
            Sqlite3DB other;
            other.openThrow(path, QByteArray("another key entirely"), 6);
            other.executeThrow("create table t(a)");
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        OcrImgModel model;
        const QString err = model.loadProject(QFileInfo(path).fileName());
        QCOMPARE(err, QString("file is encrypted or is not a database"));
        // Closing comes before the second read, so that anything written on closing would show up
        // as a difference.
        OcrProjectDb::current(false)->close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    void loadingMissingFileCreatesEmptyProject()
    {
        OcrImgModel model;
        const QString fn = "fedcba9876543210fedcba9876543210.lxi2tpro";
        // A missing file is not an error here: the returned message is empty and the file is
        // created.
        QCOMPARE(model.loadProject(fn), QString());
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(QFileInfo::exists(root() + "/" + fn));
    }

    void damagedPageLoads()
    {
        OcrImgItemRecord bad = page("file:///damaged.png");
        // These bytes take the place of the stored results. The project must still load with its
        // page, and reading them may yield two results at most.
        bad.ocrres = QByteArray::fromHex("7fffffff00000002ffffffff00000001");
        QVERIFY(db()->saveItemRecord(bad));
        const QString fn = QFileInfo(db()->path()).fileName();
        OcrImgModel model;
        QCOMPARE(model.loadProject(fn), QString());
        QCOMPARE(model.rowCount(), 1);
        QVERIFY(model.item(0)->ocrResults().size() <= 2);
    }

    void shutdownRefusesToReopen()
    {
        // Last: the store stays shut for the rest of this process.
        QVERIFY(db()->openCheck());
        OcrProjectDb::shutdown();
        // Counted after the shutdown, so the comparison at the end shows whether the refused save
        // created a file.
        const int files = QDir(root()).entryList({"*.lxi2tpro"}, QDir::Files).size();
        QVERIFY(!OcrProjectDb::current(true)->saveItemRecord(page("file:///late.png")));
        QCOMPARE(OcrProjectDb::current(true)->lastError(), QString("invalid db."));
        QCOMPARE(QDir(root()).entryList({"*.lxi2tpro"}, QDir::Files).size(), files);
    }
};

// No test here draws anything, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestOcrProjectDb)
#include "tst_ocrprojectdb.moc"
