#pragma once

// How the picture a page was read on came from the picture the person added: a chain of steps
// (turned by quarters, straightened, scaled, cropped, the page's outline undone from its
// perspective, the sheet flattened), each mapping the points of its input picture to those of
// its output picture. With it, a box found on the picture that was read can be drawn on the
// source picture, and back.
//
// Coordinates are pixels with y growing downwards, as real numbers: (0, 0) is the top-left
// corner of the top-left pixel, (w, h) the bottom-right corner of the picture. A pixel's
// centre is at (x + 0.5, y + 0.5).
//
// Plain values: copied, compared and stored as they are.

#include <cstdint>
#include <string>
#include <vector>

namespace ocr {

struct PointF
{
    double x = 0;
    double y = 0;
    bool operator==(const PointF &o) const { return x == o.x && y == o.y; }
    bool operator!=(const PointF &o) const { return !(*this == o); }
};

struct SizeI
{
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool operator==(const SizeI &o) const { return width == o.width && height == o.height; }
    bool operator!=(const SizeI &o) const { return !(*this == o); }
};

// One step of the chain.
struct TransformStep
{
    enum class Kind : std::uint8_t {
        // The picture turned clockwise by `quarterTurns` quarters (1 to 3).
        QuarterTurns = 1,
        // An affine map, output = A * (x, y, 1): straightening, scaling, cropping. `m` holds the
        // 2 x 3 matrix row by row in its first six numbers.
        Affine = 2,
        // A perspective map, output ~ H * (x, y, 1): the page's outline made a rectangle. `m`
        // holds the 3 x 3 matrix row by row.
        Perspective = 3,
        // A flattening given as a mesh: for the output points (c * meshStep, r * meshStep),
        // c < meshCols, r < meshRows, the input point they were taken from, row by row in
        // `mesh`. Between mesh points the map is bilinear; beyond the last row or column the
        // nearest cell is extended. The mesh covers the whole output picture.
        Mesh = 4,
    };

    Kind kind = Kind::Affine;
    SizeI inputSize;
    SizeI outputSize;
    int quarterTurns = 0;
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int meshCols = 0;
    int meshRows = 0;
    double meshStep = 0;
    std::vector<PointF> mesh;

    // The output point of an input point. For a mesh this is found by search and is only as
    // good as the mesh is one to one; a point outside the output picture's mesh is mapped to
    // the nearest point the mesh reaches.
    PointF forward(PointF p) const;
    // The input point of an output point.
    PointF backward(PointF p) const;
    // A step whose input is well formed: sizes positive, turns 1 to 3, an invertible matrix,
    // a mesh of at least 2 x 2 points covering the output.
    bool valid() const;

    bool operator==(const TransformStep &o) const;
    bool operator!=(const TransformStep &o) const { return !(*this == o); }

    static TransformStep quarterTurn(SizeI input, int quarterTurnsClockwise);
    // `a` is the 2 x 3 matrix row by row.
    static TransformStep affine(SizeI input, SizeI output, const double a[6]);
    static TransformStep scale(SizeI input, SizeI output); // to fill `output` exactly
    // `h` is the 3 x 3 matrix row by row.
    static TransformStep perspective(SizeI input, SizeI output, const double h[9]);
    static TransformStep fromMesh(SizeI input, SizeI output, int cols, int rows, double step,
                                  std::vector<PointF> points);
};

// The whole chain, from the source picture to the picture read.
struct PageTransform
{
    SizeI sourceSize;
    std::vector<TransformStep> steps; // in the order they were applied

    // The size of the picture read: the last step's output, or the source's.
    SizeI outputSize() const;
    bool isIdentity() const { return steps.empty(); }
    // Appends a step whose input is the current output (asserted by valid()).
    void append(TransformStep step);
    // Appends every step of `later`, whose source is this chain's output.
    void append(const PageTransform &later);

    // A point of the picture read on the source picture, and back.
    PointF toSource(PointF p) const;
    PointF fromSource(PointF p) const;
    // The axis-aligned box on the source that holds the box (left, top, right, bottom) of the
    // picture read: its four corners and edge midpoints mapped, clipped to the source.
    void boxToSource(double left, double top, double right, double bottom, double out[4]) const;
    // The box's outline on the source as four corners, top-left clockwise (for a box drawn on
    // a turned or perspective page, which is no longer axis-aligned).
    std::vector<PointF> quadToSource(double left, double top, double right, double bottom) const;

    // Every step well formed and each step's input the previous step's output.
    bool valid() const;

    bool operator==(const PageTransform &o) const
    {
        return sourceSize == o.sourceSize && steps == o.steps;
    }
    bool operator!=(const PageTransform &o) const { return !(*this == o); }

    // A byte form for storing (little-endian, versioned), and its reader; the reader bounds
    // every count by the bytes left and returns false for anything malformed.
    std::string serialize() const;
    static bool deserialize(const std::string &bytes, PageTransform *out);
};

} // namespace ocr
