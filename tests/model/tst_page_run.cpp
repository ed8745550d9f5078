#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "model/OcrImgModel.h"
#include "model/page_run.h"
#include "tests/common/pagegen.h"

#include <QtTest>

// What a page becomes after a run: a new recognition replaces its state, and a run that ends
// at any stage without one (failed or stopped) leaves the page's text, corrections included,
// its results and its picture as they were.
namespace {

std::shared_ptr<const TesseractResultSet> resultsWith(const std::string &word)
{
    TesseractResultSet set;
    auto block = std::make_unique<TesseractBlockResult>();
    TesseractWord w;
    w.left = 10;
    w.top = 10;
    w.right = 200;
    w.bottom = 40;
    w.conf = 95;
    w.text = word;
    block->words.push_back(w);
    set.add(std::move(block));
    return std::make_shared<const TesseractResultSet>(std::move(set));
}

// A page as stored before the run: never recognised, or recognised and corrected since.
OcrImgItemRecord before(bool recognised)
{
    OcrImgItemRecord r;
    r.src = r.orgSrc = QStringLiteral("file:///in/page.png");
    r.isRunning = true; // the run under way
    r.mainlang = QStringLiteral("eng");
    if (recognised) {
        r.isSuc = true;
        r.errStr = QStringLiteral("Not flattened: no text lines found");
        r.htmlResult = QStringLiteral("<div>Quarterly report, checked by hand</div>");
        r.ocrres = OcrImgItem::serializeResults(*resultsWith("Quarterly"));
        r.viewSrc = QStringLiteral("file:///pages/upright-1.jpg");
        r.recWidth = 1200;
        r.recHeight = 1600;
    } else {
        r.isSuc = false; // an earlier run failed
        r.errStr = QStringLiteral("image file not found: /in/page.png");
        r.errCode = platform::ErrorCode::FileGone;
    }
    return r;
}

struct Failure
{
    const char *name;
    RunStage reached;
    platform::ErrorCode code;
    const char *text;
};

const Failure kFailures[] = {
    {"no_work_folder", RunStage::Started, platform::ErrorCode::NoPrivateTemp,
     "no private temporary folder"},
    {"language_missing", RunStage::Started, platform::ErrorCode::EngineStart,
     "The language data of 'fra' cannot be used: not installed."},
    {"picture_unreadable", RunStage::LanguagesChecked, platform::ErrorCode::ImageUnreadable,
     "cannot read image: /in/page.png"},
    {"stopped_after_normalising", RunStage::Normalised, platform::ErrorCode::Cancelled, "Stopped."},
    {"engine_fails", RunStage::Normalised, platform::ErrorCode::RecognitionFailed,
     "the engine could not recognise the image"},
    {"engine_fails_after_flattening", RunStage::Flattened, platform::ErrorCode::RecognitionFailed,
     "the engine could not recognise the image"},
    {"engine_will_not_start", RunStage::Flattened, platform::ErrorCode::LanguageSetAside,
     "TessBaseAPI init failed. The language data of 'fra' is damaged and was set aside."},
    {"stopped_before_start", RunStage::Started, platform::ErrorCode::Cancelled, "Stopped."},
};

} // namespace

class TestPageRun : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;

