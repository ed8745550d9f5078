#include "bentphoto.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace pagegen {

namespace {

// A text line as drawn on the flat page: baseline and extent, page pixels.
struct FlatLine
{
    double baseline = 0;
    double left = 0;
    double right = 0;
};

struct FlatPage
{
    cv::Mat gray; // 8-bit, white paper, black ink
    QString text;
    std::vector<FlatLine> lines;
    double capHeight = 0;
    double xHeight = 0;
};

// An A4 page at `dpi` of prose in `columns` columns, one-inch margins at the sides, lines 1.25
// of the font's line spacing apart. Each line is filled with as many words as fit.
FlatPage drawFlatPage(const BentPhotoSetup &s, int dpi)
{
    const int w = dpi * 827 / 100, h = dpi * 1169 / 100;
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(255);
    QFont font(s.serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("Liberation Sans"));
    font.setPixelSize(int(std::lround(s.pointSize * dpi / 72.0)));
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF fm(font);
    QPainter p(&img);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    p.setPen(Qt::black);

    FlatPage page;
    page.capHeight = fm.capHeight();
    page.xHeight = fm.xHeight();
    const double margin = dpi * (s.columns > 1 ? 0.75 : 1.0);
    const double gutter = dpi * 0.4;
    const double colW = (w - 2 * margin - (s.columns - 1) * gutter) / s.columns;
    const double step = fm.lineSpacing() * 1.25;
    const int lineCount = int((h - 2 * margin - fm.ascent()) / step) + 1;
    QStringList all;
    for (int c = 0; c < s.columns; ++c) {
        // Words in plenty, then lines filled by width.
        const QStringList words =
            prose(lineCount * 20, 1000000, s.textSeed + unsigned(c) * 57u).join(' ').split(' ');
        int next = 0;
        double y = margin + fm.ascent();
        const double x = margin + c * (colW + gutter);
        for (int i = 0; i < lineCount && next < words.size(); ++i, y += step) {
            QString line = words[next++];
            line[0] = line[0].toUpper();
            while (next < words.size() && fm.horizontalAdvance(line + ' ' + words[next]) <= colW)
                line += ' ' + words[next++];
            p.drawText(QPointF(x, y), line);
            page.lines.push_back({y, x, x + fm.horizontalAdvance(line)});
            all << line;
        }
    }
    p.end();
    page.text = all.join('\n');
    page.gray = cv::Mat(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y)
        std::copy_n(img.constScanLine(y), w, page.gray.ptr<uchar>(y));
    return page;
}

// The warp from the page (u, v in 0..1, left to right and top to bottom) to photo pixels.
struct Warp
{
    double cx = 0, cy = 0;      // frame centre
    double top = 0, height = 0; // page top and height before bending
    double widthTop = 0, widthBottom = 0;
    double wrap = 0;
    double centre = 0.5;
    double sagTop = 0, sagBottom = 0; // pixels, positive: ends higher
    double cosT = 1, sinT = 0;        // turn

    double width(double v) const { return widthTop + (widthBottom - widthTop) * v; }
    // Position across, -0.5 .. 0.5 of the width: on a cylinder the sides come closer.
    double across(double u) const
    {
        if (wrap < 1e-6)
            return u - 0.5;
        return std::sin((u - 0.5) * wrap) / (2 * std::sin(0.5 * wrap));
    }
    double acrossSlope(double u) const
    {
        if (wrap < 1e-6)
            return 1;
        return wrap * std::cos((u - 0.5) * wrap) / (2 * std::sin(0.5 * wrap));
    }
    // The bend's profile: 0 where the line lies lowest, 1 at the farther end of the line.
    double bendOf(double u, double *slope = nullptr) const
    {
        constexpr double g = 1.2;
        const double span = std::max(centre, 1 - centre);
        const double t = (u - centre) / span;
        if (slope)
            *slope = g * std::sin(t * g) / (1 - std::cos(g)) / span;
        return (1 - std::cos(t * g)) / (1 - std::cos(g));
    }
    double sag(double v) const { return sagTop + (sagBottom - sagTop) * v; }

