/*
 * Makes synthetic photographs of a page whose true geometry is known. drawBookPage() gives a flat
 * page of text; photographOnSurface() paints the background, sends a ray through each photo pixel
 * to the bent sheet, samples the page there, and adds blur and noise last. The rays and the
 * reported corners share one sheet formula and one pose, which keeps the corners true to the
 * picture. One seeded generator is drawn from in a fixed order, so reordering the draws changes
 * the picture a seed gives.
 */
#include "pagephoto.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace pagegen {

namespace {

// The cubic is zero at x = 0 and x = 1. With a = 0.4 and b = 0, z(0.5) = ((0.2 - 0.8) * 0.5 + 0.4)
// * 0.5 = 0.05.
double sheetHeight(double x, double a, double b)
{
    return ((x * (a + b) - 2 * a - b) * x + a) * x;
}

// Derivative of sheetHeight(); the Newton steps below need the two to agree.
double sheetSlope(double x, double a, double b)
{
    return (3 * x * (a + b) - 2 * (2 * a + b)) * x + a;
}

cv::Mat surfaceImage(const PhotoSetup &s, cv::RNG &rng)
{
    cv::Mat img(s.size, CV_32FC3);
    // Drawn for every surface though only the wood uses it, so the dark and the plain surface
    // leave the generator in the same state.
    const double phase = rng.uniform(0.0, 6.28);
    for (int y = 0; y < img.rows; ++y) {
        cv::Vec3f *row = img.ptr<cv::Vec3f>(y);
        for (int x = 0; x < img.cols; ++x) {
            if (s.surface == Surface::Dark) {
                const float g = float(34 + 14.0 * x / img.cols + 8.0 * y / img.rows);
                row[x] = cv::Vec3f(g, g + 2, g + 6);
            } else if (s.surface == Surface::Textured) {
                // Wood: stripes running across the frame, bent by a slow wave, with grain.
                const double t =
                    std::sin(2 * CV_PI * (y / 37.0 + 0.3 * std::sin(x / 173.0 + phase)) +
                             0.8 * std::sin(y / 9.0 + x / 61.0));
                // t is a sine, so k stays within 0.50 to 0.94.
                const double k = 0.72 + 0.22 * t;
                row[x] = cv::Vec3f(float(62 * k), float(100 * k), float(150 * k));
            } else {
                // Must equal `paper` in photographOnSurface(), or the frame around the page would
                // not pass as paper.
                row[x] = cv::Vec3f(222, 232, 240);
            }
        }
    }
    if (s.surface == Surface::Textured) {
        // One grain plane goes into all three channels, so it changes brightness rather than
        // adding coloured specks.
        cv::Mat grain(s.size, CV_32FC1);
        rng.fill(grain, cv::RNG::NORMAL, 0, 14);
        cv::GaussianBlur(grain, grain, cv::Size(0, 0), 1.2);
        std::vector<cv::Mat> ch;
        cv::split(img, ch);
        for (cv::Mat &c : ch)
            c += grain;
        cv::merge(ch, img);
    }
    return img;
}

} // namespace

DrawnPage drawBookPage(int dpi, unsigned seed)
{
    // At 300 dpi this is 2481 x 3507 pixels, and fit = (3507 - 600) * 100 / 8400 = 34 lines.
    const int w = dpi * 827 / 100, h = dpi * 1169 / 100;
    // 11 points at 1.5 line spacing: a little over 0.26 inch a line.
    const int fit = (h - 2 * dpi) * 100 / (dpi * 28);
    QStringList lines = prose(fit * 12, 70, seed);
    while (lines.size() > fit)
        lines.removeLast();
    return drawText(lines, 11, dpi, w, h);
}

