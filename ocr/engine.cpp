#include "engine.h"

#include "image_input.h"

#include <omp.h>
#include <opencv2/core/utility.hpp>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ocr {

// The languages of an engine language string ("eng+deu") that the engine loads: empty pieces are
// skipped by it, and "~code" asks it not to load a language.
std::vector<std::string> language_codes(const std::string &codes)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= codes.size()) {
        size_t end = codes.find('+', start);
        if (end == std::string::npos)
            end = codes.size();
        std::string code = codes.substr(start, end - start);
        if (!code.empty() && code[0] != '~')
            out.push_back(std::move(code));
        start = end + 1;
    }
    return out;
}

bool all_languages_loaded(tesseract::TessBaseAPI &api, const char *lang)
{
    std::vector<std::string> loaded;
    api.GetLoadedLanguagesAsVector(&loaded);
    for (const std::string &code : language_codes(lang ? lang : ""))
        if (std::find(loaded.begin(), loaded.end(), code) == loaded.end())
            return false;
    return true;
}

void engine_init(tesseract::TessBaseAPI &api, const char *tessdataDir, const char *lang,
                 tesseract::OcrEngineMode oem)
{
    if (api.Init(tessdataDir, lang, oem, nullptr, 0, nullptr, nullptr, false) < 0 ||
        !all_languages_loaded(api, lang))
        throw Failure(platform::ErrorCode::EngineStart, "TessBaseAPI init failed.");
}

void image_processing_on_calling_thread()
{
    cv::setNumThreads(1);
}

namespace {

struct KeptEngine
{
    std::string key; // folder, languages and mode it was loaded with
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool inUse = false;
};

KeptEngine &kept_engine(EngineKind kind)
{
    thread_local KeptEngine engines[2];
    return engines[kind == EngineKind::Page ? 0 : 1];
}

} // namespace

EngineLease::EngineLease(EngineKind kind, const char *tessdataDir, const char *lang,
                         tesseract::OcrEngineMode oem)
{
    KeptEngine &k = kept_engine(kind);
    if (k.inUse)
        throw std::logic_error("engine already in use on this thread");
    const std::string key = std::string(tessdataDir ? tessdataDir : "") + '\n' +
                            (lang ? lang : "") + '\n' + std::to_string(int(oem));
    if (!k.api || k.key != key) {
        k.api.reset();
        k.key.clear();
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        engine_init(*api, tessdataDir, lang, oem);
        k.api = std::move(api);
        k.key = key;
        m_loaded = true;
    }
    k.inUse = true;
    m_inUse = &k.inUse;
    m_api = k.api.get();
    read_light_on_dark(*m_api, true);
}

void read_light_on_dark(tesseract::TessBaseAPI &api, bool on)
{
    api.SetVariable("tessedit_do_invert", on ? "1" : "0");
}

EngineLease::~EngineLease()
{
    m_api->Clear();
    *m_inUse = false;
}

std::string language_data_problem(const std::string &dir, const std::string &code)
{
    const std::string path = dir + "/" + code + ".traineddata";
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        return "the file is missing";
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0)
        return "the file cannot be read";
    if (st.st_size == 0)
        return "the file is empty";
    tesseract::TessBaseAPI api;
    try {
        engine_init(api, dir.c_str(), code.c_str());
    } catch (const std::exception &) {
        return "the recognition engine cannot load it";
    }
    api.End();
    return std::string();
}

void engine_use_calling_thread_only()
{
    // max-active-levels 0 makes every parallel region of this thread run with a team of one,
    // whatever thread count the region asks for. It is a per-thread setting in libgomp, so each
    // worker sets it for itself before its engine run.
    omp_set_max_active_levels(0);
}

} // namespace ocr
