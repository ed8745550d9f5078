/*
 * Feeds made-up run outcomes to the page logic and checks what is left of the page. Two
 * data-driven tests call pageAfterRun directly on a record from before() and look at the record
 * and document it returns. The last test recognises a drawn picture for real, corrects its text,
 * then hands outcomes to OcrImgModel::runFinished and compares the page in memory with the one
 * read back from the project file. The failure table serves both levels, so a new row in it is
 * tried on a first run, on a re-convert and through the model.
 */
#include "app/startup.h"
#include "db/OcrLangDb.h"
#include "document/page_text.h"
#include "model/OcrImgModel.h"
#include "model/page_run.h"
#include "tests/common/docgen.h"
#include "tests/common/pagegen.h"

#include <QtTest>

// What a page becomes after a run: a new recognition replaces its state, and a run that ends
// at any stage without one (failed or stopped) leaves the page's text, corrections included,
// its results and its picture as they were.
namespace {

// Builds the smallest result that still yields text: one block holding one word. The tests expect
// exactly that word back, as plain text "Revenue" or as "<div>Revenue</div>", so a second word or
// block here would change both expectations.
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

// A page's record before the run (the run under way): never read (an earlier run failed), or
// read and corrected since.
doc::PageRecord before(bool recognised)
{
    // The state is Running in both cases, so it cannot tell whether the page was read before; that
    // is why pageAfterRun gets the flag as a separate argument. The unread page starts with an old
    // FileGone error, which a failed run has to replace and a recognition has to clear.
    doc::PageRecord r;
    r.src = r.orgSrc = QStringLiteral("file:///in/page.png");
    r.state = doc::PageState::Running;
    if (recognised) {
        r.notes = {{ocr::NoteCode::NotFlattened, "Not flattened: no text lines found"}};
        r.viewSrc = QStringLiteral("file:///pages/upright-1.jpg");
    } else {
        r.error = platform::Error::of(platform::ErrorCode::FileGone,
                                      "image file not found: /in/page.png");
    }
    return r;
}

// One way for a run to end without a recognition. The name labels the data row and the model
// test's messages; the text is compared whole with the error kept in the record.
struct Failure
{
    const char *name;
    RunStage reached;
    platform::ErrorCode code;
    const char *text;
};

// The stages go from Started to Flattened and stop short of Recognised. Rows with the code
// Cancelled are treated apart in the model test, which expects their outcome to be dropped.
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
        // Each failure gives two rows, so the eight entries make sixteen. The row carries the
        // index, an int that QFETCH can read without registering Failure as a metatype.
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
        const doc::PageRecord was = before(recognised);
        const RunResult result = RunResult::failed(f.reached, f.code, QString::fromUtf8(f.text));
        QVERIFY(!result.recognised());

        const PageAfterRun after = pageAfterRun(was, recognised, result);
        QVERIFY(!after.record.busy());
        QVERIFY(!after.document); // the text it has, a correction included, stays
        // The same failure ends differently by history: "first_run_engine_fails" gives Failed,
        // "reconvert_engine_fails" gives Done, as the earlier text still stands.
        QCOMPARE(after.record.state, recognised ? doc::PageState::Done : doc::PageState::Failed);
        QCOMPARE(after.record.viewSrc, was.viewSrc);
        QCOMPARE(after.record.src, was.src);
        QCOMPARE(after.record.options, was.options);
        // A recognised page keeps its notes; the run's failure is what the error says.
        QCOMPARE(after.record.notes, was.notes);
        QCOMPARE(after.record.error.text, std::string(f.text));
        QCOMPARE(after.record.error.code, f.code);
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
        const doc::PageRecord was = before(recognised);
        // Notes and picture differ from those in before() (upright-2 against upright-1), so a
        // value carried over from the old record would show up in the comparisons.
        RunResult result;
        result.reached = RunStage::Recognised;
        result.results = resultsWith("Revenue");
        result.recognisedSize = QSize(800, 1000);
        result.transform.sourceSize = {1600, 2000};
        // Halves both sides, 1600 x 2000 to 800 x 1000. The step's target must agree with
        // recognisedSize above, which is the image size expected of the document.
        result.transform.append(ocr::TransformStep::scale({1600, 2000}, {800, 1000}));
        result.viewSrc = QStringLiteral("file:///pages/upright-2.jpg");
        result.notes = {{ocr::NoteCode::PictureIncomplete,
                         "The picture is incomplete (truncated); only the part that could be "
                         "read was recognised."}};

