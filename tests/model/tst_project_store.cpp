// The page model as the owner of the project store: failures reach the person, corrections
// survive runs, rendered PDF pages survive a restart, settings survive a reload.

#include "app/pathutil.h"
#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "db/OcrProjectDb.h"
#include "model/HandleImgUrlsThread.h"
#include "model/OcrImgModel.h"
#include "platform/private_temp.h"
#include "tests/common/pagegen.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

ImgUrlInputItem input(const QString &path, bool refused = false)
{
    ImgUrlInputItem in;
    in.src = QUrl::fromLocalFile(path).toString();
    in.orgSrc = in.src;
    if (refused) {
        in.hasErr = true;
        in.errStr = "refused";
    }
    return in;
}

// Runs an intake of `files` into `model` as the window does, and waits for its pages.
void intake(OcrImgModel &model, const QStringList &files)
{
    HandleImgUrlsThread t;
    t.setImgmodel(&model);
    QVariantList urls;
    for (const QString &f : files)
        urls << QUrl::fromLocalFile(f);
    t.setVfileurls(urls);
    t.start();
    t.wait();
    QCoreApplication::sendPostedEvents(); // the queued addItems
}

} // namespace

class TestProjectStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_memo;
    QString m_pdf;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        startup::installRequiredLangData(OcrLangDb::tdataDir());
        m_memo = m_tmp.filePath("memo.png");
        QVERIFY(pagegen::writeMemoPage(m_memo));
        m_pdf = m_tmp.filePath("two.pdf");
        QVERIFY(pagegen::writeTwoPagePdf(m_pdf));
    }

    void init()
    {
        qunsetenv("LEXIRO_PROJECT_KEY");
        QFile::remove(projectsRootDir().absolutePath());
        QDir(projectsRootDir().absolutePath()).removeRecursively();
    }

    // The new batch's project takes the place of the oldest of ten: the window names the
    // project that went (its file and pages), as a notice and not as a failure.
    void tenRecentRuleNamesWhatGoes()
    {
        QStringList old;
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < 10; ++i) {
            OcrProjectDb db;
            QVERIFY(db.create());
            OcrStoredPage p;
            p.record.src = QUrl::fromLocalFile(QString("/scans/old-%1.png").arg(i)).toString();
            QVERIFY(db.savePage(p));
            old << db.fileName();
            db.close();
            QFile f(projectsRootDir().absoluteFilePath(old.last()));
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime));
        }
        OcrImgModel model;
        QSignalSpy notices(&model, &OcrImgModel::noticeOccurred);
        QSignalSpy errors(&model, &OcrImgModel::errorOccurred);
        model.addItems({input(m_memo, true)});
        QVERIFY(!model.projectFile().isEmpty());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(notices.count(), 1);
        const QString said = notices.at(0).at(0).toString();
        QVERIFY2(said.contains(QString::fromUtf8("\u201C") + old[0] + QString::fromUtf8("\u201D")),
                 qPrintable(said));
        QVERIFY2(said.contains("old-0.png"), qPrintable(said));
        QVERIFY(!QFileInfo::exists(projectsRootDir().absoluteFilePath(old[0])));
        QVERIFY(QFileInfo::exists(projectsRootDir().absoluteFilePath(old[1])));
        // A second batch of the same window adds to its project: nothing more goes.
        model.addItems({input(m_pdf, true)});
        QCOMPARE(notices.count(), 1);
    }

    // A project that cannot be saved says so, once per failure, in plain words; nothing is
    // reported stored.
    void storeFailuresReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messagePart");
        QTest::addColumn<int>("code");
        QTest::addRow("projects_folder_is_a_file")
            << "folder_file"
            << "no project file could be created" << int(platform::ErrorCode::NoWriteRight);
        QTest::addRow("malformed_key")
            << "malformed_key"
            << "LEXIRO_PROJECT_KEY" << int(platform::ErrorCode::ProjectKeyInvalid);
        // A file size limit stands in for the full disk: the write fails, but the disk is not
        // full, so the failure is of no known kind.
        QTest::addRow("file_system_full")
            << "full"
            << "could not be saved" << int(platform::ErrorCode::Unknown);
    }

    void storeFailuresReported()
    {
        QFETCH(QString, kind);
        QFETCH(QString, messagePart);
        QFETCH(int, code);
        OcrImgModel model;
        QSignalSpy errors(&model, &OcrImgModel::errorOccurred);
        if (kind == "folder_file") {
            QDir().mkpath(QFileInfo(projectsRootDir().absolutePath()).absolutePath());
            QFile f(projectsRootDir().absolutePath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            model.addItems({input(m_tmp.filePath("a.png"), true)});
            QVERIFY(!model.savePage(model.item(0)));
            QVERIFY(!model.save2ProjectDb());
            QCOMPARE(model.projectFile(), QString());
        } else if (kind == "malformed_key") {
            qputenv("LEXIRO_PROJECT_KEY", "%%% not a key %%%");
            model.addItems({input(m_tmp.filePath("a.png"), true)});
            QCOMPARE(model.projectFile(), QString());
            QVERIFY(!QFileInfo::exists(projectsRootDir().absolutePath()) ||
                    QDir(projectsRootDir().absolutePath()).entryList({"*.lxi2tpro"}).isEmpty());
        } else {
            model.addItems({input(m_tmp.filePath("a.png"), true)});
            QCOMPARE(errors.count(), 0);
            // The page read (by hand here), then corrected at length on a full disk.
            model.item(0)->setState(doc::PageState::Done);
            model.item(0)->setDocument(std::make_shared<const doc::PageDocument>());
            struct rlimit old
            {
            };
            ::getrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, SIG_IGN);
            const qint64 now =
                QFileInfo(projectsRootDir().absoluteFilePath(model.projectFile())).size() +
                QFileInfo(projectsRootDir().absoluteFilePath(model.projectFile() + "-wal")).size();
            struct rlimit small
            {
                rlim_t(now + 4096), old.rlim_max
            };
            ::setrlimit(RLIMIT_FSIZE, &small);
            QStringList words;
            for (int i = 0; i < 40000; ++i)
                words << QString("word%1").arg(i);
            const bool saved = model.item(0)->applyText("<div>" + words.join(' ') + "</div>");
            ::setrlimit(RLIMIT_FSIZE, &old);
            QVERIFY(!saved);
        }
        QVERIFY(errors.count() >= 1);
        QCOMPARE(model.errorCount(), errors.count());
        const QString message = errors.first().first().toString();
        QVERIFY2(message.contains(messagePart, Qt::CaseInsensitive), qPrintable(message));
        QCOMPARE(errors.first().at(1).toInt(), code);
        QCOMPARE(model.lastErrorMessage(), errors.last().first().toString());
    }

    void settingsReadBackAfterReload()
    {
        QString fn;
        QDateTime created;
        {
            OcrImgModel model;
            model.setPageDewarp(true);
            model.setDetectTables(true);
            model.setFieldCspan(5);
            model.setFieldWidth(150);
            model.setMainlang("deu");
            model.setOtherlangs({"fra", "eng"});
            model.setCreateTime(QDateTime::fromSecsSinceEpoch(1712345678));
            model.addItems({input(m_tmp.filePath("x.png"), true)});
            model.setFieldWidth(160);
            QVERIFY(model.save2ProjectDb());
            fn = model.projectFile();
            created = model.createTime();
        }
        OcrImgModel reloaded;
        QCOMPARE(reloaded.loadProject(fn), QString());
        QCOMPARE(reloaded.pageDewarp(), true);
        QCOMPARE(reloaded.detectTables(), true);
        QCOMPARE(reloaded.fieldCspan(), 5);
        QCOMPARE(reloaded.fieldWidth(), 160);
        QCOMPARE(reloaded.mainlang(), QString("deu"));
        QCOMPARE(reloaded.otherlangs(), QVariantList({"fra", "eng"}));
        QCOMPARE(reloaded.createTime().toSecsSinceEpoch(), created.toSecsSinceEpoch());
        QCOMPARE(reloaded.projectFile(), fn);
    }

    // A re-convert that fails keeps the page's corrected text, in the window and in the
    // project, and says why the run failed: before the page is read (its picture is gone) and
    // after it was prepared, when the engine cannot read it (its language data is missing).
    void failedReconvertKeepsCorrection_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addRow("picture_removed") << "picture";
        QTest::addRow("language_data_missing") << "language";
    }
    void failedReconvertKeepsCorrection()
    {
        QFETCH(QString, failure);
        const QString copy = m_tmp.filePath("reconvert.png");
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_memo, copy));
        OcrImgModel model;
        QSignalSpy errors(&model, &OcrImgModel::errorOccurred);
        model.addItems({input(copy)});
        QVERIFY(model.waitForRuns(120000));
        OcrImgItem *item = model.item(0);
        QVERIFY2(item->isSuc(), qPrintable(item->errStr()));
        QVERIFY(item->applyText("<div>Budget meeting moved to Monday</div>"));
        const QString corrected = item->htmlResult();
        QCOMPARE(corrected, QString("<div>Budget meeting moved to Monday</div>"));

        if (failure == "picture")
            QVERIFY(QFile::remove(copy));
        else
            item->setMainlang("zzz"); // no such language data is installed
        item->start();
        QVERIFY(model.waitForRuns(120000));
        QCOMPARE(item->htmlResult(), corrected);
        QVERIFY(item->isSuc());
        QCOMPARE(errors.count(), 1);
        QVERIFY2(errors.first().first().toString().contains("current text is kept"),
                 qPrintable(errors.first().first().toString()));

        OcrImgModel reloaded;
        reloaded.loadProject(model.projectFile());
        QCOMPARE(reloaded.rowCount(), 1);
        QCOMPARE(reloaded.item(0)->htmlResult(), corrected);
        QVERIFY(reloaded.item(0)->isSuc());
    }

    // The same PDF added again while its pages wait for recognition: the pages in the list
    // are recognised (earlier, the second intake deleted their images under the queued runs),
    // and a page removed in between comes back.
    void pdfAddedAgainLeavesQueuedPagesAlone()
    {
        OcrImgModel model;
        model.pool()->setMaxThreadCount(1);
        intake(model, {m_pdf});
        QCOMPARE(model.rowCount(), 2);
        intake(model, {m_pdf});
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(model.waitForRuns(240000));
        for (int i = 0; i < 2; ++i)
            QVERIFY2(model.item(i)->isSuc(), qPrintable(model.item(i)->errStr()));
        QVERIFY(model.item(0)->htmlResult().contains("First"));
        QVERIFY(model.item(1)->htmlResult().contains("Second"));

        QVERIFY(model.remove(0));
        QCOMPARE(model.removedCount(), 1);
        intake(model, {m_pdf});
        QCOMPARE(model.rowCount(), 2);
        // Back in the list: the removal can no longer be undone (the page would show twice).
        QCOMPARE(model.removedCount(), 0);
        QCOMPARE(model.undoRemove(), -1);
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(model.waitForRuns(240000));
        QVERIFY(model.item(1)->htmlResult().contains("First"));
        // Only the pages in the list keep rendered files.
        QStringList files;
        QDirIterator it(OcrProjectDb::pagesFolderOf(model.projectFile()), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        QCOMPARE(files.size(), 2);
    }

    // Rendered PDF pages are kept with the project: emptying the temporary folder (a restart
    // of the machine) leaves a reopened project with its page images.
    void renderedPagesSurviveRestart()
    {
        QString fn;
        QStringList srcs;
        {
            OcrImgModel model;
            intake(model, {m_pdf});
            QVERIFY(model.waitForRuns(240000));
            QCOMPARE(model.rowCount(), 2);
            fn = model.projectFile();
            for (int i = 0; i < 2; ++i)
                srcs << QUrl(model.item(i)->src()).toLocalFile();
        }
        for (const QString &s : srcs)
            QVERIFY2(s.startsWith(OcrProjectDb::pagesFolderOf(fn) + "/"), qPrintable(s));
        QVERIFY(QDir(platform::privateTempDir()).removeRecursively());

        OcrImgModel reloaded;
        QSignalSpy errors(&reloaded, &OcrImgModel::errorOccurred);
        QCOMPARE(reloaded.loadProject(fn), QString());
        QCOMPARE(errors.count(), 0);
        for (int i = 0; i < 2; ++i)
            QVERIFY(QFileInfo::exists(QUrl(reloaded.item(i)->src()).toLocalFile()));

        // Removing the project takes its pages with it; the open project is refused.
        QVERIFY(!reloaded.removeProject(fn).isEmpty());
        QVERIFY(QFileInfo::exists(projectsRootDir().absoluteFilePath(fn)));
        reloaded.closeProject();
        OcrImgModel other;
        QCOMPARE(other.removeProject(fn), QString());
        QVERIFY(!QFileInfo::exists(OcrProjectDb::pagesFolderOf(fn)));
    }

    // A JPEG cut short decodes to its first part: the page keeps that text and says the
    // picture is incomplete, in the window and in the project.
    void incompletePictureMarked()
    {
        QImage memo(m_memo);
        QVERIFY(!memo.isNull());
        const QString cut = m_tmp.filePath("cut.jpg");
        {
            QByteArray jpg;
            QBuffer buf(&jpg);
            buf.open(QIODevice::WriteOnly);
            QVERIFY(memo.save(&buf, "JPG", 95));
            QFile f(cut);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(jpg.left(jpg.size() * 3 / 5));
        }
        OcrImgModel model;
        model.addItems({input(cut)});
        QVERIFY(model.waitForRuns(120000));
        OcrImgItem *item = model.item(0);
        QVERIFY(item->isSuc());
        QVERIFY(item->record().note(ocr::NoteCode::PictureIncomplete));
        QVERIFY2(item->warningText().contains("incomplete"), qPrintable(item->warningText()));
        QVERIFY2(item->htmlResult().contains("Budget"), qPrintable(item->htmlResult()));
        OcrImgModel reloaded;
        QCOMPARE(reloaded.loadProject(model.projectFile()), QString());
        QCOMPARE(reloaded.item(0)->record().notes, item->record().notes);
    }

    // A page lying sideways is read upright, and the upright picture is what the window shows
    // and the project keeps, with the size its word boxes belong to.
    void turnedPageShownAndKept()
    {
        const QString sideways = m_tmp.filePath("sideways.png");
        const pagegen::DrawnPage prose = pagegen::drawProsePage(12, 200, 11);
        QVERIFY(prose.image.transformed(QTransform().rotate(90)).save(sideways));
        QString fn;
        QString shown;
        QSize recognised;
        {
            OcrImgModel model;
            model.addItems({input(sideways)});
            QVERIFY(model.waitForRuns(120000));
            OcrImgItem *item = model.item(0);
            QVERIFY2(item->isSuc(), qPrintable(item->errStr()));
            const QString firstWord = prose.words.first().text;
            QVERIFY2(item->htmlResult().contains(firstWord), qPrintable(item->htmlResult()));
            shown = item->viewSrc();
            QVERIFY(shown != item->src());
            const QString local = QUrl(shown).toLocalFile();
            QVERIFY2(local.startsWith(OcrProjectDb::pagesFolderOf(model.projectFile()) + "/"),
                     qPrintable(local));
            const QImage upright(local);
            QCOMPARE(upright.size(), prose.image.size());
            recognised = item->exportPage().recognisedSize();
            QVERIFY(recognised.isValid());
            fn = model.projectFile();
        }
        OcrImgModel reloaded;
        QCOMPARE(reloaded.loadProject(fn), QString());
        QCOMPARE(reloaded.item(0)->viewSrc(), shown);
        QCOMPARE(reloaded.item(0)->exportPage().recognisedSize(), recognised);
        QCOMPARE(reloaded.rotateUpright(), true);

        // Converted again in this later session: the new upright picture takes the place of
        // the old one, which goes; nothing piles up in the pages folder.
        reloaded.item(0)->start();
        QVERIFY(reloaded.waitForRuns(120000));
        QVERIFY2(reloaded.item(0)->isSuc(), qPrintable(reloaded.item(0)->errStr()));
        const QString again = reloaded.item(0)->viewSrc();
        QVERIFY(again != shown);
        QVERIFY(QFileInfo::exists(QUrl(again).toLocalFile()));
        QVERIFY(!QFileInfo::exists(QUrl(shown).toLocalFile()));
        const QDir pages(OcrProjectDb::pagesFolderOf(fn));
        QCOMPARE(pages.entryList({"upright-*"}, QDir::Files).size(), 1);
    }

    // A page whose picture file has gone keeps its text, and the person is told.
    void missingPicturesSaidOnLoad()
    {
        const QString copy = m_tmp.filePath("gone.png");
        QFile::remove(copy);
        QVERIFY(QFile::copy(m_memo, copy));
        QString fn;
        {
            OcrImgModel model;
            model.addItems({input(copy)});
            QVERIFY(model.waitForRuns(120000));
            fn = model.projectFile();
        }
        QVERIFY(QFile::remove(copy));
        OcrImgModel reloaded;
        QSignalSpy errors(&reloaded, &OcrImgModel::errorOccurred);
        QCOMPARE(reloaded.loadProject(fn), QString());
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.first().first().toString().contains("no longer there"));
        QVERIFY(reloaded.item(0)->htmlResult().contains("Budget"));
    }
};

QTEST_MAIN(TestProjectStore)
#include "tst_project_store.moc"
