/*
 * Maps points between a source picture and the picture derived from it, through a chain of steps,
 * and packs that chain into bytes and back. A step's forward and backward pick a helper by kind: a
 * quarter turn, a matrix or a mesh. PageTransform runs the steps first to last for source to
 * output, and last to first for the way back, so each step's input size must equal the output size
 * before it. The mapping code divides by determinants and indexes the mesh without checks of its
 * own, relying on what valid() establishes. deserialize calls valid() before it hands a chain out;
 * chains built through the factories and append need that call from their user.
 */
#include "page_transform.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

namespace ocr {
namespace {

// Written first by serialize and compared first by deserialize, which refuses any other opening. A
// change to the byte layout needs a different tag, or old bytes would be read with the wrong
// fields.
constexpr char kMagic[4] = {'P', 'T', 'F', '1'};
// Far more than any picture's mesh needs (a 32767-pixel side at a 2-pixel step), far less
// than a damaged count could ask for.
constexpr std::uint32_t kMaxMeshPoints = 16u * 1024u * 1024u;
// Bounds the step count taken from the bytes before deserialize starts its loop.
constexpr std::uint32_t kMaxSteps = 64;

bool finite(double v)
{
    return std::isfinite(v);
}

// Determinant of the 2 x 2 part of a 2 x 3 matrix stored row by row; the shifts a[2] and a[5] play
// no part in whether it can be inverted.
double det2(const double *a)
{
    return a[0] * a[4] - a[1] * a[3];
}

double det3(const double *h)
{
    return h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) +
           h[2] * (h[3] * h[7] - h[4] * h[6]);
}

PointF applyAffine(const double *a, PointF p)
{
    return {a[0] * p.x + a[1] * p.y + a[2], a[3] * p.x + a[4] * p.y + a[5]};
}

PointF invertAffine(const double *a, PointF p)
{
    // Undoes the map in reverse order: the shift is taken off first, then the inverse of the 2 x 2
    // part is applied. d must not be zero, which valid() ensures.
    const double d = det2(a);
    const double x = p.x - a[2];
    const double y = p.y - a[5];
    return {(a[4] * x - a[1] * y) / d, (-a[3] * x + a[0] * y) / d};
}

PointF applyPerspective(const double *h, PointF p)
{
    // Dividing by w makes the matrix's overall scale irrelevant: doubling all nine numbers gives
    // the same point. Points where w is 0 have no finite image.
    const double w = h[6] * p.x + h[7] * p.y + h[8];
    return {(h[0] * p.x + h[1] * p.y + h[2]) / w, (h[3] * p.x + h[4] * p.y + h[5]) / w};
}

// Inverse by cofactors over the determinant, which must not be zero. `out` must not be `h`,
// because the later entries still read the original numbers.
void inverse3(const double *h, double *out)
{
    const double d = det3(h);
    out[0] = (h[4] * h[8] - h[5] * h[7]) / d;
    out[1] = (h[2] * h[7] - h[1] * h[8]) / d;
    out[2] = (h[1] * h[5] - h[2] * h[4]) / d;
    out[3] = (h[5] * h[6] - h[3] * h[8]) / d;
    out[4] = (h[0] * h[8] - h[2] * h[6]) / d;
    out[5] = (h[2] * h[3] - h[0] * h[5]) / d;
    out[6] = (h[3] * h[7] - h[4] * h[6]) / d;
    out[7] = (h[1] * h[6] - h[0] * h[7]) / d;
    out[8] = (h[0] * h[4] - h[1] * h[3]) / d;
}

// `in` is the size before the turn. With a 100 x 50 input and k = 1, the top-left corner (0, 0)
// goes to (50, 0), the top-right corner of the 50 x 100 output.
PointF turnForward(int k, SizeI in, PointF p)
{
    switch (k) {
    case 1:
        return {in.height - p.y, p.x};
    case 2:
        return {in.width - p.x, in.height - p.y};
    case 3:
        return {p.y, in.width - p.x};
    default:
        return p;
    }
}

// `in` is still the size before the turn, not the size of the picture q lies on. For the 100 x 50
// input and k = 1, (50, 0) gives (0, 50 - 50), the corner it came from.
PointF turnBackward(int k, SizeI in, PointF q)
{
    switch (k) {
    case 1:
        return {q.y, in.height - q.x};
    case 2:
        return {in.width - q.x, in.height - q.y};
    case 3:
        return {in.width - q.y, q.x};
    default:
        return q;
    }
}

// The mesh's bilinear map at output point q (extended beyond the last cells).
PointF meshAt(const TransformStep &s, PointF q)
{
    const double c = q.x / s.meshStep;
    const double r = q.y / s.meshStep;
    // The last usable cell starts at the second-to-last node, so i + 1 and j + 1 stay inside the
    // mesh; this needs at least 2 x 2 nodes. The fractions are taken from the clamped cell and may
    // leave 0..1, which is what extends it. With 3 columns and a step of 16, q.x = 40 gives c =
    // 2.5, i = 1 and fx = 1.5, hence weights -0.5 and 1.5.
    const int i = std::clamp(int(std::floor(c)), 0, s.meshCols - 2);
    const int j = std::clamp(int(std::floor(r)), 0, s.meshRows - 2);
    const double fx = c - i;
    const double fy = r - j;
    const PointF &p00 = s.mesh[size_t(j) * s.meshCols + i];
    const PointF &p01 = s.mesh[size_t(j) * s.meshCols + i + 1];
    const PointF &p10 = s.mesh[size_t(j + 1) * s.meshCols + i];
    const PointF &p11 = s.mesh[size_t(j + 1) * s.meshCols + i + 1];
    const double w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
    return {w00 * p00.x + w01 * p01.x + w10 * p10.x + w11 * p11.x,
            w00 * p00.y + w01 * p01.y + w10 * p10.y + w11 * p11.y};
}

// The output point whose mesh point is p: Newton's method on the bilinear map, started at the
// mesh node nearest to p, keeping the best point seen.
PointF meshInverse(const TransformStep &s, PointF p)
{
    // Scans every node, so the cost of one call grows with the mesh. A start near the answer
    // matters because Newton's method may settle elsewhere on a mesh that folds.
    size_t best = 0;
    double bestD = std::numeric_limits<double>::max();
    for (size_t k = 0; k < s.mesh.size(); ++k) {
        const double dx = s.mesh[k].x - p.x, dy = s.mesh[k].y - p.y;
        const double d = dx * dx + dy * dy;
        if (d < bestD) {
            bestD = d;
            best = k;
        }
    }
    // Turns the row-by-row index back into column and row. With 5 columns, index 7 is column 2,
    // row 1.
    PointF q{double(best % size_t(s.meshCols)) * s.meshStep,
             double(best / size_t(s.meshCols)) * s.meshStep};
    PointF bestQ = q;
    // The map passes exactly through its nodes, so the distance to the nearest node is already the
    // error at the starting q.
    double bestErr = std::sqrt(bestD);
    // Spacing for the difference quotients below, in output pixels: a small part of a cell, but at
    // least a quarter pixel so that the differences do not drown in rounding.
    const double h = std::max(0.25, s.meshStep / 64);
    // Errors are measured in input pixels, so the search stops once it is within a thousandth of
    // one.
    for (int it = 0; it < 40 && bestErr > 1e-3; ++it) {
        const PointF f = meshAt(s, q);
        const double ex = f.x - p.x, ey = f.y - p.y;
        const double err = std::hypot(ex, ey);
        if (err < bestErr) {
            bestErr = err;
            bestQ = q;
        }
        const PointF fx = meshAt(s, {q.x + h, q.y});
        const PointF fy = meshAt(s, {q.x, q.y + h});
        const double j00 = (fx.x - f.x) / h, j10 = (fx.y - f.y) / h;
        const double j01 = (fy.x - f.x) / h, j11 = (fy.y - f.y) / h;
        const double d = j00 * j11 - j01 * j10;
        // A determinant near zero means the mesh is flat or folding here, and the division below
        // would throw q far away. The best point so far then stands.
        if (!finite(d) || std::abs(d) < 1e-12)
            break;
        // Solves the 2 x 2 system Jacobian * step = error; subtracting the step from q moves its
        // mesh point towards p.
        const double dxq = (j11 * ex - j01 * ey) / d;
        const double dyq = (-j10 * ex + j00 * ey) / d;
        // Damped: a step of more than a cell at a time may jump to a fold of the mesh.
        const double len = std::hypot(dxq, dyq);
        // Shortens the step but keeps its direction: with a mesh step of 16, a move of 40 is
        // scaled by 0.4.
        const double k = len > s.meshStep ? s.meshStep / len : 1.0;
        q = {q.x - k * dxq, q.y - k * dyq};
    }
    // The loop measures q before moving it, so the position after the last move has not been
    // compared yet.
    const PointF f = meshAt(s, q);
    if (std::hypot(f.x - p.x, f.y - p.y) < bestErr)
        bestQ = q;
    return bestQ;
}

// Appends the value's bytes as they lie in memory, with no padding between fields. T fixes the
// width, so it must agree with the type Reader::get is called with.
template <typename T> void put(std::string &out, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.append(b, sizeof(T));
}

// Walks the bytes front to back. It keeps a reference, so the string must outlive it.
class Reader
{
public:
    explicit Reader(const std::string &b)
        : m_b(b)
    {
    }
    template <typename T> bool get(T *v)
    {
        // m_at advances only after this check and so cannot pass the end, which keeps the unsigned
        // subtraction from wrapping. On failure neither *v nor the position changes.
        if (m_b.size() - m_at < sizeof(T))
            return false;
        std::memcpy(v, m_b.data() + m_at, sizeof(T));
        m_at += sizeof(T);
        return true;
    }
    size_t left() const { return m_b.size() - m_at; }

private:
    const std::string &m_b;
    size_t m_at = 0;
};

} // namespace

