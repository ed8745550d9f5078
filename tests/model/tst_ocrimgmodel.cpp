/*
 * Drives the page list model end to end: input items become list rows, are recognised on the
 * model's own thread pool, and are then checked in the items and in the project file, read back by
 * a second model or by the database class. The source pictures and the language data are prepared
 * once, while the projects folder and the saved language choice are cleared before each test and
 * each data row. Tests that need a queued page limit the pool to one thread before adding pages,
 * because adding starts the runs. Tests about list handling alone mark their inputs as failed at
 * intake, so nothing has to be recognised. Results are read only after the runs have ended and
 * their outcomes have reached this thread.
 */
#include "app/pathutil.h"
#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "model/OcrImgModel.h"
#include "model/OcrItemRun.h"
#include "platform/private_temp.h"
#include "tests/common/docgen.h"
#include "tests/common/pagegen.h"

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The picture is its own origin here. A page rendered from another file differs: undoRemove sets
// orgSrc to the PDF while src stays the rendered picture.
ImgUrlInputItem input(const QString &path, bool dewarp = false, bool tables = false)
{
    ImgUrlInputItem in;
    in.src = QUrl::fromLocalFile(path).toString();
    in.orgSrc = in.src;
    in.pageDewarp = dewarp;
    in.detectTables = tables;
    return in;
}

QStringList tempEntries()
{
    return QDir(platform::processWorkDir()).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

} // namespace

