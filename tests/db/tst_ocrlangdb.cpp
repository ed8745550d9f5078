/*
 * Tests the language catalogue, the installed data files beside it, and the list model built on
 * both. Most tests make a short-lived OcrLangDb, so what they see must come from the files on disk
 * or from state shared within the process. init() empties the data folder first, and install()
 * then fakes a language by creating its file, which is enough to move it to the front of the list.
 * The damage test overwrites the process's working copy of the catalogue and has to put it back,
 * as other tests read the same copy.
 */
#include "db/OcrLangDb.h"
#include "model/OcrLangsModel.h"
#include "platform/private_temp.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QtConcurrent>

#include <QtTest>

#include <unistd.h>

class TestOcrLangDb : public QObject
{
    Q_OBJECT

    static const QStringList &storedOrder()
    {
        // The order is not alphabetical, so it must be kept as it is. Each piece but the last ends
        // in a space; without it two codes would fuse into one.
        static const QStringList codes = QString("afr sqi amh ara hye asm aze aze_cyrl eus bel ben "
                                                 "bos bre bul mya cat ceb chr chi_sim "
                                                 "chi_sim_vert chi_tra chi_tra_vert cos hat hrv "
                                                 "ces dan div nld dzo eng enm epo est fao "
                                                 "fil fin fra frm fry gla glg kat kat_old deu frk "
                                                 "grc ell guj heb hin hun isl ind iku "
                                                 "gle ita ita_old jpn jpn_vert jav kan kaz khm kir "
                                                 "kor kor_vert kmr lao lat lav lit ltz "
                                                 "mkd msa mal mlt mri mar mon nep nor oci ori pan "
                                                 "fas pol por pus que ron rus san srp "
                                                 "srp_latn snd sin slk slv spa spa_old sun swa swe "
                                                 "syr tgk tam tat tel tha bod tir ton "
                                                 "tur uig ukr urd uzb uzb_cyrl vie cym yid yor")
                                             .split(' ');
        return codes;
    }

    // The tests look only at whether the file exists, so any content will do. A failing QVERIFY
    // returns from this helper alone, and the calling test carries on.
    static void install(const QString &code)
    {
        QFile f(OcrLangDb().langFilePath(code));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
    }

private slots:
    // Qt Test runs this before each test function and each data row, so a language installed by
    // one test cannot change the order another expects.
    void init()
    {
        // The test's private HOME starts with nothing installed.
        for (const QString &f : OcrLangDb::tdataDir().entryList(QDir::Files))
            QFile::remove(OcrLangDb::tdataDir().absoluteFilePath(f));
    }

    void allLanguagesInStoredOrder()
    {
        // An empty keyword selects the whole catalogue.
        const QStringList all = OcrLangDb().langs(QString()).value();
        QCOMPARE(all.size(), 123);
        QCOMPARE(all, storedOrder());
    }

    void installedFirst()
    {
        install("fra");
        install("deu");
        // "fra" precedes "deu" in the stored order too, so the result shows that installed
        // languages keep that order among themselves rather than being sorted by code. The count
        // stays 123: they are moved, not repeated.
        const QStringList all = OcrLangDb().langs(QString()).value();
        QCOMPARE(all.size(), 123);
        QCOMPARE(all.mid(0, 3), QStringList({"fra", "deu", "afr"}));
    }

    void search_data()
    {
        QTest::addColumn<QString>("kw");
        QTest::addColumn<QStringList>("codes");
        const QStringList chinese{"chi_sim", "chi_sim_vert", "chi_tra", "chi_tra_vert"};
        QTest::addRow("english_part") << "chin" << chinese;
        QTest::addRow("native_name") << QString::fromUtf8("中文") << chinese;
        // "frk" is found as well because its native name is also "Deutsch", as names_data() shows.
        QTest::addRow("case_insensitive_native") << "deutsch" << QStringList{"deu", "frk"};
        // As in SQL's LIKE, "_" stands for any one character and "%" for any run of them, so
        // "Chin_se" finds "Chinese".
        QTest::addRow("underscore_wildcard") << "Chin_se" << chinese;
        QTest::addRow("percent_wildcard")
            << "Chi%vertical" << QStringList{"chi_sim_vert", "chi_tra_vert"};
        // An apostrophe would end an SQL string literal if pasted into the statement; here it has
        // to count as plain text that matches nothing.
        QTest::addRow("quote_is_text") << "O'Brien" << QStringList{};
        QTest::addRow("nothing") << "zzzz" << QStringList{};
    }