        const PageAfterRun after = pageAfterRun(was, recognised, result);
        QCOMPARE(after.record.state, doc::PageState::Done);
        QCOMPARE(after.record.notes, result.notes);
        QVERIFY(!after.record.error.failed());
        QCOMPARE(after.record.viewSrc, result.viewSrc);
        QVERIFY(after.document);
        QCOMPARE(doc::plainText(*after.document), QString("Revenue"));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(after.document->imageSize, (ocr::SizeI{800, 1000}));
        QCOMPARE(after.document->transform, result.transform);
        QVERIFY(!after.document->hasCorrections());
        QCOMPARE(after.record.src, was.src);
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
        // Keeps the event loop turning for up to 20 seconds until the page counts as read, and
        // checks that the item exists before it is used below.
        QTRY_VERIFY_WITH_TIMEOUT(model.item(0) && model.item(0)->isSuc(), 20000);
        OcrImgItem *page = model.item(0);
        QVERIFY(page->applyText(QStringLiteral("<div>Quarterly report, checked by hand</div>")));
        const QString corrected = page->htmlResult();
        QVERIFY(corrected.contains("checked by hand"));
        const QString fn = model.projectFile();
        const QString view = page->viewSrc();

        // Loads the project into a fresh model on each call, so the answer comes from the file and
        // not from the memory of the model under test. A load error is returned as text that
        // cannot equal the expected HTML, so the comparison fails and shows the reason.
        auto stored = [&fn]() {
            OcrImgModel reader;
            const QString err = reader.loadProject(fn);
            return err.isEmpty() && reader.item(0) ? reader.item(0)->htmlResult()
                                                   : QStringLiteral("(unreadable: %1)").arg(err);
        };
        for (const Failure &f : kFailures) {
            // Puts the page in the running state without starting the engine, so the outcome
            // passed next is the one that counts.
            page->markRunStarted();
            // The flag marks the run as stopped and is true just for the Cancelled rows.
            model.runFinished(
                page, std::make_shared<std::atomic_bool>(f.code == platform::ErrorCode::Cancelled),
                std::make_shared<const RunResult>(
                    RunResult::failed(f.reached, f.code, QString::fromUtf8(f.text))));
            // Holds for a stopped row too, while the page still counts as running: isSuc does not
            // mean that the run is over.
            QVERIFY2(page->isSuc(), f.name);
            // A stopped run's outcome is dropped: the stop itself says what the page is now.
            const bool stopped = f.code == platform::ErrorCode::Cancelled;
            QVERIFY2(page->isRunning() == stopped, f.name);
            // Ends the run that a stopped row leaves standing, so that the next row starts from
            // the same page.
            page->setState(doc::PageState::Done);
            QCOMPARE(page->htmlResult(), corrected);
            QCOMPARE(page->viewSrc(), view);
            QCOMPARE(stored(), corrected);
        }

        // Comes last because it replaces the corrected text that each round of the loop compares
        // with. The stop flag is false here, so the outcome is taken.
        auto result = std::make_shared<RunResult>();
        result->reached = RunStage::Recognised;
        result->results = resultsWith("Revenue");
        model.runFinished(page, std::make_shared<std::atomic_bool>(false), result);
        QCOMPARE(page->htmlResult(), QString("<div>Revenue</div>"));
        QCOMPARE(stored(), QString("<div>Revenue</div>"));
        QVERIFY(!page->hasCorrections());
    }
};

// A Q_OBJECT class defined in a .cpp file needs its moc output included here, after the class.
QTEST_MAIN(TestPageRun)
#include "tst_page_run.moc"