private slots:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void failureKeepsThePage_data()
    {
        QTest::addColumn<bool>("recognised");
        QTest::addColumn<int>("failure");
        for (int i = 0; i < int(std::size(kFailures)); ++i) {
            QTest::addRow("first_run_%s", kFailures[i].name) << false << i;
            QTest::addRow("reconvert_%s", kFailures[i].name) << true << i;
        }
    }
    void failureKeepsThePage()
    {
        QFETCH(bool, recognised);
        QFETCH(int, failure);
        const Failure &f = kFailures[failure];
        const OcrImgItemRecord was = before(recognised);
        const RunResult result = RunResult::failed(f.reached, f.code, QString::fromUtf8(f.text));
        QVERIFY(!result.recognised());

        const OcrImgItemRecord after = pageAfterRun(was, result);
        QVERIFY(!after.isRunning);
        QCOMPARE(after.isSuc, recognised);
        QCOMPARE(after.htmlResult, was.htmlResult); // a correction survives
        QCOMPARE(after.ocrres, was.ocrres);
        QCOMPARE(after.viewSrc, was.viewSrc);
        QCOMPARE(after.recWidth, was.recWidth);
        QCOMPARE(after.recHeight, was.recHeight);
        QCOMPARE(after.src, was.src);
        QCOMPARE(after.mainlang, was.mainlang);
        // A recognised page keeps its own status; one never recognised says why it failed.
        QCOMPARE(after.errStr, recognised ? was.errStr : QString::fromUtf8(f.text));
        QCOMPARE(after.errCode, recognised ? platform::ErrorCode::None : f.code);
    }

    void recognitionReplacesThePage_data()
    {
        QTest::addColumn<bool>("recognised");
        QTest::addRow("first_run") << false;
        QTest::addRow("reconvert_replaces_the_correction") << true;
    }
    void recognitionReplacesThePage()
    {
        QFETCH(bool, recognised);
        const OcrImgItemRecord was = before(recognised);
        RunResult result;
        result.reached = RunStage::Recognised;
        result.results = resultsWith("Revenue");
        result.html = QStringLiteral("<div>Revenue</div>");
        result.recognisedSize = QSize(800, 1000);
        result.viewSrc = QStringLiteral("file:///pages/upright-2.jpg");
        result.warning = QStringLiteral("The picture is incomplete (truncated); only the part that "
                                        "could be read was recognised.");

        const OcrImgItemRecord after = pageAfterRun(was, result);
        QVERIFY(after.isSuc);
        QVERIFY(!after.isRunning);
        QCOMPARE(after.htmlResult, result.html);
        QCOMPARE(after.errStr, result.warning);
        QCOMPARE(after.errCode, platform::ErrorCode::None);
        QCOMPARE(after.viewSrc, result.viewSrc);
        QCOMPARE(QSize(after.recWidth, after.recHeight), result.recognisedSize);
        QCOMPARE(after.ocrres, OcrImgItem::serializeResults(*result.results));
        QCOMPARE(after.src, was.src);
    }

    // The same through the page model with its project: the page in the window and the page
    // in the project file keep the correction after a re-convert that fails at any stage; a
    // stopped run is dropped; a recognition replaces both.
    void modelKeepsCorrectionsOnFailure()
    {
        startup::installRequiredLangData(OcrLangDb::tdataDir());
        const QString picture = m_tmp.filePath("page.png");
        QVERIFY(pagegen::drawText({"Quarterly report", "Revenue grew"}, 14, 300, 1600, 700)
                    .image.save(picture));
        OcrImgModel model;
        ImgUrlInputItem in;
        in.src = in.orgSrc = QUrl::fromLocalFile(picture).toString();
        model.addItems({in});
        QVERIFY(model.waitForRuns(240000));
        QTRY_VERIFY_WITH_TIMEOUT(model.item(0) && model.item(0)->isSuc(), 20000);
        OcrImgItem *page = model.item(0);
        const QString corrected = QStringLiteral("<div>Quarterly report, checked by hand</div>");
        page->setHtmlResult(corrected);
        QVERIFY(page->updateHtml2ProjectDb(corrected));
        const QString fn = model.projectFile();
        const QString view = page->viewSrc();

        auto stored = [&fn]() {
            OcrImgModel reader;
            const QString err = reader.loadProject(fn);
            return err.isEmpty() && reader.item(0) ? reader.item(0)->htmlResult()
                                                   : QStringLiteral("(unreadable: %1)").arg(err);
        };
        for (const Failure &f : kFailures) {
            page->markRunStarted();
            model.runFinished(
                page, std::make_shared<std::atomic_bool>(f.code == platform::ErrorCode::Cancelled),
                std::make_shared<const RunResult>(
                    RunResult::failed(f.reached, f.code, QString::fromUtf8(f.text))));
            QVERIFY2(page->isSuc(), f.name);
            // A stopped run's outcome is dropped: the stop itself says what the page is now.
            const bool stopped = f.code == platform::ErrorCode::Cancelled;
            QVERIFY2(page->isRunning() == stopped, f.name);
            page->setIsRunning(false);
            QCOMPARE(page->htmlResult(), corrected);
            QCOMPARE(page->viewSrc(), view);
            QCOMPARE(stored(), corrected);
        }

        auto result = std::make_shared<RunResult>();
        result->reached = RunStage::Recognised;
        result->results = resultsWith("Revenue");
        result->html = QStringLiteral("<div>Revenue</div>");
        model.runFinished(page, std::make_shared<std::atomic_bool>(false), result);
        QCOMPARE(page->htmlResult(), result->html);
        QCOMPARE(stored(), result->html);
        QCOMPARE(page->ocrResults().size(), size_t(1));
    }
};

QTEST_MAIN(TestPageRun)
#include "tst_page_run.moc"
