#pragma once

// The recognition engine: starting it with its languages, keeping one loaded engine per thread,
// checking language data, and keeping each engine run on one core.

#include <tesseract/publictypes.h>

#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace ocr {

// The languages of an engine language string ("eng+deu") that the engine loads: empty pieces are
// skipped by it, and "~code" asks it not to load a language.
std::vector<std::string> language_codes(const std::string &codes);

// True when every language of `lang` ("eng+deu") was loaded by the engine. The engine itself
// only fails when none loads, and would silently recognise without the missing ones.
bool all_languages_loaded(tesseract::TessBaseAPI &api, const char *lang);

// Initialises an engine in engine mode `oem` (the default unless given), with no configuration
// and no variables, and checks that every requested language loaded; throws
// std::runtime_error("TessBaseAPI init failed.") otherwise.
void engine_init(tesseract::TessBaseAPI &api, const char *tessdataDir, const char *lang,
                 tesseract::OcrEngineMode oem = tesseract::OEM_DEFAULT);

// Makes image processing (OpenCV) run on the calling thread, for the whole process. Pages are
// read in parallel, one per worker and core; OpenCV's own helper threads would only compete
// with the other workers and spin between their tasks (about 0.15 s of processor time per page
// measured). Call once before the first page run.
void image_processing_on_calling_thread();

// Engines kept by each thread, one of each kind: loading a language model costs a good part of
// a page's time (about 0.1 s for English, 0.23 s for the orientation model), so the pages a
// worker reads one after another share one loaded engine.
enum class EngineKind { Page, Orientation };

// The calling thread's engine of `kind`, loaded with `lang` from `tessdataDir` in engine mode
// `oem` on first use and again whenever the folder, the languages or the mode differ from the
// last use; kept until the thread ends. Loading checks every language as engine_init() does and
// throws std::runtime_error("TessBaseAPI init failed.") leaving no engine behind. The lease
// clears the engine's image and results when it ends, so nothing of one page reaches the next;
// settings (page segmentation mode, variables) must be set by every use. One lease of a kind per
// thread at a time (a second one throws std::logic_error). Every lease starts with the engine's
// second reading of unsure lines as light on dark turned on (see read_light_on_dark).
class EngineLease
{
public:
    EngineLease(EngineKind kind, const char *tessdataDir, const char *lang,
                tesseract::OcrEngineMode oem = tesseract::OEM_DEFAULT);
    ~EngineLease();
    EngineLease(const EngineLease &) = delete;
    EngineLease &operator=(const EngineLease &) = delete;

    tesseract::TessBaseAPI &api() { return *m_api; }
    // True when this lease loaded the engine (the first use, or a change of languages).
    bool loaded() const { return m_loaded; }

private:
    tesseract::TessBaseAPI *m_api = nullptr;
    bool *m_inUse = nullptr;
    bool m_loaded = false;
};

// Turns the engine's second reading of unsure lines, inverted, on or off. With it the engine
// reads light letters on dark ground (a heading printed white on black, a dark table heading),
// but reads every line it is unsure of twice, which on a page without any dark ground costs
// time and only now and then a character. Set per page (may_hold_light_text).
void read_light_on_dark(tesseract::TessBaseAPI &api, bool on);

// Why the data file "<dir>/<code>.traineddata" of one language cannot be used, or an empty
// string: missing, unreadable, empty, or the engine cannot load it. Costs one engine start
// (a few hundred milliseconds and the model's memory).
std::string language_data_problem(const std::string &dir, const std::string &code);

// Limits OpenMP on the calling thread to one thread per parallel region, so that one engine
// run costs one core. Cheap and idempotent; the engine entry points call it themselves.
void engine_use_calling_thread_only();

} // namespace ocr
