#include "orientation.h"

#include "engine.h"
#include "image_input.h"
#include "pix_guard.h"
#include "text_metrics.h"

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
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
    const cv::Rect2f box = cv::RotatedRect(centre, img.size(), float(clockwiseSkew)).boundingRect2f();
    const cv::Size size(static_cast<int>(std::ceil(box.width)), static_cast<int>(std::ceil(box.height)));
    m.at<double>(0, 2) += size.width / 2.0 - centre.x;
    m.at<double>(1, 2) += size.height / 2.0 - centre.y;
    cv::Mat out;
    cv::warpAffine(img, out, m, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                   cv::Scalar::all(255));
    return out;
}

bool latin_script_only(const std::string &languages)
{
    // The engine's language codes for languages written in the Latin alphabet.
    static const char *const latin[] = {
        "afr", "aze", "bos", "bre", "cat", "ceb", "ces", "cos", "cym", "dan", "deu", "eng",
        "enm", "epo", "est", "eus", "fao", "fil", "fin", "fra", "frm", "fry", "gla", "gle",
        "glg", "hat", "hrv", "hun", "ind", "isl", "ita", "ita_old", "jav", "lat", "lav", "lit",
        "ltz", "mlt", "mri", "msa", "nld", "nor", "oci", "pol", "por", "que", "ron", "slk",
        "slv", "spa", "spa_old", "sqi", "swa", "swe", "tgl", "ton", "tur", "uzb", "vie", "yor",
        "script/Latin", "script/Vietnamese"};
    const std::vector<std::string> codes = language_codes(languages);
    return !codes.empty()
           && std::all_of(codes.begin(), codes.end(), [](const std::string &code) {
                  return std::find_if(std::begin(latin), std::end(latin),
                                      [&code](const char *l) { return code == l; })
                         != std::end(latin);
              });
}

int set_upright(cv::Mat &img, cv::Mat &grey, const UprightOptions &upright,
                     UprightResult *result, const std::function<void(const char *)> &stepDone)
{
    auto step = [&stepDone](const char *name) {
        if (stepDone)
            stepDone(name);
    };
    const bool colour = img.channels() > 1;
    UprightResult done;
    if (upright.rotate && upright.deskew && latin_script_only(upright.languages)) {
        // Most pages lie upright, and their lines show it at a fraction of the orientation
        // detection's cost: straightened, the page is measured once for its text height and
        // the shape of its lines. A page they do not show upright goes the long way below.
        const double skew = estimate_skew(grey);
        cv::Mat straight = deskew_image(grey, skew);
        step("skew");
        const LineBlobs lines = line_blobs(straight, true);
        step("height");
        if (lines.shapes.upright()) {
            done.skew = skew;
            done.uprightByLines = true;
            grey = straight;
            img = colour ? deskew_image(img, skew) : grey;
            if (result)
                *result = done;
            return lines.height;
        }
    }
    if (upright.rotate) {
        done.rotation = detect_upright_turn(upright.tessdataDir, grey, &done.orientConf, &done.note);
        if (done.rotation != 0) {
            grey = turn_image(grey, done.rotation);
            img = colour ? turn_image(img, done.rotation) : grey;
        }
        step("orient");
    }
    if (upright.deskew) {
        done.skew = estimate_skew(grey);
        grey = deskew_image(grey, done.skew);
        img = colour ? deskew_image(img, done.skew) : grey;
        step("skew");
    }
    // A page a run asked to set upright but left as it was (turning switched off, or its
    // orientation unsure) may lie sideways: its lines are then measured down the page, not
    // taken for tiny ones across it (which would enlarge it three times over).
    const bool mayLieSideways = (upright.rotate || upright.deskew)
                                && !(upright.rotate && done.orientConf >= kMinOrientConf);
    const int t = mayLieSideways ? text_height_either_way(grey) : checkTextHeight(grey);
    step("height");
    if (result)
        *result = done;
    return t;
}

} // namespace ocr