PagePhoto photographOnSurface(const QImage &flat, const PhotoSetup &s)
{
    cv::RNG rng(s.seed);
    PagePhoto out;
    cv::Mat img = surfaceImage(s, rng);
    out.pageMask = cv::Mat::zeros(s.size, CV_8UC1);

    if (s.withPage) {
        const QImage g = flat.convertToFormat(QImage::Format_Grayscale8);
        // Wraps the pixels of `g` without copying, so `g` must outlive `page`. QImage may pad its
        // rows, hence the explicit step.
        const cv::Mat page(g.height(), g.width(), CV_8UC1, const_cast<uchar *>(g.constBits()),
                           size_t(g.bytesPerLine()));
        const double ph = s.pageHeight, pw = ph * g.width() / g.height();
        const double ppu = g.height() / ph; // page pixels per normalised unit

        cv::Matx33d R;
        cv::Rodrigues(s.rvec, R);
        const double dist = 1.2;
        const cv::Vec3d centre(pw / 2, ph / 2, 0);
        // Chosen so that the flat page's centre projects to `shift`: with focal 2.4 and shift 0.1,
        // X = 0.1 * 1.2 / 2.4 = 0.05, and 2.4 * 0.05 / 1.2 = 0.1.
        const cv::Vec3d t =
            cv::Vec3d(s.shift.x * dist / s.focal, s.shift.y * dist / s.focal, dist) - R * centre;
        // A rotation's transpose is its inverse, so lambda d = R P + t turns into P = lambda Rt d
        // - Rt t.
        const cv::Matx33d Rt = R.t();
        const cv::Vec3d b = Rt * t;
        const double half = std::max(s.size.width, s.size.height) * 0.5;
        const double ox = s.size.width * 0.5, oy = s.size.height * 0.5;

        // Where each pixel's ray meets the sheet: P = lambda a - b with P.z = z(P.x), solved by
        // Newton's method from the flat page's answer.
        cv::Mat mapx(s.size, CV_32FC1), mapy(s.size, CV_32FC1), shade(s.size, CV_32FC1);
        for (int v = 0; v < s.size.height; ++v) {
            float *mx = mapx.ptr<float>(v), *my = mapy.ptr<float>(v), *sh = shade.ptr<float>(v);
            for (int u = 0; u < s.size.width; ++u) {
                const cv::Vec3d d((u + 0.5 - ox) / half / s.focal, (v + 0.5 - oy) / half / s.focal,
                                  1);
                const cv::Vec3d a = Rt * d;
                // Stays negative when the ray misses, which the drawing loop below takes as no
                // page.
                mx[u] = my[u] = -1;
                sh[u] = 1;
                if (std::fabs(a[2]) < 1e-12)
                    continue;
                double lambda = b[2] / a[2];
                for (int it = 0; it < 8; ++it) {
                    const double px = lambda * a[0] - b[0];
                    const double g0 = lambda * a[2] - b[2] - sheetHeight(px, s.alpha, s.beta);
                    // Chain rule: px changes by a[0] per unit of lambda.
                    const double dg = a[2] - sheetSlope(px, s.alpha, s.beta) * a[0];
                    if (std::fabs(dg) < 1e-12)
                        break;
                    const double step = g0 / dg;
                    lambda -= step;
                    if (std::fabs(step) < 1e-12)
                        break;
                }
                // Written as a negation so that NaN is dropped too, along with a sheet behind the
                // camera.
                if (!(lambda > 0))
                    continue;
                const double px = lambda * a[0] - b[0], py = lambda * a[1] - b[1];
                mx[u] = float(px * ppu);
                my[u] = float(py * ppu);
                const double across = std::min(1.0, std::max(0.0, px / pw));
                // With falloff 0.4 the left edge gets 0.6, the middle 0.9 and the right edge 1.
                sh[u] = float(1 - s.falloff * (1 - across) * (1 - across));
            }
        }
        cv::Mat warped;
        cv::remap(page, warped, mapx, mapy, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 255);
        const cv::Vec3f paper(222, 232, 240), ink(30, 30, 36);
        for (int v = 0; v < s.size.height; ++v) {
            const float *mx = mapx.ptr<float>(v), *my = mapy.ptr<float>(v);
            const float *sh = shade.ptr<float>(v);
            const uchar *w = warped.ptr<uchar>(v);
            cv::Vec3f *row = img.ptr<cv::Vec3f>(v);
            uchar *m = out.pageMask.ptr<uchar>(v);
            for (int u = 0; u < s.size.width; ++u) {
                // The last valid coordinate is size - 1, so bilinear sampling never blends in the
                // white border.
                if (mx[u] < 0 || my[u] < 0 || mx[u] > g.width() - 1 || my[u] > g.height() - 1)
                    continue;
                const float k = w[u] / 255.0f;
                row[u] = (ink + (paper - ink) * k) * sh[u];
                m[u] = 255;
            }
        }

        // Projected without clipping, so a corner may lie outside the frame. As with the rays,
        // pixel centres are at + 0.5.
        const double cx[4] = {0, pw, pw, 0}, cy[4] = {0, 0, ph, ph};
        for (int i = 0; i < 4; ++i) {
            const cv::Vec3d P(cx[i], cy[i], sheetHeight(cx[i], s.alpha, s.beta));
            const cv::Vec3d c = R * P + t;
            out.corners.emplace_back(s.focal * c[0] / c[2] * half + ox,
                                     s.focal * c[1] / c[2] * half + oy);
        }
    }

    // The camera: a slight blur and sensor noise.
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.7);
    cv::Mat noise(s.size, CV_32FC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    img += noise;
    // Rounds and clamps to 0..255; until here noise and grain may overshoot.
    img.convertTo(out.image, CV_8UC3);
    return out;
}

} // namespace pagegen
