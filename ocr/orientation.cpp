#include "orientation.h"

#include "engine.h"
#include "image_input.h"
#include "pix_guard.h"
#include "text_metrics.h"

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace ocr {

// Skew is found by the projection-profile method: the ink of a page whose text lines run
// along a direction piles up into sharp peaks when projected across that direction, so the
// direction whose profile has the largest sum of squared bin counts is the lines' direction.
// The search runs on a copy about 1200 pixels long, over -10..10 degrees in half-degree steps,
// then refines around the best step in tenths of a degree.
double estimate_skew(const cv::Mat &gray)
{
    if (gray.empty() || gray.channels() != 1)
        return 0;
    const int longSide = std::max(gray.cols, gray.rows);
    cv::Mat small;
    if (longSide > 1200) {
        const double f = 1200.0 / longSide;
        cv::resize(gray, small, cv::Size(), f, f, cv::INTER_AREA);
    } else {
        small = gray;
    }
    cv::Mat bw;
    cv::threshold(small, bw, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
    std::vector<cv::Point> ink;
    cv::findNonZero(bw, ink);
    // Too little ink to have lines, or so much that it is a picture rather than text.
    if (ink.size() < 500 || ink.size() > bw.total() / 3)
        return 0;
    const size_t stride = std::max<size_t>(1, ink.size() / 150000);

    const int offset = bw.cols + 1;
    std::vector<int> hist(static_cast<size_t>(bw.rows + 2 * offset + 2));
    auto score = [&](double deg) {
        const double a = deg * CV_PI / 180.0;
        const double sn = std::sin(a), cs = std::cos(a);
        std::fill(hist.begin(), hist.end(), 0);
        // r is constant along a line falling to the right at angle `a`.
        for (size_t i = 0; i < ink.size(); i += stride) {
            const int r = static_cast<int>(ink[i].y * cs - ink[i].x * sn) + offset;
            ++hist[static_cast<size_t>(r)];
        }
        double sum = 0;
        for (int h : hist)
            sum += double(h) * h;
        return sum;
    };

    std::vector<double> coarse;
    double best = 0, bestScore = -1;
    for (double d = -kMaxSkewDegrees; d <= kMaxSkewDegrees + 1e-9; d += 0.5) {
        const double sc = score(d);
        coarse.push_back(sc);
        if (sc > bestScore) {
            bestScore = sc;
            best = d;
        }
    }
    const double centre = best;
    for (double d = centre - 0.4; d <= centre + 0.4 + 1e-9; d += 0.1) {
        const double sc = score(d);
        if (sc > bestScore) {
            bestScore = sc;
            best = d;
        }
    }
    // A page of text has one clear peak; a picture or noise gives a flat curve.
    std::sort(coarse.begin(), coarse.end());
    const double median = coarse[coarse.size() / 2];
    if (bestScore < 1.15 * median)
        return 0;
    if (std::abs(best) < 0.3 || std::abs(best) > kMaxSkewDegrees)
        return 0;
    return std::round(best * 10.0) / 10.0;
}

int detect_upright_turn(const std::string &tessdataDir, const cv::Mat &gray, float *conf,
                        std::string *note)
{
    auto say = [note](const char *why) {
        if (note)
            *note = why;
        return 0;
    };
    if (conf)
        *conf = 0;
    if (gray.empty() || gray.channels() != 1)
        return say("no image");
    const std::string osd = tessdataDir + "/osd.traineddata";
    if (!file_problem(osd.c_str()).empty())
        return say("no orientation data (osd.traineddata)");

    // Orientation is told from a sample of characters on a half-size copy: enough for a clear
    // answer on a page of text, at a fraction of the cost of a full-size detection.
    cv::Mat sample = gray;
    int ppi = 300;
    const int longSide = std::max(gray.cols, gray.rows);
    if (longSide > kOsdLongSide) {
        const double f = double(kOsdLongSide) / longSide;
        cv::resize(gray, sample, cv::Size(), f, f, cv::INTER_AREA);
        ppi = std::max(70, static_cast<int>(300 * f));
    }
    const ocr::PixPtr image = pix_from_mat(sample, ppi);
    Pix *pix = image.get();
    if (!pix)
        return say("out of memory");
    int deg = 0;
    float c = 0;
    bool found = false;
    try {
        // Declared after the image: the lease clears the engine before the image goes.
        ocr::EngineLease lease(ocr::EngineKind::Orientation, tessdataDir.c_str(), "osd",
                               tesseract::OEM_TESSERACT_ONLY);
        tesseract::TessBaseAPI &api = lease.api();
        api.SetVariable("min_characters_to_try", "25");
        api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
        api.SetImage(pix);
        found = api.DetectOrientationScript(&deg, &c, nullptr, nullptr);
    } catch (const std::runtime_error &) {
        return say("orientation data does not load");
    }
    if (conf)
        *conf = c;
    if (!found)
        return say("too little text to tell the orientation");
    if (c < kMinOrientConf)
        return say("orientation unsure");
    // `deg` is how far the text stands turned clockwise; turning the page by the rest of a full
    // turn sets it upright (a page turned 90 degrees clockwise reports 90 and is turned 270).
    return (360 - ((deg % 360) + 360) % 360) % 360;
}

cv::Mat turn_image(const cv::Mat &img, int clockwiseDegrees)
{
    cv::Mat out;
    switch (((clockwiseDegrees % 360) + 360) % 360) {
    case 90:
        cv::rotate(img, out, cv::ROTATE_90_CLOCKWISE);
        return out;
    case 180:
        cv::rotate(img, out, cv::ROTATE_180);
        return out;
    case 270:
        cv::rotate(img, out, cv::ROTATE_90_COUNTERCLOCKWISE);
        return out;
    default:
        return img;
    }
}

cv::Mat deskew_image(const cv::Mat &img, double clockwiseSkew)
{
    if (clockwiseSkew == 0 || img.empty())
        return img;
    const cv::Point2f centre(img.cols / 2.0f, img.rows / 2.0f);
    // OpenCV's positive angles turn counter-clockwise on screen (y down): that undoes a
    // clockwise skew.
    cv::Mat m = cv::getRotationMatrix2D(centre, clockwiseSkew, 1.0);
    const cv::Rect2f box =
        cv::RotatedRect(centre, img.size(), float(clockwiseSkew)).boundingRect2f();
    const cv::Size size(static_cast<int>(std::ceil(box.width)),
                        static_cast<int>(std::ceil(box.height)));
    m.at<double>(0, 2) += size.width / 2.0 - centre.x;
    m.at<double>(1, 2) += size.height / 2.0 - centre.y;
    cv::Mat out;
    cv::warpAffine(img, out, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
    return out;
}

bool latin_script_only(const std::string &languages)
{
    // The engine's language codes for languages written in the Latin alphabet.
    static const char *const latin[] = {"afr",          "aze",
                                        "bos",          "bre",
                                        "cat",          "ceb",
                                        "ces",          "cos",
                                        "cym",          "dan",
                                        "deu",          "eng",
                                        "enm",          "epo",
                                        "est",          "eus",
                                        "fao",          "fil",
                                        "fin",          "fra",
                                        "frm",          "fry",
                                        "gla",          "gle",
                                        "glg",          "hat",
                                        "hrv",          "hun",
                                        "ind",          "isl",
                                        "ita",          "ita_old",
                                        "jav",          "lat",
                                        "lav",          "lit",
                                        "ltz",          "mlt",
                                        "mri",          "msa",
                                        "nld",          "nor",
                                        "oci",          "pol",
                                        "por",          "que",
                                        "ron",          "slk",
                                        "slv",          "spa",
                                        "spa_old",      "sqi",
                                        "swa",          "swe",
                                        "tgl",          "ton",
                                        "tur",          "uzb",
                                        "vie",          "yor",
                                        "script/Latin", "script/Vietnamese"};
    const std::vector<std::string> codes = language_codes(languages);
    return !codes.empty() && std::all_of(codes.begin(), codes.end(), [](const std::string &code) {
        return std::find_if(std::begin(latin), std::end(latin),
                            [&code](const char *l) { return code == l; }) != std::end(latin);
    });
}

namespace {

// What the page engine reads on a sample of lines: the confidence of its words, each weighted by
// its length, summed, and the number of characters.
struct SampleReading
{
    double confidenceSum = 0;
    long long chars = 0;
    // The mean confidence; -1 when no word was read.
    double confidence() const { return chars > 0 ? confidenceSum / double(chars) : -1; }
    SampleReading &operator+=(const SampleReading &o)
    {
        confidenceSum += o.confidenceSum;
        chars += o.chars;
        return *this;
    }
};

SampleReading read_sample(tesseract::TessBaseAPI &api, const cv::Mat &sample)
{
    SampleReading r;
    if (sample.empty())
        return r;
    const PixPtr pix = pix_from_mat(sample, 0);
    if (!pix)
        return r;
    api.SetImage(pix.get());
    api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    if (api.Recognize(nullptr) >= 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it) {
            it->Begin();
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
                if (!text)
                    continue;
                const size_t n = std::strlen(text.get());
                r.confidenceSum += double(it->Confidence(tesseract::RIL_WORD)) * double(n);
                r.chars += static_cast<long long>(n);
            } while (it->Next(tesseract::RIL_WORD));
        }
    }
    api.Clear();
    return r;
}

// The page's text lines best for telling its orientation, best first: the longest blobs whose
// height is that of a line of characters `charHeight` (> 0) high (not rules, not two lines run
// together), of those the ones with the most pieces of ink of a character's height (a row of
// dashes or dots makes a long blob too, of low pieces); at most kSampleLines of them.
std::vector<cv::Rect> sample_lines(const cv::Mat &grey, const LineBlobs &blobs, int charHeight)
{
    constexpr size_t kSampleLines = 3;
    std::vector<cv::Rect> lines;
    for (const cv::Rect &r : blobs.lines)
        if (charHeight > 0 && r.height * 10 >= charHeight * 8 && r.height * 10 <= charHeight * 25)
            lines.push_back(r);
    std::sort(lines.begin(), lines.end(),
              [](const cv::Rect &a, const cv::Rect &b) { return a.width > b.width; });
    if (lines.size() > 4 * kSampleLines)
        lines.resize(4 * kSampleLines);
    std::vector<std::pair<int, cv::Rect>> byCharacters;
    for (const cv::Rect &r : lines) {
        cv::Mat bw, labels, stats, centroids;
        cv::threshold(grey(r), bw, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
        const int n = cv::connectedComponentsWithStats(bw, labels, stats, centroids, 8, CV_32S);
        int characters = 0;
        for (int i = 1; i < n; ++i) {
            const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
            characters += h * 2 >= charHeight && h <= 2 * charHeight ? 1 : 0;
        }
        if (characters >= 3)
            byCharacters.emplace_back(characters, r);
    }
    std::stable_sort(byCharacters.begin(), byCharacters.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    lines.clear();
    for (size_t i = 0; i < byCharacters.size() && i < kSampleLines; ++i)
        lines.push_back(byCharacters[i].second);
    return lines;
}

// The lines [first, last) of `lines` cut out of `grey` and stacked one under the other, each at
// most kSampleWidth wide (its middle). Empty when that leaves no line.
cv::Mat stack_lines(const cv::Mat &grey, const std::vector<cv::Rect> &lines, size_t first,
                    size_t last, int charHeight)
{
    constexpr int kSampleWidth = 1400;
    const int pad = std::max(3, charHeight / 4);
    std::vector<cv::Mat> cuts;
    int width = 0, height = 2 * pad;
    for (size_t i = first; i < last && i < lines.size(); ++i) {
        const cv::Rect &r = lines[i];
        cv::Rect cut(r.x - pad, r.y - pad / 2, std::min(r.width, kSampleWidth) + 2 * pad,
                     r.height + pad);
        if (r.width > kSampleWidth)
            cut.x += (r.width - kSampleWidth) / 2;
        cut &= cv::Rect(0, 0, grey.cols, grey.rows);
        if (cut.empty())
            continue;
        cuts.push_back(grey(cut));
        width = std::max(width, cut.width);
        height += cut.height + 2 * pad;
    }
    if (cuts.empty())
        return cv::Mat();
    cv::Mat sample(height, width + 4 * pad, CV_8UC1, cv::Scalar(255));
    int y = 2 * pad;
    for (const cv::Mat &c : cuts) {
        c.copyTo(sample(cv::Rect(2 * pad, y, c.cols, c.rows)));
        y += c.rows + 2 * pad;
    }
    return sample;
}

// The sample lines stacked, all of them.
cv::Mat line_sample(const cv::Mat &grey, const LineBlobs &blobs, int charHeight)
{
    if (charHeight <= 0)
        charHeight = blobs.height;
    const std::vector<cv::Rect> lines = sample_lines(grey, blobs, charHeight);
    return stack_lines(grey, lines, 0, lines.size(), charHeight);
}

} // namespace

int read_upright_turn(const UprightOptions &upright, const cv::Mat &grey, const LineBlobs &across,
                      int charHeight, float *conf, std::string *note)
{
    auto say = [note](const char *why) {
        if (note)
            *note = why;
        return 0;
    };
    if (conf)
        *conf = 0;
    const std::string lang = upright.languages.empty() ? std::string("eng") : upright.languages;
    try {
        EngineLease lease(EngineKind::Page, upright.tessdataDir.c_str(), lang.c_str());
        // The sample lines are dark letters cut from the page's ink; read inverted as well, they
        // would only cost time, since every line read the wrong way round is unsure.
        read_light_on_dark(lease.api(), false);
        // The lines as they lie first, the best of them alone: most pages are upright, and then
        // one line read with confidence is enough. Read upside down, no receipt's best line came
        // near that (52 at most), and a page turned a quarter has no line lying across to read.
        if (charHeight <= 0)
            charHeight = across.height;
        const std::vector<cv::Rect> lines = sample_lines(grey, across, charHeight);
        SampleReading asIsReading =
            read_sample(lease.api(), stack_lines(grey, lines, 0, 1, charHeight));
        if (asIsReading.confidence() < kUprightReadingConf)
            asIsReading +=
                read_sample(lease.api(), stack_lines(grey, lines, 1, lines.size(), charHeight));
        const double asIs = asIsReading.confidence();
        if (asIs >= kUprightReadingConf) {
            if (conf)
                *conf = float(asIs);
            return 0;
        }
        // Then the same lines upside down: text read the wrong way round reads far worse.
        const cv::Mat sample = stack_lines(grey, lines, 0, lines.size(), charHeight);
        double flipped = -1;
        if (!sample.empty()) {
            cv::Mat turned;
            cv::rotate(sample, turned, cv::ROTATE_180);
            flipped = read_sample(lease.api(), turned).confidence();
        }
        if (conf)
            *conf = float(std::abs(flipped - asIs));
        // One way reads as text and the other does not.
        if (asIs >= kClearReadingConf && asIs >= flipped + kClearReadingMargin)
            return 0;
        if (flipped >= kClearReadingConf + 5 && flipped >= asIs + kClearReadingMargin)
            return 180;
        // Otherwise the lines may run down the page (a page lying sideways): found again on the
        // page turned a quarter, they are read both ways, and the way that reads best wins.
        const cv::Mat quarter = turn_image(grey, 90);
        const int turnedHeight = character_height(quarter); // widths become heights
        const cv::Mat sideways = line_sample(quarter, line_blobs(quarter), turnedHeight);
        std::vector<std::pair<double, int>> reads{{asIs, 0}, {flipped, 180}};
        if (!sideways.empty()) {
            cv::Mat other;
            cv::rotate(sideways, other, cv::ROTATE_180);
            reads.emplace_back(read_sample(lease.api(), sideways).confidence(), 90);
            reads.emplace_back(read_sample(lease.api(), other).confidence(), 270);
        }
        std::sort(reads.begin(), reads.end(),
                  [](const auto &x, const auto &y) { return x.first > y.first; });
        const double best = reads[0].first;
        if (best < 0)
            return say("no words to tell the orientation by");
        if (conf)
            *conf = float(best - reads[1].first);
        if (reads[0].second != 0 && best >= kTurnedReadingConf &&
            best >= asIs + kTurnReadingMargin && best >= reads[1].first + kTurnReadingMargin / 2)
            return reads[0].second;
        return say("orientation unsure");
    } catch (const std::runtime_error &) {
        // Languages that do not load fail the page's recognition anyway; the orientation is
        // still told by the engine's script detection.
        return detect_upright_turn(upright.tessdataDir, grey, conf, note);
    }
}

void set_upright(cv::Mat &img, cv::Mat &grey, const UprightOptions &upright, UprightResult *result,
                 const std::function<void(const char *)> &stepDone, int charHeight)
{
    auto step = [&stepDone](const char *name) {
        if (stepDone)
            stepDone(name);
    };
    const bool colour = img.channels() > 1;
    UprightResult done;
    auto straighten = [&](double skew) {
        if (skew == 0)
            return;
        grey = deskew_image(grey, skew);
        img = colour ? deskew_image(img, skew) : grey;
        done.skew += skew;
    };
    if (upright.deskew) {
        straighten(estimate_skew(grey));
        step("skew");
    }
    if (!upright.rotate) {
        if (result)
            *result = done;
        return;
    }
    // Most pages lie upright, and in Latin script their lines show it at once by the letters
    // rising above and hanging below them. Otherwise the page engine reads a few lines.
    const bool latin = latin_script_only(upright.languages);
    const LineBlobs across = line_blobs(grey, latin);
    step("lines");
    if (latin && across.shapes.upright()) {
        done.uprightByLines = true;
        if (result)
            *result = done;
        return;
    }
    done.rotation = read_upright_turn(upright, grey, across,
                                      charHeight > 0 ? charHeight : character_height(grey),
                                      &done.orientConf, &done.note);
    step("orient");
    if (done.rotation != 0) {
        grey = turn_image(grey, done.rotation);
        img = colour ? turn_image(img, done.rotation) : grey;
        // A page that lay sideways could not be straightened before.
        if (upright.deskew && done.rotation != 180) {
            straighten(estimate_skew(grey));
            step("skew");
        }
    }
    if (result)
        *result = done;
}

} // namespace ocr