PointF TransformStep::forward(PointF p) const
{
    switch (kind) {
    case Kind::QuarterTurns:
        return turnForward(quarterTurns, inputSize, p);
    case Kind::Affine:
        return applyAffine(m, p);
    case Kind::Perspective:
        return applyPerspective(m, p);
    case Kind::Mesh:
        return meshInverse(*this, p);
    }
    return p;
}

PointF TransformStep::backward(PointF p) const
{
    switch (kind) {
    case Kind::QuarterTurns:
        return turnBackward(quarterTurns, inputSize, p);
    case Kind::Affine:
        return invertAffine(m, p);
    case Kind::Perspective: {
        // Inverted anew for each point; a caller mapping many points pays for it each time.
        double inv[9];
        inverse3(m, inv);
        return applyPerspective(inv, p);
    }
    case Kind::Mesh:
        return meshAt(*this, p);
    }
    return p;
}

bool TransformStep::valid() const
{
    if (inputSize.empty() || outputSize.empty())
        return false;
    // All nine numbers must be finite whatever the kind, including those the kind does not use.
    for (double v : m)
        if (!finite(v))
            return false;
    switch (kind) {
    case Kind::QuarterTurns:
        if (quarterTurns < 1 || quarterTurns > 3)
            return false;
        // One or three quarters swap width and height; a half turn keeps them.
        return quarterTurns == 2 ? outputSize == inputSize
                                 : outputSize == SizeI{inputSize.height, inputSize.width};
    case Kind::Affine:
        return std::abs(det2(m)) > 1e-12;
    case Kind::Perspective:
        return std::abs(det3(m)) > 1e-12;
    case Kind::Mesh:
        // Written as !(meshStep > 0) so that NaN is refused too. The counts are tested before the
        // product, since a negative one would become a huge size_t.
        if (meshCols < 2 || meshRows < 2 || !(meshStep > 0) || !finite(meshStep) ||
            mesh.size() != size_t(meshCols) * size_t(meshRows))
            return false;
        return std::all_of(mesh.begin(), mesh.end(),
                           [](const PointF &p) { return finite(p.x) && finite(p.y); });
    }
    return false;
}