    // Unturned photo position of the page point.
    cv::Point2d straight(double u, double v) const
    {
        return {cx + width(v) * across(u), top + height * v - sag(v) * bendOf(u)};
    }
    cv::Point2d operator()(double u, double v) const
    {
        const cv::Point2d p = straight(u, v) - cv::Point2d(cx, cy);
        return {cx + cosT * p.x - sinT * p.y, cy + sinT * p.x + cosT * p.y};
    }
    // The page point seen at photo pixel (x, y), by Newton's method; false off the page's
    // reach (the caller checks the range).
    bool inverse(double x, double y, double &u, double &v) const
    {
        const double dx = x - cx, dy = y - cy;
        const double sx = cx + cosT * dx + sinT * dy, sy = cy - sinT * dx + cosT * dy;
        v = (sy - top) / height;
        u = (sx - cx) / width(std::min(1.5, std::max(-0.5, v))) + 0.5;
        for (int it = 0; it < 12; ++it) {
            double bs = 0;
            const double b = bendOf(u, &bs);
            const double wv = width(v);
            const double fx = cx + wv * across(u) - sx;
            const double fy = top + height * v - sag(v) * b - sy;
            const double a = wv * acrossSlope(u), bb = (widthBottom - widthTop) * across(u);
            const double c = -sag(v) * bs, d = height - (sagBottom - sagTop) * b;
            const double det = a * d - bb * c;
            if (std::fabs(det) < 1e-9)
                return false;
            const double du = (fx * d - fy * bb) / det, dv = (a * fy - c * fx) / det;
            u -= du;
            v -= dv;
            if (std::fabs(du) + std::fabs(dv) < 1e-9)
                break;
        }
        return std::isfinite(u) && std::isfinite(v);
    }
};

} // namespace

BentPhoto photographBentPage(const BentPhotoSetup &s)
{
    cv::RNG rng(s.seed);
    BentPhoto out;
    const double pageH = s.fill * s.size.height;
    // The page is drawn a little finer than the photo shows it.
    const int dpi = std::max(60, int(std::lround(1.3 * pageH / 11.69)));
    const FlatPage flat = drawFlatPage(s, dpi);
    out.text = flat.text;

    Warp warp;
    warp.cx = s.size.width * 0.5;
    warp.cy = s.size.height * 0.5;
    warp.height = pageH;
    warp.top = warp.cy - pageH / 2;
    const double scale = pageH / flat.gray.rows; // photo pixels per page pixel, down the page
    warp.widthBottom = flat.gray.cols * scale * 2 / (1 + s.keystone);
    warp.widthTop = warp.widthBottom * s.keystone;
    // The bend deepens the page's middle: it keeps its place, the ends move.
    warp.wrap = s.wrap;
    warp.centre = s.bendCentre;
    out.letterHeight = flat.capHeight * scale;
    warp.sagTop = s.bendTop * out.letterHeight;
    warp.sagBottom = s.bendBottom * out.letterHeight;
    const double turn = s.tiltDegrees * CV_PI / 180;
    warp.cosT = std::cos(turn);
    warp.sinT = std::sin(turn);

    // Page coordinates of every photo pixel: exact on a grid every 4 pixels, interpolated
    // between (the warp is smooth on that scale).
    constexpr int g = 4;
    const int gw = s.size.width / g + 2, gh = s.size.height / g + 2;
    cv::Mat gu(gh, gw, CV_32FC1), gv(gh, gw, CV_32FC1);
    for (int j = 0; j < gh; ++j)
        for (int i = 0; i < gw; ++i) {
            double u = -1, v = -1;
            if (!warp.inverse(i * g, j * g, u, v))
                u = v = -1;
            gu.at<float>(j, i) = float(u);
            gv.at<float>(j, i) = float(v);
        }
    cv::Mat mu, mv;
    cv::resize(gu, mu, cv::Size(gw * g, gh * g), 0, 0, cv::INTER_LINEAR);
    cv::resize(gv, mv, cv::Size(gw * g, gh * g), 0, 0, cv::INTER_LINEAR);
    // resize places sample i at (i + 0.5) * g - 0.5; shift so that sample i sits at i * g.
    const cv::Rect roi(g / 2, g / 2, s.size.width, s.size.height);
    mu = mu(roi).clone();
    mv = mv(roi).clone();
    cv::Mat mapx = mu * flat.gray.cols, mapy = mv * flat.gray.rows;
    // Ink drawn finer than the photo: smoothed to the photo's scale before sampling.
    cv::Mat page;
    cv::GaussianBlur(flat.gray, page, cv::Size(0, 0), 0.5 / scale);
    cv::Mat warped;
    cv::remap(page, warped, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 255);

    // The surface: dark, unevenly lit, with a faint weave.
    cv::Mat img(s.size, CV_32FC3);
    out.pageMask = cv::Mat::zeros(s.size, CV_8UC1);
    const double phase = rng.uniform(0.0, 6.28);
    const cv::Vec3f paper(212, 224, 232), ink(48, 42, 40);
    for (int y = 0; y < s.size.height; ++y) {
        cv::Vec3f *row = img.ptr<cv::Vec3f>(y);
        const float *pu = mu.ptr<float>(y), *pv = mv.ptr<float>(y);
        const uchar *w = warped.ptr<uchar>(y);
        uchar *m = out.pageMask.ptr<uchar>(y);
        for (int x = 0; x < s.size.width; ++x) {
            const double u = pu[x], v = pv[x];
            if (u >= 0 && u <= 1 && v >= 0 && v <= 1) {
                const double side = std::fabs(2 * u - 1);
                const double light = (1 - s.shade * side * side * side) * (0.97 + 0.05 * v);
                const float k = w[x] / 255.0f;
                row[x] = (ink + (paper - ink) * k) * float(light);
                m[x] = 255;
            } else {
                const double weave = 3 * std::sin(x / 7.0 + phase) * std::sin(y / 9.0);
                const float d =
                    float(38 + 16.0 * y / s.size.height + 10.0 * x / s.size.width + weave);
                row[x] = cv::Vec3f(d + 4, d + 2, d);
            }
        }
    }
    cv::GaussianBlur(img, img, cv::Size(0, 0), s.blur);
    // Grain: noise in clumps of about a pixel, mostly shared by the channels.
    cv::Mat grain(s.size, CV_32FC1), colour(s.size, CV_32FC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, s.noise * 1.6);
    cv::GaussianBlur(grain, grain, cv::Size(0, 0), 0.6);
    rng.fill(colour, cv::RNG::NORMAL, 0, s.noise * 0.3);
    cv::Mat grain3;
    cv::merge(std::vector<cv::Mat>{grain, grain, grain}, grain3);
    img += grain3 + colour;
    img.convertTo(out.image, CV_8UC3);

    // The truth: each line's centre (half the lower-case height above the baseline) across its
    // length, and the page's edge.
    const double fw = flat.gray.cols, fh = flat.gray.rows;
    const double stepPx = std::max(2.0, flat.capHeight); // page pixels between samples
    for (const FlatLine &l : flat.lines) {
        std::vector<cv::Point2d> pts;
        const double yc = (l.baseline - flat.xHeight / 2) / fh;
        const int n = std::max(2, int((l.right - l.left) / stepPx) + 1);
        for (int i = 0; i < n; ++i) {
            const double x = l.left + (l.right - l.left) * i / (n - 1);
            pts.push_back(warp(x / fw, yc));
        }
        out.lines.push_back(std::move(pts));
    }
    const int edgeSamples = 64;
    for (int i = 0; i < edgeSamples; ++i)
        out.outline.push_back(warp(double(i) / edgeSamples, 0));
    for (int i = 0; i < edgeSamples; ++i)
        out.outline.push_back(warp(1, double(i) / edgeSamples));
    for (int i = 0; i < edgeSamples; ++i)
        out.outline.push_back(warp(1 - double(i) / edgeSamples, 1));
    for (int i = 0; i < edgeSamples; ++i)
        out.outline.push_back(warp(0, 1 - double(i) / edgeSamples));
    return out;
}

