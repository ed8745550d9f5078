/*
 * Works out a page's next record and document from a finished run, building the document from the
 * raw results when the run brought none.
 */
#include "page_run.h"

#include "document/page_results.h"

std::shared_ptr<const doc::PageDocument> documentOf(const RunResult &r)
{
    if (!r.results)
        return nullptr;
    const ocr::SizeI size{r.recognisedSize.width(), r.recognisedSize.height()};
    return std::make_shared<const doc::PageDocument>(
        doc::fromResults(*r.results, size.empty() ? ocr::SizeI() : size, r.transform));
}

PageAfterRun pageAfterRun(const doc::PageRecord &before, bool hadText, const RunResult &result)
{
    PageAfterRun after;
    after.record = before;
    // No error alone is not enough: without a document or results the page keeps its own document,
    // and the run is handled as a failure.
    if (result.recognised() && (result.document || result.results)) {
        after.record.state = doc::PageState::Done;
        after.record.notes = result.notes;
        after.record.error = platform::Error();
        after.record.viewSrc = result.viewSrc;
        after.document = result.document ? result.document : documentOf(result);
        return after;
    }
    // A run that reports no error but brought nothing still needs a text to show.
    after.record.error =
        result.recognised()
            ? platform::Error::of(platform::ErrorCode::Unknown, "The run ended without a result.")
            : result.error;
    after.record.state = hadText ? doc::PageState::Done : doc::PageState::Failed;
    return after;
}