bool TransformStep::operator==(const TransformStep &o) const
{
    // Compares exactly, without tolerance, and includes fields the kind does not use.
    return kind == o.kind && inputSize == o.inputSize && outputSize == o.outputSize &&
           quarterTurns == o.quarterTurns && std::equal(m, m + 9, o.m) && meshCols == o.meshCols &&
           meshRows == o.meshRows && meshStep == o.meshStep && mesh == o.mesh;
}

TransformStep TransformStep::quarterTurn(SizeI input, int quarterTurnsClockwise)
{
    TransformStep s;
    s.kind = Kind::QuarterTurns;
    // C++'s % keeps the sign, hence the second round: -1 becomes (-1 + 4) % 4 = 3. Multiples of 4
    // give 0, which leaves points as they are but is not a step valid() accepts.
    s.quarterTurns = ((quarterTurnsClockwise % 4) + 4) % 4;
    s.inputSize = input;
    s.outputSize = s.quarterTurns % 2 ? SizeI{input.height, input.width} : input;
    return s;
}

TransformStep TransformStep::affine(SizeI input, SizeI output, const double a[6])
{
    TransformStep s;
    s.kind = Kind::Affine;
    s.inputSize = input;
    s.outputSize = output;
    std::copy(a, a + 6, s.m);
    return s;
}

