/*
 * Tests two list models against real project files: one edits the recognised fields of a single
 * page, the other lists the stored projects and deletes them. The field test builds a page in an
 * OcrImgModel, edits it through ListModeEditFieldsModel and compares the model's rows with what
 * the project database then holds. The project tests write databases into the projects folder
 * first and construct RecentProjectsModel afterwards, then check order, roles and removal against
 * the files on disk. The tests share that one folder, which is emptied before each of them.
 */
#include "app/pathutil.h"
#include "db/OcrProjectDb.h"
#include "db/sqlite3_qt.h"
#include "model/ListModeEditFieldsModel.h"
#include "model/OcrImgModel.h"
#include "model/RecentProjectsModel.h"
#include "tests/common/docgen.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads a page's fields back from the project file as "index:text:confidence", for example
// "0:Alpha:100", ordered by index. A second connection runs the query, so the result shows what
// was saved and not what the model holds in memory. If the project cannot be opened, the reason
// comes back as the only entry, so that a failing comparison prints it.
QStringList storedFields(const OcrImgModel &model, const QString &src)
{
    OcrProjectDb db;
    if (!db.open(model.projectFile()))
        return {"cannot open " + model.projectFile()};
    Sqlite3DB conn;
    conn.openThrow(db.path(), OcrProjectDb::projectKey().value(), 2);
    Sqlite3Sql sql("select ifield, val, conf from ocritem_field where iitem=? order by ifield");
    sql.addInt64Param(db.findPage(src).valueOr(0));
    Sqlite3Cursor c = conn.queryThrow(sql);
    QStringList out;
    while (c.moveNext())
        out << QString("%1:%2:%3").arg(c.getInt(0)).arg(c.getText(1)).arg(c.getInt(2));
    return out;
}

} // namespace

class TestListModeAndRecent : public QObject
{
    Q_OBJECT

    OcrImgItem *makePage(OcrImgModel &model)
    {
        ImgUrlInputItem in;
        in.src = "file:///pages/p.png";
        in.orgSrc = in.src;
        in.hasErr = true; // no run: the page is read by hand
        in.errStr = "x";
        // The model must be empty before this call, since the new page is fetched as item 0.
        model.addItems({in});
        OcrImgItem *item = model.item(0);
        item->setState(doc::PageState::Done);
        // A trailing "!" marks a word of low confidence and is not part of its text: "gamma!" is
        // stored as gamma with 60, plain "beta" with 95.
        item->setDocument(docgen::document({"alpha!", "beta", "gamma!"}));
        if (!model.savePage(item))
            return nullptr;
        return item;
    }

private slots:
    // QtTest calls this before each test function and each data row, so the row counts below cover
    // only projects the test itself made.
    void init() { QDir(projectsRootDir().absolutePath()).removeRecursively(); }

    void editFields()
    {
        OcrImgModel pages;
        OcrImgItem *item = makePage(pages);
        QVERIFY(item);
        ListModeEditFieldsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);
        QSignalSpy itemSpy(&model, &ListModeEditFieldsModel::itemChanged);
        model.setItem(item);
        // Setting the same item again must not emit itemChanged, hence one signal for two calls.
        model.setItem(item);
        QCOMPARE(itemSpy.count(), 1);
        QCOMPARE(model.rowCount(), 3);

        // Attached only now, so that the count below covers the one saveField call and not the
        // building of the page.
        QSignalSpy rows(&pages, &OcrImgModel::dataChanged);
        model.saveField(0, "Alpha");
        // Text entered by hand gets confidence 100, whatever the recogniser had given the word.
        QCOMPARE(model.data(model.index(0, 0), 259).toInt(), 100);
        QCOMPARE(model.data(model.index(0, 0), 258).toString(), QString("Alpha"));
        QCOMPARE(storedFields(pages, item->src()),
                 QStringList({"0:Alpha:100", "1:beta:95", "2:gamma:60"}));
        // The page list is told at once, and files mode's text has it.
        QCOMPARE(rows.count(), 1);
        QCOMPARE(pages.getField(0, 0).value<OcrImgItemField>().text, QString("Alpha"));
        QVERIFY(item->htmlResult().startsWith("<div>Alpha<br/>"));

