#pragma once

// Photographs of bent pages made without the page model of the dewarper: the picture is warped
// in the image plane. Every text line bends in a smile (or a frown) whose depth changes down the
// page, the page is foreshortened toward its sides as on a cylinder, its top and bottom have
// different widths (keystone), the paper darkens toward its left and right edges, and the camera
// adds blur and grain. The page lies on a dark surface and fills most of the frame.
//
// The generator knows where every text line ended up: its centre line (the middle of the
// lower-case letters) in photo pixels, and the letter height at the photo's scale, so a test
// can measure how bent the lines truly are.

#include "tests/common/pagegen.h"

#include <QString>

#include <opencv2/core.hpp>

#include <vector>

namespace pagegen {

struct BentPhotoSetup
{
    cv::Size size{2250, 3000}; // photo pixels
    double fill = 0.913;       // share of the frame's height the page covers (0.8 .. 0.98)
    int columns = 1;           // 1 or 2
    bool serif = true;         // serif or sans-serif text
    int pointSize = 11;
    unsigned textSeed = 21;
    // Depth of the bend of a text line: how far its ends lie above its middle, in letter
    // heights, at the top and at the bottom of the page (changing linearly between). Positive
    // is a smile (ends higher), negative a frown.
    double bendTop = 1.0;
    double bendBottom = 3.0;
    double bendCentre = 0.5; // where across the page (0..1) a line lies lowest
    double wrap = 1.0;       // radians of a cylinder the page's width wraps round: 0 none
    double keystone = 0.9;   // width of the page's top over that of its bottom
    double tiltDegrees = 0;  // the whole page turned clockwise in the frame
    double shade = 0.35;     // darkening of the paper at its left and right edges (0..1)
    double noise = 7;        // grain, standard deviation in grey levels
    double blur = 0.9;       // camera blur, Gaussian sigma in photo pixels
    unsigned seed = 1;       // surface, shading and grain
};

struct BentPhoto
{
    cv::Mat image; // 8-bit BGR
    QString text;  // the text drawn, column after column
    // Every text line's centre line in photo pixels, left to right, sampled about one letter
    // height apart; lines in reading order.
    std::vector<std::vector<cv::Point2d>> lines;
    double letterHeight = 0;          // capital height at the photo's scale, pixels
    std::vector<cv::Point2d> outline; // the page's edge, photo pixels, clockwise
    cv::Mat pageMask;                 // 255 where the photo shows the page
};

// Photographs the page `setup` describes. Deterministic for a given setup.
BentPhoto photographBentPage(const BentPhotoSetup &setup);

// A named set-up of the family, for tables of tests and the benchmark: a phone photo of a page
// first ("smile_serif": 2250 x 3000, one column of 11-point serif prose, smile from one to
// three letter heights down the page), then its variants (frown, two
// columns, sans-serif, page filling 80 % or 98 % of the frame, asymmetric bend with a tilt, a
// flat page, a flat page seen at a slant).
struct BentPhotoCase
{
    const char *name;
    bool bent;
    BentPhotoSetup setup;
};
std::vector<BentPhotoCase> bentPhotoCases();

} // namespace pagegen