TransformStep TransformStep::scale(SizeI input, SizeI output)
{
    // The shifts are zero, so corner maps to corner: 200 x 100 to 100 x 25 gives factors 0.5 and
    // 0.25. The max keeps an empty input from dividing by zero.
    const double a[6] = {double(output.width) / std::max(1, input.width),   0, 0, 0,
                         double(output.height) / std::max(1, input.height), 0};
    return affine(input, output, a);
}

TransformStep TransformStep::perspective(SizeI input, SizeI output, const double h[9])
{
    TransformStep s;
    s.kind = Kind::Perspective;
    s.inputSize = input;
    s.outputSize = output;
    std::copy(h, h + 9, s.m);
    return s;
}

TransformStep TransformStep::fromMesh(SizeI input, SizeI output, int cols, int rows, double step,
                                      std::vector<PointF> points)
{
    TransformStep s;
    s.kind = Kind::Mesh;
    s.inputSize = input;
    s.outputSize = output;
    s.meshCols = cols;
    s.meshRows = rows;
    s.meshStep = step;
    s.mesh = std::move(points);
    return s;
}

SizeI PageTransform::outputSize() const
{
    return steps.empty() ? sourceSize : steps.back().outputSize;
}

void PageTransform::append(TransformStep step)
{
    // Checked only in builds with assertions on; elsewhere a mismatch shows up in valid().
    assert(step.inputSize == outputSize());
    steps.push_back(std::move(step));
}

void PageTransform::append(const PageTransform &later)
{
    for (const TransformStep &s : later.steps)
        append(s);
}

PointF PageTransform::toSource(PointF p) const
{
    // The last step was applied last, so it is undone first.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        p = it->backward(p);
    return p;
}

PointF PageTransform::fromSource(PointF p) const
{
    for (const TransformStep &s : steps)
        p = s.forward(p);
    return p;
}

std::vector<PointF> PageTransform::quadToSource(double left, double top, double right,
                                                double bottom) const
{
    // Unlike boxToSource, the corners are not clipped and may lie outside the source.
    return {toSource({left, top}), toSource({right, top}), toSource({right, bottom}),
            toSource({left, bottom})};
}