        model.saveField(5, "nothing"); // out of range: nothing changes
        model.saveField(-1, "nothing");
        QCOMPARE(storedFields(pages, item->src()).size(), 3);

        // An empty field holds no word: it is part of the page once it has a text.
        model.addField(QString());
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(storedFields(pages, item->src()).size(), 3);
        model.saveField(3, "delta");
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(storedFields(pages, item->src()).last(), QString("3:delta:100"));
        QVERIFY(item->htmlResult().endsWith("delta</div>"));

        // Removing "beta" closes the gap: gamma moves from index 2 to 1 and delta from 3 to 2,
        // both in the model and in the stored rows.
        model.removeField(1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.data(model.index(1, 0), 257).toInt(), 1);
        QCOMPARE(model.data(model.index(1, 0), 258).toString(), QString("gamma"));
        QCOMPARE(storedFields(pages, item->src()),
                 QStringList({"0:Alpha:100", "1:gamma:60", "2:delta:100"}));
        // With three rows the last valid index is 2, so 3 is out of range and changes nothing.
        model.removeField(3);
        QCOMPARE(model.rowCount(), 3);
        QVERIFY(!model.data(model.index(0, 0), 260).isValid());
        // An empty field given up adds nothing.
        model.addField(QString());
        model.removeField(3);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(item->fieldCount(), 3);
    }

    void recentProjects()
    {
        {
            // init() has removed the folder, and the model must cope with that by staying empty.
            RecentProjectsModel none; // no projects folder
            QCOMPARE(none.rowCount(), 0);
        }
        QStringList created;
        for (int i = 0; i < 3; ++i) {
            OcrProjectDb db;
            QVERIFY(db.create());
            OcrStoredPage p;
            p.record.src = QString("file:///p%1.png").arg(i);
            QVERIFY(db.savePage(p));
            created << db.fileName();
            db.close();
            QTest::qWait(1100); // distinct modification times, newest listed first
        }
        RecentProjectsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 3);
        // Newest first: row 0 is the project created last, and its title is the file name of its
        // page's source.
        QCOMPARE(model.data(model.index(0, 0), 4).toString(), created[2]);
        QCOMPARE(model.data(model.index(0, 0), 3).toString(), QString("p2.png"));
        QVERIFY(!model.data(model.index(0, 0), 0).isValid());
        QVERIFY(!model.data(model.index(0, 0), 6).isValid());
        QCOMPARE(model.roleNames().value(5), QByteArray("sid"));

        model.remove(3); // index equal to the count: nothing
        QCOMPARE(model.rowCount(), 3);
        model.remove(0);
        QCOMPARE(model.rowCount(), 2);
        // The rows left are created[1] and created[0], renumbered from 0. Removing row 1 next
        // therefore deletes created[0] and keeps created[1].
        QCOMPARE(model.data(model.index(0, 0), 5).toInt(), 0);
        QCOMPARE(model.data(model.index(1, 0), 5).toInt(), 1);
        QVERIFY(!QFileInfo::exists(projectsRootDir().absoluteFilePath(created[2])));
        model.remove(1);
        QVERIFY(!QFileInfo::exists(projectsRootDir().absoluteFilePath(created[0])));
        QVERIFY(QFileInfo::exists(projectsRootDir().absoluteFilePath(created[1])));
    }

    // Removing a project that leaves files behind is not reported as done: the dialog gets
    // the reason, and keeps the row while the project is still there.
    void recentProjectRemovalFailureSaid_data()
    {
        QTest::addColumn<bool>("databaseStays");
        QTest::addRow("manifest_cannot_be_deleted_row_goes") << false;
        QTest::addRow("database_cannot_be_deleted_row_stays") << true;
    }

    void recentProjectRemovalFailureSaid()
    {
        QFETCH(bool, databaseStays);
        // The superuser could delete the file in spite of the folder's mode, so the expected
        // failure would not occur.
        if (databaseStays && ::geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        OcrProjectDb db;
        QVERIFY(db.create());
        OcrStoredPage p;
        p.record.src = "file:///kept.png";
        QVERIFY(db.savePage(p));
        const QString fn = db.fileName();
        db.close();
        const QString path = projectsRootDir().absoluteFilePath(fn);
        // A folder with something in it takes the manifest's place. It cannot be deleted as a
        // file, so the database goes while the manifest path stays.
        if (!databaseStays) {
            QFile::remove(path + ".manifest");
            QVERIFY(QDir().mkpath(path + ".manifest/inside"));
        }
        RecentProjectsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 1);
        const QByteArray root = QFile::encodeName(projectsRootDir().absolutePath());
        // Deleting a file needs write permission on its folder, so mode 0500 on the projects
        // folder keeps the database in place.
        if (databaseStays)
            QCOMPARE(::chmod(root.constData(), 0500), 0);
        // The mode is restored before any check on the result: a failed check returns at once and
        // would leave a folder that the next init() cannot empty.
        const QString why = model.remove(0);
        ::chmod(root.constData(), 0700);
        QVERIFY(!why.isEmpty());
        QVERIFY2(why.contains(fn), qPrintable(why));
        QCOMPARE(model.rowCount(), databaseStays ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path), databaseStays);
    }

    // A project is written through its journal ("-wal") and reaches its main file only at a
    // checkpoint: the list shows and orders it by its last write, journal included.
    void recentProjectWrittenThroughJournal()
    {
        QStringList names;
        for (int i = 0; i < 2; ++i) {
            OcrProjectDb db;
            QVERIFY(db.create());
            OcrStoredPage p;
            p.record.src = QString("file:///j%1.png").arg(i);
            QVERIFY(db.savePage(p));
            names << db.fileName();
            db.close();
        }
        const QDir root = projectsRootDir();
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        // Sets a file's modification time; the file has to be open for that. Gives false if either
        // step fails.
        auto setTime = [](const QString &path, const QDateTime &t) {
            QFile f(path);
            return f.open(QIODevice::ReadWrite) &&
                   f.setFileTime(t, QFileDevice::FileModificationTime);
        };
        // j0: main file older than j1's, but its journal was written after both.
        const QString journal = root.absoluteFilePath(names[0] + "-wal");
        {
            // Append mode creates the journal if closing the database left none, and keeps its
            // content otherwise.
            QFile wal(journal);
            QVERIFY(wal.open(QIODevice::WriteOnly | QIODevice::Append));
        }
        QVERIFY(setTime(root.absoluteFilePath(names[0]), base));
        QVERIFY(setTime(root.absoluteFilePath(names[1]), base.addSecs(600)));
        // By main files alone j1 (base + 600 s) would come before j0 (base). The journal's base +
        // 1200 s puts j0 first. The steps of ten minutes also stay visible in the short time
        // format, which may leave out seconds.
        QVERIFY(setTime(journal, base.addSecs(1200)));

        RecentProjectsModel model;
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.data(model.index(0, 0), RecentProjectsModel::FnRole).toString(), names[0]);
        const QLocale locale = QLocale::system();
        QCOMPARE(model.data(model.index(0, 0), RecentProjectsModel::ModifiedRole).toString(),
                 locale.toString(base.addSecs(1200), QLocale::ShortFormat));
        QCOMPARE(model.data(model.index(1, 0), RecentProjectsModel::ModifiedRole).toString(),
                 locale.toString(base.addSecs(600), QLocale::ShortFormat));
    }
};

// Runs on a QCoreApplication, so no display is needed; a test that needs a QGuiApplication cannot
// be added under this main.
QTEST_GUILESS_MAIN(TestListModeAndRecent)
#include "tst_listmode_recent.moc"
