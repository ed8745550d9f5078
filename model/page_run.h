#pragma once

#include "document/page_document.h"
#include "document/page_record.h"
#include "ocr/page_note.h"
#include "ocr/page_transform.h"
#include "ocr/tesseract_result.h"
#include "platform/error.h"

#include <QSize>
#include <QString>

#include <memory>

// A recognition run of a page as a value: what the run hands back from its worker thread, and
// the one rule that decides what the page becomes after it.

// How far a run got: the last stage it completed.
enum class RunStage {
    Started,
    LanguagesChecked, // the languages' data can be loaded
    Normalised,       // the page was read, turned upright and scaled for reading
    Flattened,        // (Page Dewarp) the page was flattened, or left as it was with a note
    Recognised,       // the engine read the page
};

// Why a run ended without a recognition: None when the page was recognised, Cancelled when it
// was stopped (or removed), else the kind of failure and its text for the page's status.
using RunError = platform::Error;

struct RunResult
{
    RunStage reached = RunStage::Started;
    RunError error;
    // Only for a recognised page:
    ocr::PageNotes notes;         // what the person should know about how the page was read
    ocr::PageTransform transform; // from the source picture to the picture read
    std::shared_ptr<const TesseractResultSet> results; // never null when recognised
    QSize recognisedSize; // the picture read, which the word boxes refer to
    QString viewSrc;      // URL text of the picture shown for the page, when not its source
    // The page's new document, made from the results on the worker thread.
    std::shared_ptr<const doc::PageDocument> document;

    bool recognised() const { return error.code == platform::ErrorCode::None; }
    // A run that ended at `reached` for `code`.
    static RunResult failed(RunStage reached, platform::ErrorCode code, const QString &text)
    {
        RunResult r;
        r.reached = reached;
        r.error = RunError::of(code, text);
        return r;
    }
};

// The document of a recognised run's results (its picture size and transform).
std::shared_ptr<const doc::PageDocument> documentOf(const RunResult &r);

// What a page becomes after a run that ended with `result`, from its record `before` and
// whether it had a text (`hadText`):
// - recognised: Done, with the run's notes and picture, no error; the new document;
// - any failure, at any stage: everything the page had stays (its text with the person's
//   corrections, and the picture shown). A page that had a text stays Done with its notes,
//   the run's error kept for the message; one that had none is Failed with the run's error.
struct PageAfterRun
{
    doc::PageRecord record;
    std::shared_ptr<const doc::PageDocument> document; // null: the page keeps what it had
};
PageAfterRun pageAfterRun(const doc::PageRecord &before, bool hadText, const RunResult &result);
