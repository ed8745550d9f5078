#pragma once

#include "db/OcrProjectTypes.h"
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
    QString warning; // what the person should know about the page (a note), or empty
    std::shared_ptr<const TesseractResultSet> results; // never null when recognised
    QString html;
    QSize recognisedSize; // the image the word boxes refer to
    QString viewSrc;      // URL text of the picture shown for the page, when not its source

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

// The page's stored state after a run that ended with `result`, from its state `before`:
// - recognised: the new text, results, picture and size, the warning as its status;
// - any failure or a cancel, at any stage: everything the page had stays (its text with the
//   person's corrections, its results, fields and picture), and the run no longer counts as
//   under way. A page that had been recognised stays recognised with its status; one that had
//   not is failed with the run's error text.
OcrImgItemRecord pageAfterRun(const OcrImgItemRecord &before, const RunResult &result);