void PageTransform::boxToSource(double left, double top, double right, double bottom,
                                double out[4]) const
{
    const double mx = (left + right) / 2, my = (top + bottom) / 2;
    // Midpoints matter for a mesh, where a straight edge can bow out past both of its corners.
    const PointF pts[8] = {toSource({left, top}),     toSource({right, top}),
                           toSource({right, bottom}), toSource({left, bottom}),
                           toSource({mx, top}),       toSource({right, my}),
                           toSource({mx, bottom}),    toSource({left, my})};
    double x0 = pts[0].x, y0 = pts[0].y, x1 = pts[0].x, y1 = pts[0].y;
    for (const PointF &p : pts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const double w = sourceSize.width, h = sourceSize.height;
    // A box wholly outside collapses onto the border: on a source 200 wide, 210 to 230 becomes 200
    // to 200.
    out[0] = std::clamp(x0, 0.0, w);
    out[1] = std::clamp(y0, 0.0, h);
    out[2] = std::clamp(x1, 0.0, w);
    out[3] = std::clamp(y1, 0.0, h);
}

bool PageTransform::valid() const
{
    if (sourceSize.empty())
        return false;
    // Carries the size reached so far along the chain, so a gap between two steps is found even
    // when each is well formed alone.
    SizeI at = sourceSize;
    for (const TransformStep &s : steps) {
        if (!s.valid() || s.inputSize != at)
            return false;
        at = s.outputSize;
    }
    return true;
}

std::string PageTransform::serialize() const
{
    std::string out(kMagic, sizeof kMagic);
    put<std::int32_t>(out, sourceSize.width);
    put<std::int32_t>(out, sourceSize.height);
    put<std::uint32_t>(out, std::uint32_t(steps.size()));
    for (const TransformStep &s : steps) {
        // Every field is written for every kind, so the reader needs no branches. A step takes 113
        // bytes plus 16 for each mesh point; order and widths must match deserialize exactly.
        put<std::uint8_t>(out, std::uint8_t(s.kind));
        put<std::int32_t>(out, s.inputSize.width);
        put<std::int32_t>(out, s.inputSize.height);
        put<std::int32_t>(out, s.outputSize.width);
        put<std::int32_t>(out, s.outputSize.height);
        put<std::int32_t>(out, s.quarterTurns);
        for (double v : s.m)
            put<double>(out, v);
        put<std::int32_t>(out, s.meshCols);
        put<std::int32_t>(out, s.meshRows);
        put<double>(out, s.meshStep);
        put<std::uint32_t>(out, std::uint32_t(s.mesh.size()));
        for (const PointF &p : s.mesh) {
            put<double>(out, p.x);
            put<double>(out, p.y);
        }
    }
    return out;
}

bool PageTransform::deserialize(const std::string &bytes, PageTransform *out)
{
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return false;
    const std::string body = bytes.substr(sizeof kMagic);
    Reader r(body);
    // Filled apart from *out, which is assigned only at the very end, so a failed read leaves the
    // caller's value as it was.
    PageTransform t;
    std::int32_t w = 0, h = 0;
    std::uint32_t n = 0;
    if (!r.get(&w) || !r.get(&h) || !r.get(&n) || n > kMaxSteps)
        return false;
    t.sourceSize = {w, h};
    for (std::uint32_t i = 0; i < n; ++i) {
        TransformStep s;
        std::uint8_t kind = 0;
        std::int32_t v[5];
        // Checked before the cast, so that no value outside the enum reaches the switches.
        if (!r.get(&kind) || kind < 1 || kind > 4)
            return false;
        s.kind = TransformStep::Kind(kind);
        for (std::int32_t &x : v)
            if (!r.get(&x))
                return false;
        s.inputSize = {v[0], v[1]};
        s.outputSize = {v[2], v[3]};
        s.quarterTurns = v[4];
        for (double &x : s.m)
            if (!r.get(&x))
                return false;
        std::uint32_t count = 0;
        if (!r.get(&s.meshCols) || !r.get(&s.meshRows) || !r.get(&s.meshStep) || !r.get(&count))
            return false;
        // Tested before resize, so a damaged count cannot ask for more memory than the bytes
        // justify. Dividing avoids an overflowing product: 100 bytes left allow at most 100 / 16 =
        // 6 points.
        if (count > kMaxMeshPoints || count > r.left() / (2 * sizeof(double)))
            return false;
        s.mesh.resize(count);
        for (PointF &p : s.mesh)
            if (!r.get(&p.x) || !r.get(&p.y))
                return false;
        t.steps.push_back(std::move(s));
    }
    // Leftover bytes count as damage. valid() then catches what the reads let through, such as
    // negative sizes, sizes that do not chain, or a point count other than columns times rows.
    if (r.left() != 0 || !t.valid())
        return false;
    *out = std::move(t);
    return true;
}

} // namespace ocr