    void search()
    {
        QFETCH(QString, kw);
        QFETCH(QStringList, codes);
        QCOMPARE(OcrLangDb().langs(kw).value(), codes);
    }

    void names_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("eng");
        QTest::addColumn<QString>("native");
        QTest::addRow("english") << "eng"
                                 << "English"
                                 << "English";
        QTest::addRow("chinese") << "chi_sim"
                                 << "Chinese (simplified)" << QString::fromUtf8("中文");
        QTest::addRow("fraktur") << "frk"
                                 << "German (Fraktur)"
                                 << "Deutsch";
        // Here the native name expected is the English one.
        QTest::addRow("middle_english") << "enm"
                                        << "English, Middle (1100-1500)"
                                        << "English, Middle (1100-1500)";
        // An unknown code gives empty names. QString compares null and empty as equal, so either
        // passes.
        QTest::addRow("unknown") << "xyz" << QString() << QString();
    }

    void names()
    {
        QFETCH(QString, key);
        QFETCH(QString, eng);
        QFETCH(QString, native);
        OcrLangDb db;
        QCOMPARE(db.engName(key), eng);
        QCOMPARE(db.nativeName(key), native);
    }

    void dataFilePaths()
    {
        OcrLangDb db;
        const QString tdata =
            QDir::homePath() + "/Library/Application Support/lexiro_img2text_mac/tdata";
        QCOMPARE(db.tdataPath(), tdata);
        // The path is formed from the code alone: "xyz" is not in the catalogue.
        QCOMPARE(db.langFilePath("xyz"), tdata + "/xyz.traineddata");
        QVERIFY(!db.isLangExists("xyz"));
        // The same `db` object must notice the new file, so the answer may not be remembered from
        // the check before.
        install("xyz");
        QVERIFY(db.isLangExists("xyz"));
    }

    void catalogueCopyIsPrivate()
    {
        // Called only for its side effect: after a search the working copy must exist.
        static_cast<void>(OcrLangDb().langs(QString()));
        // In this process's own working folder, inside the private one: processes starting
        // together never remove or rewrite each other's copy.
        const QString copy = platform::processWorkDir() + "/ocrlangfile.db";
        QVERIFY(copy.startsWith(QDir::tempPath() + QString("/lexiro-%1/").arg(::geteuid())));
        QVERIFY(copy.contains(QString::number(QCoreApplication::applicationPid())));
        QVERIFY(QFileInfo::exists(copy));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
        // Masks out the owner's bits: 0600 gives 0 and passes, 0640 leaves ReadGroup and fails.
        QCOMPARE(int(QFileInfo(copy).permissions() & others), 0);
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/f54e09bd19fe22c8a93ac130825c4fab"));
    }

    // A catalogue that cannot be read says so: to the caller of a search, to the dialog's
    // model (which shows it instead of an empty list) and through catalogueProblem(); once it
    // can be read again, the problem is gone.
    void brokenCatalogueSaid_data()
    {
        QTest::addColumn<int>("from");   // first byte overwritten
        QTest::addColumn<int>("length"); // bytes overwritten; 0: to the end
        QTest::addRow("header_overwritten") << 0 << 100;
        QTest::addRow("whole_copy_overwritten") << 0 << 0;
    }

    void brokenCatalogueSaid()
    {
        QFETCH(int, from);
        QFETCH(int, length);
        OcrLangsModel model;
        // Checks the model's signals and indexes through every change below, and reports a breach
        // as a test failure.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 123);
        QCOMPARE(model.problem(), QString());
        // The process's copy damaged under the open connection (the same file, rewritten in
        // place), as a disk fault or a careless clean-up would leave it.
        QFile copy(platform::processWorkDir() + "/ocrlangfile.db");
        QVERIFY(copy.open(QIODevice::ReadWrite));
        const QByteArray good = copy.readAll();
        // Makes sure the 100 bytes of the header row lie well inside the file.
        QVERIFY(good.size() > 1000);
        QByteArray bad = good;
        // For from 0 and length 100 the end is 100; for length 0 it is the file size.
        const int end = length == 0 ? bad.size() : from + length;
        for (int i = from; i < end; ++i)
            bad[i] = char(0x5A ^ (i * 31));
        // The seek is needed because reading and writing leave the position at the end. Both
        // versions have the same length, so nothing has to be truncated, and flush() hands Qt's
        // buffer to the system so that other readers of the file see the bytes.
        auto rewrite = [&copy](const QByteArray &bytes) {
            return copy.seek(0) && copy.write(bytes) == bytes.size() && copy.flush();
        };
        QVERIFY(rewrite(bad));

        const platform::Result<QStringList> unread = OcrLangDb().langs("an");
        QVERIFY(!unread);
        const QString problem = QString::fromStdString(unread.error().text);
        QVERIFY2(problem.contains("language catalogue cannot be read"), qPrintable(problem));
        // catalogueProblem() is static, so the message outlives the temporary object whose search
        // failed.
        QCOMPARE(OcrLangDb::catalogueProblem(), problem);
        // Created after the failed search above, so the signal counted next comes from the model's
        // own search.
        QSignalSpy changed(&model, &OcrLangsModel::problemChanged);
        model.searchData(QString());
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(model.problem(), problem);

        // The model recovers through a new search on the same object, without being rebuilt. That
        // is the second problemChanged.
        QVERIFY(rewrite(good));
        model.searchData(QString());
        QCOMPARE(model.rowCount(), 123);
        QCOMPARE(model.problem(), QString());
        QCOMPARE(changed.count(), 2);
        QCOMPARE(OcrLangDb::catalogueProblem(), QString());
        QVERIFY(!OcrLangDb().langs("an").value().isEmpty());
    }

    void fromSeveralThreads()
    {
        // Each call makes its own OcrLangDb in the thread it runs in. A failed search counts as an
        // empty list, so it shows up as a wrong sum.
        auto search = [] {
            return OcrLangDb().langs("an").valueOr(QStringList()).size() +
                   OcrLangDb().engName("fra").size();
        };
        QList<QFuture<int>> runs;
        for (int i = 0; i < 8; ++i)
            runs << QtConcurrent::run(search);
        const int expected = search();
        // Rules out a pass in which every run found nothing and all sums were equally 0.
        QVERIFY(expected > 6);
        // result() waits for the run to finish, so no separate join is needed.
        for (QFuture<int> &f : runs)
            QCOMPARE(f.result(), expected);
    }

    void model()
    {
        // Has to come before the model is made, which already holds its full list on construction.
        install("fra");
        OcrLangsModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 123);
        // Role numbers are part of what is tested: Qt::UserRole is 256, so these are UserRole + 1
        // and + 4.
        QCOMPARE(model.roleNames().value(257), QByteArray("row"));
        QCOMPARE(model.roleNames().value(260), QByteArray("key"));
        QCOMPARE(model.data(model.index(0, 0), 260).toString(), QString("fra"));
        QCOMPARE(model.data(model.index(5, 0), 257).toInt(), 5);
        QVERIFY(!model.data(model.index(0, 0), 258).isValid());
        // The last row is 122, so row 123 is one past the end and must give an invalid value.
        QVERIFY(!model.data(model.index(123, 0), 260).isValid());

        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Going from 123 rows to 4 must be announced as one removal, one insertion and one data
        // change, not row by row. Argument 2 of rowsInserted is the last row, so 3 means rows 0 to
        // 3.
        model.searchData("chin");
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 3);
        QCOMPARE(changed.count(), 1);

        model.searchData("zzzz");
        QCOMPARE(model.rowCount(), 0);
        model.refreshData(0, 0); // nothing to refresh, nothing announced
        QCOMPARE(changed.count(), 1);

        model.searchData(QString());
        // Drops whatever the full search announced, so that the count below belongs to
        // refreshData() alone.
        changed.clear();
        model.refreshData(2, 2);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    }
};

// Runs the slots under a QCoreApplication, with no display needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOcrLangDb)
#include "tst_ocrlangdb.moc"