std::vector<BentPhotoCase> bentPhotoCases()
{
    std::vector<BentPhotoCase> cases;
    BentPhotoSetup base; // smile_serif: a phone photo of one column of serif prose
    cases.push_back({"smile_serif", true, base});

    BentPhotoSetup s = base;
    s.bendTop = -2.5;
    s.bendBottom = -1.0;
    s.serif = false;
    s.keystone = 0.93;
    s.seed = 2;
    s.textSeed = 22;
    cases.push_back({"frown_sans", true, s});

    s = base;
    s.columns = 2;
    s.bendTop = 0.8;
    s.bendBottom = 2.5;
    s.seed = 3;
    s.textSeed = 23;
    cases.push_back({"smile_two_columns_serif", true, s});

    s = base;
    s.columns = 2;
    s.serif = false;
    s.bendTop = -2.0;
    s.bendBottom = -0.5;
    s.fill = 0.98;
    s.seed = 4;
    s.textSeed = 24;
    cases.push_back({"frown_two_columns_sans_fills", true, s});

    s = base;
    s.fill = 0.8;
    s.bendCentre = 0.42;
    s.tiltDegrees = 1.5;
    s.wrap = 1.3;
    s.keystone = 0.86;
    s.seed = 5;
    s.textSeed = 25;
    cases.push_back({"smile_asymmetric_tilted", true, s});

    s = base;
    s.bendTop = s.bendBottom = 0;
    s.wrap = 0;
    s.keystone = 1;
    s.seed = 6;
    s.textSeed = 26;
    cases.push_back({"flat_serif", false, s});

    s = base;
    s.bendTop = s.bendBottom = 0;
    s.wrap = 0;
    s.keystone = 0.88;
    s.serif = false;
    s.columns = 2;
    s.tiltDegrees = -1;
    s.seed = 7;
    s.textSeed = 27;
    cases.push_back({"flat_slanted_two_columns_sans", false, s});
    return cases;
}

} // namespace pagegen
