#pragma once

// Photographs of drawn pages for the dewarping tests and benchmark: a flat page bent along the
// cubic sheet model, posed before a pinhole camera and laid on a surface, with the light
// falling off towards the fold and a little sensor noise.

#include "tests/common/pagegen.h"

#include <QImage>

#include <opencv2/core.hpp>

#include <vector>

namespace pagegen {

enum class Surface {
    None,     // the page fills the frame: whatever of the frame the page misses stays paper white
    Dark,     // a dark table top
    Textured, // wood-like stripes and grain in brown
};

struct PhotoSetup
{
    cv::Size size{2250, 3000}; // photo pixels
    // Sheet height z(x) = (a + b) x^3 - (2a + b) x^2 + a x over the page's x in normalised units
    // (the photo's longer side spans 2), the slopes at x = 0 and x = 1.
    double alpha = 0;
    double beta = 0;
    cv::Vec3d rvec{0, 0, 0}; // pose of the page (rotation vector) about its centre
    double pageHeight = 1.6; // page height in normalised units at distance 1.2: ~ frame share
    double focal = 1.2;      // focal length, normalised units
    cv::Point2d shift{0, 0}; // page centre offset from the image centre, normalised units
    Surface surface = Surface::Dark;
    double falloff = 0;   // darkening of the paper at the page's left edge (0..1)
    bool withPage = true; // false: the surface alone
    unsigned seed = 1;
};

struct PagePhoto
{
    cv::Mat image;                    // 8-bit BGR
    std::vector<cv::Point2d> corners; // page corners in photo pixels: TL, TR, BR, BL
    cv::Mat pageMask;                 // 255 where the photo shows the page
};

// An A4 page at `dpi` of 11-point prose in lines of at most 70 characters, as many as fit.
DrawnPage drawBookPage(int dpi, unsigned seed);

// Photographs `flat` (any QImage) as set up. Deterministic for a given setup.
PagePhoto photographOnSurface(const QImage &flat, const PhotoSetup &setup);

} // namespace pagegen
