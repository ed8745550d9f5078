#pragma once

// Ruled-table detection. Finds horizontal and vertical ruling lines with morphology, snaps their
// end points to shared coordinates, groups crossing lines into tables and builds each table's
// grid of cells with row and column spans. Coordinates are integer pixels of the input image,
// y growing downwards.

#include <opencv2/core/mat.hpp>

#include <set>
#include <string>
#include <vector>

// One ruling line segment: horizontal ones have y0 == y1 and x0 <= x1, vertical ones x0 == x1
// and y0 <= y1 (until snapping moves single coordinates).
struct ImgLine
{
    int y0 = 0;
    int x0 = 0;
    int y1 = 0;
    int x1 = 0;
};

struct TbTd
{
    int top = 0;
    int left = 0;
    int bottom = 0; // after row spanning
    int right = 0;  // after column spanning
    int rowspan = 1;
    int colspan = 1;
};

struct TbTr
{
    std::vector<TbTd> cells; // cells starting in this row, left to right
    std::set<int> occupied;  // column intervals covered by a row span from above
};

struct TbStruct
{
    int top = -1; // bounding box of the table's lines; -1 while unset
    int left = -1;
    int bottom = -1;
    int right = -1;
    std::vector<int> rowYs; // ascending, consecutive values more than 35 apart
    std::vector<int> colXs;
    std::vector<ImgLine> hlines;
    std::vector<ImgLine> vlines;
    std::vector<TbTr> rows; // rowYs.size() - 1 rows
};

// Detects the tables of the image srcPath, writes the page without its ruling lines (black text
// on white) to outPath and replaces `tables` with the tables found (at least two rows and two
// columns each; a table overlapping one found earlier is dropped). Throws std::exception
// (cv::Exception or std::runtime_error) when the image cannot be read or written.
void tabla(const std::string &srcPath, const std::string &outPath, std::vector<TbStruct> &tables);

// Closed-segment intersection with (y0, x0) and (y1, x1) as end points; touching ends and
// overlapping collinear segments intersect.
bool isIntersect(const ImgLine &a, const ImgLine &b);

// First snapping pass: every coordinate within `tolerance` of the smallest listed value of its
// axis moves to the middle one of the listed values within tolerance of it.
void fixCoordinate(std::vector<ImgLine> &hlines, std::vector<ImgLine> &vlines, int tolerance);

// Maximal runs of 255-pixels at least 37 pixels long in a line image: row by row for
// horizontal segments, column by column for vertical ones.
std::vector<ImgLine> tabla_hsegments(const cv::Mat &lineImage);
std::vector<ImgLine> tabla_vsegments(const cv::Mat &lineImage);

// The tables made of already extracted segments (steps after the line scans).
std::vector<TbStruct> tabla_tables(std::vector<ImgLine> hsegs, std::vector<ImgLine> vsegs);