// The temporary folder is shared by all tests of the run and is not emptied between them.
// QFile::copy does not overwrite, so each test that copies pages uses its own name prefix (copy,
// queued, stop).
class TestOcrImgModel : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_page;  // a drawn page with a few words
    QString m_table; // a drawn page with a ruled table

    // Failed pages count as finished too, so this also passes for batches with errors. A failed
    // check returns only from this helper: the calling test goes on with its next line, and its
    // later messages may merely follow from a timeout here, which is four minutes.
    void waitDone(OcrImgModel &model)
    {
        QVERIFY(model.waitForRuns(240000));
        QCOMPARE(model.totalFinished(), model.total());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Done before the first model exists, since most tests recognise with the default language
        // eng. init leaves this data alone, and the damaged data test changes only fra.
        startup::installRequiredLangData(OcrLangDb::tdataDir());
        m_page = m_tmp.filePath("page.png");
        // The words matter: later tests look for "Quarterly" and "Revenue" in the recognised text.
        QVERIFY(pagegen::drawText({"Quarterly report", "Revenue grew"}, 14, 300, 1600, 700)
                    .image.save(m_page));
        QImage t(1400, 900, QImage::Format_RGB32);
        // A new QImage holds uninitialised pixels, so it is filled before anything is drawn.
        t.fill(Qt::white);
        {
            // The painter lives in its own block so that painting has ended before the image is
            // saved.
            QPainter p(&t);
            p.setPen(QPen(Qt::black, 3));
            // Three lines each way, at y 100, 400, 700 and x 100, 700, 1300, give two rows of two
            // boxes, each 600 by 300. Only the upper row gets text: North in the left box, South
            // in the right one.
            for (int y : {100, 400, 700})
                p.drawLine(100, y, 1300, y);
            for (int x : {100, 700, 1300})
                p.drawLine(x, 100, x, 700);
            QFont f("Liberation Sans");
            // A size in pixels keeps the text equally large whatever resolution the image or
            // platform reports.
            f.setPixelSize(50);
            p.setFont(f);
            p.drawText(QRect(100, 100, 600, 300), Qt::AlignCenter, "North");
            p.drawText(QRect(700, 100, 600, 300), Qt::AlignCenter, "South");
        }
        m_table = m_tmp.filePath("table.png");
        QVERIFY(t.save(m_table));
    }

    // Qt Test calls this before every test function and again for every data row, so no row sees
    // projects or a language choice left by the one before. Without a settings file a new model
    // starts with eng.
    void init()
    {
        QDir(projectsRootDir().absolutePath()).removeRecursively();
        QFile::remove(langSettingPath());
    }

    void poolSize_data()
    {
        QTest::addColumn<int>("cpus");
        QTest::addColumn<qint64>("memory");
        QTest::addColumn<int>("size");
        // One worker per core, one core left to the interface, one per 300 MiB of 60 % of the
        // memory.
        QTest::addRow("8_cpus_16_gib") << 8 << (qint64(16) << 30) << 7;
        // The cores decide: 2 less the one for the interface is 1, although the memory would allow
        // far more.
        QTest::addRow("2_cpus_24_gib") << 2 << (qint64(24) << 30) << 1;
        // The memory decides: 60 % of 1024 MiB is 614 MiB, which holds two shares of 300 MiB.
        QTest::addRow("16_cpus_1_gib") << 16 << (qint64(1) << 30) << 2;
        // 60 % of 8192 MiB is 4915 MiB, or 16 whole shares, well below the 63 workers the cores
        // would allow.
        QTest::addRow("64_cpus_8_gib_memory_bound") << 64 << (qint64(8) << 30) << 16;
        // A memory of 0 means unknown and sets no limit, so only the cores count: 4 less 1.
        QTest::addRow("memory_unknown") << 4 << qint64(0) << 3;
        // 1 less 1 would leave no worker at all; the size never drops below one.
        QTest::addRow("one_cpu") << 1 << (qint64(8) << 30) << 1;
    }

    void poolSize()
    {
        QFETCH(int, cpus);
        QFETCH(qint64, memory);
        QFETCH(int, size);
        QCOMPARE(OcrImgModel::poolSizeFor(cpus, memory), size);
    }

    void languageString_data()
    {
        QTest::addColumn<QString>("mainlang");
        QTest::addColumn<QVariantList>("others");
        QTest::addColumn<QString>("lang");
        // The engine needs at least one language, so an empty choice falls back to eng.
        QTest::addRow("nothing_gives_eng") << "" << QVariantList{} << "eng";
        QTest::addRow("main_first") << "deu" << QVariantList{"eng", "fra"} << "deu+eng+fra";
        // Without a main language the string must not begin with a plus sign.
        QTest::addRow("others_only") << "" << QVariantList{"fra"} << "fra";
    }

    void languageString()
    {
        QFETCH(QString, mainlang);
        QFETCH(QVariantList, others);
        QFETCH(QString, lang);
        QCOMPARE(OcrItemRun::langString(mainlang, others), lang);
    }

    void langSettingsRoundTrip()
    {
        {
            // Written by hand to pin the file layout: the main language, the number of others as a
            // 32-bit integer, then each name. The block closes the file, so its content is on disk
            // before the model reads it.
            QFile f(langSettingPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QDataStream out(&f);
            // The count says two but the second name is empty. Empty names are dropped on reading,
            // so the model shows deu alone.
            out << QString("eng") << qint32(2) << QString("deu") << QString("");
        }
        // Constructing the model is what reads the settings; there is no separate load call. The
        // second model below therefore has to be created after the save.
        OcrImgModel model;
        QCOMPARE(model.mainlang(), QString("eng"));
        QCOMPARE(model.otherlangs(), QVariantList{"deu"});
        model.setMainlang("fra");
        model.setOtherlangs({"chi_sim", "ita"});
        model.saveLangSettings();
        OcrImgModel again;
        QCOMPARE(again.mainlang(), QString("fra"));
        QCOMPARE(again.otherlangs(), QVariantList({"chi_sim", "ita"}));
    }

    // A choice of languages that cannot be saved is said, and the earlier saved choice stays.
    void langSettingsSaveFailureSaid_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addRow("settings_file_name_taken_by_a_folder") << "folder";
        QTest::addRow("settings_folder_read_only") << "read_only";
    }

    void langSettingsSaveFailureSaid()
    {
        QFETCH(QString, blocker);
        if (blocker == "read_only" && ::geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        const QString path = langSettingPath();
        // The path may hold a file or a folder. QFile::remove deals with the first and
        // removeRecursively with the second; each does nothing for the other kind.
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (blocker == "folder") {
            // The inner folder keeps the blocking folder from being empty, so it can neither be
            // opened as a file nor be replaced by renaming a file over it.
            QVERIFY(QDir().mkpath(path + "/inside"));
        } else {
            // An earlier choice is saved while the folder can still be written, so that the end of
            // the test can show it survived.
            OcrImgModel before;
            before.setMainlang("deu");
            QVERIFY(before.saveLangSettings());
            // Mode 0500 lets the owner list and enter the folder but not create, rename or delete
            // entries in it. The mode of the settings file itself is unchanged.
            QCOMPARE(::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0500),
                     0);
        }
        OcrImgModel model;
        QSignalSpy errors(&model, &OcrImgModel::errorOccurred);
        model.setMainlang("fra");
        // The result is only kept here and checked after the permissions are restored. A failing
        // check returns at once and would leave the folder read-only for the tests that follow.
        const bool saved = model.saveLangSettings();
        ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
        QDir(path).removeRecursively();
        QVERIFY(!saved);
        QCOMPARE(errors.count(), 1);
        const QString said = errors.at(0).at(0).toString();
        QVERIFY2(said.contains("languages could not be saved"), qPrintable(said));
        QVERIFY2(said.contains(QDir::toNativeSeparators(path)), qPrintable(said));
        OcrImgModel next;
        // With the blocking folder removed there is no settings file, hence the default eng. In
        // the read-only case the file written by the first model is still there, hence deu.
        QCOMPARE(next.mainlang(), QString(blocker == "folder" ? "eng" : "deu"));
        QFile::remove(path);
    }

    void emptyModel()
    {
        OcrImgModel model;
        // The tester listens to the model's signals and checks its rows and indexes on every
        // change; in this mode an inconsistency fails the test.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.mainlang(), QString("eng"));
        // An empty list counts as finished: updating the totals reports it, once.
        QSignalSpy all(&model, &OcrImgModel::allFinished);
        model.updateTotal();
        QCOMPARE(all.count(), 1);
        QVERIFY(!model.item(0));
        QCOMPARE(model.getFieldsCount(3), 0);
        // A page and field that do not exist give a default field, with no text and confidence
        // 100, rather than an invalid value.
        const OcrImgItemField f = model.getField(0, 99).value<OcrImgItemField>();
        QCOMPARE(f.text, QString());
        QCOMPARE(f.conf, 100);
        QVERIFY(!model.remove(0));
        // Role numbers start at Qt::UserRole + 1, which is 257. They are pinned because other
        // tests here read rows by number: 257 gives the row number and 258 the source.
        QCOMPARE(model.roleNames().value(257), QByteArray("sid"));
        QCOMPARE(model.roleNames().value(260), QByteArray("isSuc"));
    }

    void rotateUprightOnByDefault()
    {
        OcrImgModel model;
        QVERIFY(model.rotateUpright());
        QSignalSpy changed(&model, &OcrImgModel::rotateUprightChanged);
        model.setRotateUpright(true);
        QCOMPARE(changed.count(), 0);
        model.setRotateUpright(false);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!model.rotateUpright());
    }

    void failedInputsAndDuplicates()
    {
        OcrImgModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Opening for writing and closing again leaves a file of zero bytes, which fails
        // differently from one that is missing.
        QFile empty(m_tmp.filePath("empty.png"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        // The name says picture but the content is text, so the failure has to come from reading
        // the file, not from its suffix.
        QFile text(m_tmp.filePath("notes.jpg"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("plain text, not a picture");
        text.close();

        // An input that already failed at intake. It is listed with the error it brought and is
        // not recognised, so its own words must stay, without the prefix that failed runs get.
        ImgUrlInputItem rejected = input(m_tmp.filePath("scan.pdf"));
        rejected.hasErr = true;
        rejected.errStr = "pdf2img failed. ";
        QList<ImgUrlInputItem> batch{input(m_page),
                                     input(m_page),
                                     rejected,
                                     input(m_tmp.filePath("empty.png")),
                                     input(m_tmp.filePath("notes.jpg")),
                                     input(m_tmp.filePath("missing.png"))};
        model.addItems(batch);
        QCOMPARE(model.total(), 6); // the same source twice in one call: both added
        // Checked before waiting: the intake error is there as soon as the item is added.
        QCOMPARE(model.item(2)->errStr(), QString("pdf2img failed. "));
        QVERIFY(!model.item(2)->isRunning());
        QVERIFY(model.totalErr() >= 1);
        waitDone(model);
        // The rejected input plus the empty, the unreadable and the missing file; the two good
        // pages do not count.
        QCOMPARE(model.totalErr(), 4);
        QVERIFY(model.item(0)->isSuc() && model.item(1)->isSuc());
        QVERIFY(model.item(0)->htmlResult().contains("Quarterly"));
        for (int i = 3; i < 6; ++i) {
            QVERIFY(!model.item(i)->isSuc());
            QVERIFY2(model.item(i)->errStr().startsWith("tesseract_transimg failed."),
                     qPrintable(model.item(i)->errStr()));
        }
        QVERIFY(model.item(3)->errStr().contains("empty"));
        QVERIFY(model.item(5)->errStr().contains("not found"));
        // Each failure has its kind, from where it happened, kept in the project file; an
        // intake failure given without one is of no known kind.
        const QList<platform::ErrorCode> kinds{platform::ErrorCode::None,
                                               platform::ErrorCode::None,
                                               platform::ErrorCode::Unknown,
                                               platform::ErrorCode::ImageUnreadable,
                                               platform::ErrorCode::ImageUnreadable,
                                               platform::ErrorCode::FileGone};
        {
            OcrImgModel reader;
            QCOMPARE(reader.loadProject(model.projectFile()), QString());
            // Six rows in the list but five in the project, so stored row i matches kinds i + 1:
            // row 0 is the good page and row 4 the missing file.
            QCOMPARE(reader.total(), kinds.size() - 1); // the source added twice is stored once
            for (int i = 0; i < kinds.size(); ++i)
                QCOMPARE(model.item(i)->errCode(), kinds.at(i));
            for (int i = 0; i < reader.total(); ++i)
                QCOMPARE(reader.item(i)->errCode(), kinds.at(i + 1));
        }

        // Existing sources are skipped; the model settings are saved all the same.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.setFieldWidth(140);
        model.addItems({input(m_page)});
        QCOMPARE(model.total(), 6);
        QCOMPARE(inserted.count(), 0);
        QVERIFY(tempEntries().filter(".jpg").isEmpty());
    }

    // A language whose data the engine cannot load fails its pages with a message naming it,
    // and is moved aside so that Language Settings offers to install it again.
    void damagedLanguageData_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<bool>("setAside");
        QTest::addColumn<QString>("note");
        QTest::addRow("garbage") << QByteArray(4096, 'u') << true << "was set aside";
        // The engine ends the process it loads this in (an assertion): it is tried in a child
        // process, and this one goes on.
        QFile eng("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata");
        QVERIFY(eng.open(QIODevice::ReadOnly));
        // The real first 200 bytes are kept and the rest, up to the original size, is random, so
        // the file passes for language data until its body is read. The fixed seed gives the same
        // bytes on every run.
        QByteArray headed = eng.read(200);
        QRandomGenerator random(32);
        headed.resize(int(eng.size()));
        for (int i = 200; i < headed.size(); ++i)
            headed[i] = char(random.bounded(256));
        QTest::addRow("real_header_random_body") << headed << true << "was set aside";
        // An empty but non-null array, as opposed to the null one of the next row. The test tells
        // them apart with isNull: this one writes a file of zero bytes, the other writes none.
        QTest::addRow("empty_file") << QByteArray("") << true << "the file is empty";
        QTest::addRow("missing") << QByteArray() << false << "the file is missing";
    }

    void damagedLanguageData()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, setAside);
        QFETCH(QString, note);
        const QString file = OcrLangDb::tdataDir().absoluteFilePath("fra.traineddata");
        const QString aside = file + ".damaged";
        // Both names are cleared first, so that what the checks at the end find was left by this
        // row alone.
        QFile::remove(file);
        QFile::remove(aside);
        if (!content.isNull()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), qint64(content.size()));
        }
        OcrImgModel model;
        model.setMainlang("fra");
        // The same source twice in one call gives two runs, which may come upon the damaged file
        // at the same time. Only one of them can move it aside, so the checks below accept either
        // order.
        model.addItems({input(m_page), input(m_page)});
        waitDone(model);
        for (int i = 0; i < 2; ++i) {
            const QString err = model.item(i)->errStr();
            QVERIFY2(!model.item(i)->isSuc(), qPrintable(err));
            // A file the engine cannot load is found before the engine starts with it; a
            // missing one when it fails to start.
            QVERIFY2(err.contains("'fra'") && (err.contains("TessBaseAPI init failed") || setAside),
                     qPrintable(err));
        }
        // One of the two runs found the damage; the other one may have found the file gone.
        QVERIFY2(model.item(0)->errStr().contains(note) || model.item(1)->errStr().contains(note),
                 qPrintable(model.item(0)->errStr() + " | " + model.item(1)->errStr()));
        // Its kind: set aside, or the engine could not start with the language (the file is
        // missing; the other run may have found it gone).
        const int noted = model.item(0)->errStr().contains(note) ? 0 : 1;
        QCOMPARE(model.item(noted)->errCode(), setAside ? platform::ErrorCode::LanguageSetAside
                                                        : platform::ErrorCode::EngineStart);
        QVERIFY(model.item(1 - noted)->errCode() == platform::ErrorCode::LanguageSetAside ||
                model.item(1 - noted)->errCode() == platform::ErrorCode::EngineStart);
        // No file under the usual name in any row: it was moved aside or never existed. This is
        // what makes the language count as not installed.
        QCOMPARE(QFileInfo::exists(file), false);
        QCOMPARE(QFileInfo::exists(aside), setAside);
        QVERIFY(!OcrLangDb().isLangExists("fra"));
        QFile::remove(aside);
    }

    void removeRenumbers()
    {
        OcrImgModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<ImgUrlInputItem> batch;
        // These files are never created. Marked as failed at intake, the inputs are not
        // recognised, so nothing tries to open them.
        for (const char *name : {"a.png", "b.png", "c.png"}) {
            ImgUrlInputItem in = input(m_tmp.filePath(name));
            in.hasErr = true;
            in.errStr = "x";
            batch << in;
        }
        model.addItems(batch);
        QVERIFY(model.remove(0));
        QCOMPARE(model.rowCount(), 2);
        // After a.png is gone, b.png moves up to number 0 and c.png to 1.
        QCOMPARE(model.data(model.index(0, 0), 257).toInt(), 0);
        QCOMPARE(model.data(model.index(1, 0), 257).toInt(), 1);
        QVERIFY(model.data(model.index(1, 0), 258).toString().endsWith("c.png"));
        OcrProjectDb db;
        QVERIFY(db.open(model.projectFile()));
        // findPage gives 0 for a source that is not stored and a positive value for one that is. A
        // removal must reach the project file at once, not only the list.
        QCOMPARE(db.findPage(QUrl::fromLocalFile(m_tmp.filePath("a.png")).toString()).value(), 0);
        QVERIFY(db.findPage(QUrl::fromLocalFile(m_tmp.filePath("b.png")).toString()).value() > 0);
    }

    void optionCombinations_data()
    {
        QTest::addColumn<bool>("dewarp");
        QTest::addColumn<bool>("tables");
        QTest::addRow("plain") << false << false;
        QTest::addRow("dewarp") << true << false;
        QTest::addRow("tables") << false << true;
        QTest::addRow("dewarp_and_tables") << true << true;
    }

    void optionCombinations()
    {
        QFETCH(bool, dewarp);
        QFETCH(bool, tables);
        OcrImgModel model;
        // Both pictures go through every combination: an option must not spoil a page it has
        // nothing to do with, such as table detection on a page without rules.
        model.addItems({input(m_page, dewarp, tables), input(m_table, dewarp, tables)});
        waitDone(model);
        QCOMPARE(model.totalErr(), 0);
        QVERIFY(model.item(0)->htmlResult().contains("Revenue"));
        const QString html = model.item(1)->htmlResult();
        // The engine alone makes little of text inside ruled boxes; table detection reads it.
        if (tables)
            QVERIFY2(html.contains("North") && html.contains("South"), qPrintable(html));
        // Works both ways: a table must appear with detection on and must not appear with it off.
        QCOMPARE(html.contains("<table"), tables);
        QVERIFY2(tempEntries().filter(".jpg").isEmpty(), qPrintable(tempEntries().join(',')));

        // Fields are built from the results and stored.
        model.refreshFields(false);
        QVERIFY(model.getFieldsCount(0) >= 2);
        const QString src = model.item(0)->src();
        const QString fn = model.projectFile();
        OcrImgModel reloaded;
        QCOMPARE(reloaded.loadProject(fn), QString());
        QCOMPARE(reloaded.rowCount(), 2);
        QCOMPARE(reloaded.item(0)->src(), src);
        QCOMPARE(reloaded.getFieldsCount(0), model.getFieldsCount(0));
        QCOMPARE(reloaded.item(1)->htmlResult(), html);
        // Compares the contents, not the pointers: the reloaded document is a separate object
        // built from the project file.
        QCOMPARE(*reloaded.item(1)->document(), *model.item(1)->document());
    }

    void queuedPageProtected()
    {
        OcrImgModel model;
        // Set before the pages are added, since adding queues their runs. With a single worker the
        // third page is sure to be still waiting when it is looked at.
        model.pool()->setMaxThreadCount(1);
        QList<ImgUrlInputItem> batch;
        for (int i = 0; i < 3; ++i) {
            // Each page needs its own file name, because pages are told apart by their source.
            const QString copy = m_tmp.filePath(QString("copy%1.png").arg(i));
            QFile::copy(m_page, copy);
            batch << input(copy);
        }
        model.addItems(batch);
        OcrImgItem *last = model.item(2);
        QVERIFY(last->runPending());
        last->start(); // a second start while queued is ignored
        // The refusal comes before the file is looked at: this name does not exist, yet the
        // message is about the running pages.
        QCOMPARE(
            model.loadProject("whatever.lxi2tpro"),
            QString("Recognition is still running. Please wait until every page has finished."));
        model.refreshFields(true); // skips running pages, touches nothing
        waitDone(model);
        QCOMPARE(model.totalErr(), 0);
        QVERIFY(!last->runPending());
        // Re-convert after the run: one more run.
        last->start();
        QVERIFY(last->runPending());
        waitDone(model);
        QVERIFY(last->isSuc());
        QVERIFY(model.remove(2));
    }

    // Removing a page whose run is queued cancels the run: the page is gone from the list and
    // the project, and its outcome never comes back.
    void removingQueuedPageCancelsItsRun()
    {
        OcrImgModel model;
        model.pool()->setMaxThreadCount(1);
        QList<ImgUrlInputItem> batch;
        for (int i = 0; i < 3; ++i) {
            const QString copy = m_tmp.filePath(QString("queued%1.png").arg(i));
            QFile::copy(m_page, copy);
            batch << input(copy);
        }
        model.addItems(batch);
        // Taken before the removal, while the item is still in the list; the project is searched
        // for it at the end.
        const QString removedSrc = model.item(2)->src();
        QVERIFY(model.item(2)->runPending());
        // Watching starts before the removal, so that an outcome of the cancelled run arriving for
        // a missing page would show up as an error.
        QSignalSpy errors(&model, &OcrImgModel::errorOccurred);
        QVERIFY(model.remove(2));
        QCOMPARE(model.rowCount(), 2);
        waitDone(model);
        QCOMPARE(model.totalErr(), 0);
        QCOMPARE(errors.count(), 0);
        OcrProjectDb db;
        QVERIFY(db.open(model.projectFile()));
        // 0 means not stored, so the cancelled run has not written the page back.
        QCOMPARE(db.findPage(removedSrc).value(), 0);
        QVERIFY(tempEntries().filter(".jpg").isEmpty());
    }

    // The open project's file name, and whether a page carries corrections that a re-convert
    // would replace: none after recognition, one after a text edit or a field edit.
    void openProjectAndCorrections()
    {
        OcrImgModel model;
        model.addItems({input(m_page)});
        waitDone(model);
        const QString fn = model.projectFile();
        QVERIFY(!fn.isEmpty());
        QCOMPARE(model.projectFileName(), fn);
        OcrImgItem *page = model.item(0);
        QVERIFY(page->isSuc());
        QVERIFY(!page->hasCorrections());
        model.refreshFields(false);
        QVERIFY(model.getFieldsCount(0) > 0);
        QVERIFY(!page->hasCorrections());
        // The first of two ways to correct a page, through a field; the other, replacing the whole
        // text, follows below. Both edit the same document, so either one marks the page as
        // corrected.
        QVERIFY(page->setFieldText(0, page->fields()[0].text + QStringLiteral(" corrected")));
        QVERIFY(page->hasCorrections());
        // The fields are the document's: forming them anew keeps the correction.
        model.refreshFields(true);
        QVERIFY(page->hasCorrections());
        QVERIFY(page->fields()[0].text.endsWith(" corrected"));
        QVERIFY(page->htmlResult().contains(" corrected"));
        page->setHtmlResult(QStringLiteral("<p>Quarterly report, checked</p>"));
        QVERIFY(page->hasCorrections());

        // Every edit is stored at once.
        OcrImgModel other;
        // Loaded while the first model still has the project open, so only what is already in the
        // file can be seen.
        QCOMPARE(other.loadProject(fn), QString());
        QCOMPARE(other.projectFileName(), fn);
        QVERIFY(other.item(0)->hasCorrections());
        QCOMPARE(other.item(0)->fields().at(0).text, QString("Quarterly report, checked"));
    }

    // Stop while one page is being recognised and the others are queued: nothing is being
    // recognised afterwards, no page has failed, the pages not done wait and are still to do
    // in the project; Start recognises them.
    void stopAndResume()
    {
        OcrImgModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.pool()->setMaxThreadCount(1);
        QList<ImgUrlInputItem> batch;
        for (int i = 0; i < 4; ++i) {
            const QString copy = m_tmp.filePath(QString("stop%1.png").arg(i));
            QFile::copy(m_page, copy);
            batch << input(copy);
        }
        model.addItems(batch);
        // Waits, with the event loop running, until the worker has taken up the first page.
        // Stopping earlier would test queued pages only.
        QTRY_VERIFY(model.item(0)->isRunning() && model.pool()->activeThreadCount() == 1);
        QSignalSpy waitingSpy(&model, &OcrImgModel::totalWaitingChanged);
        // Counts the page being recognised as well as the three queued ones.
        QCOMPARE(model.stopRuns(), 4);
        QCOMPARE(model.pendingRuns(), 0);
        QVERIFY(waitingSpy.count() >= 1);
        QCOMPARE(model.totalWaiting(), 4);
        QCOMPARE(model.stopRuns(), 0); // nothing left to stop
        // Stopping does not wait for the worker. waitForDone blocks this thread until it has
        // ended, and processEvents then delivers whatever it posted here, so the totals are final
        // only after both.
        model.pool()->waitForDone();
        QCoreApplication::processEvents();
        // The page being recognised may have been done before it saw the stop: then it is kept.
        QCOMPARE(model.totalErr(), 0);
        // Either the first page saw the stop, giving 0 finished and 4 waiting, or it was done just
        // before, giving 1 and 3. The three queued pages wait in both cases.
        QCOMPARE(model.totalFinished() + model.totalWaiting(), 4);
        QVERIFY(model.totalWaiting() >= 3);
        for (int i = 1; i < 4; ++i) {
            QVERIFY(model.item(i)->isWaiting());
            QVERIFY(!model.item(i)->isRunning());
            QVERIFY(model.item(i)->htmlResult().isEmpty());
        }
        {
            OcrProjectDb db;
            QVERIFY(db.open(model.projectFile()));
            const OcrProjectData data = db.readData().value();
            QCOMPARE(data.pages.size(), 4);
            for (int i = 1; i < 4; ++i)
                QVERIFY2(data.pages.at(i).record.busy(), "a waiting page is stored as still to do");
        }
        // 3 or 4, depending on how far the first page got, so the number is read here instead of
        // being written out.
        const int waiting = model.totalWaiting();
        QCOMPARE(model.resumeRuns(), waiting);
        QCOMPARE(model.totalWaiting(), 0);
        waitDone(model);
        QCOMPARE(model.totalErr(), 0);
        for (int i = 0; i < 4; ++i)
            QVERIFY(model.item(i)->htmlResult().contains("Revenue"));
    }

    // A re-convert stopped at once: the page keeps its text and state.
    void stoppedReconvertKeepsText()
    {
        OcrImgModel model;
        model.addItems({input(m_page)});
        waitDone(model);
        OcrImgItem *page = model.item(0);
        const QString html = page->htmlResult();
        page->start();
        QVERIFY(page->runPending());
        // A page that already has a text does not become a waiting page when its new run is
        // stopped; it goes back to done, and the totals below stay at one finished and none
        // waiting.
        QCOMPARE(model.stopRuns(), 1);
        model.pool()->waitForDone();
        QCoreApplication::processEvents();
        QVERIFY(!page->isWaiting());
        QVERIFY(!page->isRunning());
        QVERIFY(page->isSuc());
        QCOMPARE(page->htmlResult(), html);
        QCOMPARE(model.totalFinished(), 1);
        QCOMPARE(model.totalWaiting(), 0);
    }

    // A removed page comes back at its place, with its state and fields, in the window and in
    // the project's order; files kept for it stay until the project is closed.
    void undoRemove()
    {
        OcrImgModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // With nothing removed there is no row to return, hence -1.
        QCOMPARE(model.undoRemove(), -1);
        // A picture inside the model's pages folder belongs to the project, unlike the source
        // files elsewhere. Its fate after a removal is what the test follows.
        const QString rendered = model.pagesFolder() + "/pdf-1/report.pdf-page2.png";
        QVERIFY(QDir().mkpath(QFileInfo(rendered).absolutePath()));
        QVERIFY(QFile::copy(m_page, rendered));
        QList<ImgUrlInputItem> batch;
        for (const QString &path :
             {m_tmp.filePath("u_a.png"), rendered, m_tmp.filePath("u_c.png")}) {
            ImgUrlInputItem in = input(path);
            if (path == rendered)
                in.orgSrc = QUrl::fromLocalFile(m_tmp.filePath("report.pdf")).toString();
            in.hasErr = true;
            in.errStr = "why " + QFileInfo(path).fileName();
            batch << in;
        }
        model.addItems(batch);
        // The middle page read, with a text of two fields.
        model.item(1)->setState(doc::PageState::Done);
        model.item(1)->setDocument(docgen::document({"alpha", "beta"}));
        // State and document were set directly, not by a run, so they are saved by hand. The
        // project reader further down compares the stored fields with these.
        QVERIFY(model.savePage(model.item(1)));
        const QString src1 = model.item(1)->src();
        QSignalSpy removedSpy(&model, &OcrImgModel::removedCountChanged);

        QVERIFY(model.remove(1));
        QCOMPARE(model.removedCount(), 1);
        QVERIFY2(QFileInfo::exists(rendered), "kept while the removal can be undone");
        QCOMPARE(model.undoRemove(), 1);
        QCOMPARE(model.removedCount(), 0);
        // One change for the removal and one for the undo.
        QCOMPARE(removedSpy.count(), 2);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.item(1)->src(), src1);
        QCOMPARE(model.item(1)->state(), doc::PageState::Done);
        QCOMPARE(model.item(0)->errStr(), QString("why u_a.png"));
        QCOMPARE(model.getFieldsCount(1), 2);
        QCOMPARE(model.data(model.index(2, 0), 257).toInt(), 2);
        // u_a.png and u_c.png only: the middle page was set to done and must not return with its
        // intake error.
        QCOMPARE(model.totalErr(), 2);

        // Two removals come back last first; the project keeps the order.
        QVERIFY(model.remove(0));
        // The first removal moved u_c.png from row 2 to row 1. Undoing in reverse puts it back at
        // 1 and then u_a.png at 0, which pushes the other two down into their old places.
        QVERIFY(model.remove(1)); // u_c
        QCOMPARE(model.undoRemove(), 1);
        QCOMPARE(model.undoRemove(), 0);
        const QString fn = model.projectFile();
        {
            OcrImgModel reader;
            QCOMPARE(reader.loadProject(fn), QString());
            QStringList names;
            for (int i = 0; i < reader.rowCount(); ++i)
                names << QFileInfo(reader.item(i)->src()).fileName();
            QCOMPARE(names, QStringList({"u_a.png", "report.pdf-page2.png", "u_c.png"}));
            QCOMPARE(reader.item(1)->fields(), model.item(1)->fields());
        }
        // Removed and the project closed: the page's rendered file goes, nothing comes back.
        QVERIFY(model.remove(1));
        // Closing ends the chance to undo, so the rendered picture kept for it is deleted now and
        // not at the removal.
        model.closeProject();
        QCOMPARE(model.removedCount(), 0);
        QVERIFY(!QFileInfo::exists(rendered));
        QCOMPARE(model.undoRemove(), -1);
    }

    void runningPagesRecognisedOnLoad()
    {
        // A project as it looks when the program ended in the middle of a run: the page is stored
        // as running and has no text.
        OcrStoredPage p;
        p.record.src = QUrl::fromLocalFile(m_page).toString();
        p.record.orgSrc = p.record.src;
        p.record.state = doc::PageState::Running;
        QString fn;
        {
            // The block closes the database before the model opens the same file.
            OcrProjectDb db;
            QVERIFY(db.create());
            QVERIFY(db.savePage(p));
            fn = db.fileName();
        }
        OcrImgModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.loadProject(fn), QString());
        QCOMPARE(model.rowCount(), 1);
        // Loading alone queues the page; nothing here calls start.
        QVERIFY(model.item(0)->runPending());
        waitDone(model);
        QVERIFY(model.item(0)->isSuc());
        QVERIFY(model.item(0)->htmlResult().contains("Quarterly"));
    }
};

// Not the GUI-less variant: drawing text with QFont and QPainter needs a GUI application object.
QTEST_MAIN(TestOcrImgModel)
#include "tst_ocrimgmodel.moc"
