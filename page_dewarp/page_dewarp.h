#pragma once

// Page dewarping: finds the text lines of a photographed page, fits a model of the sheet bent
// along a cubic curve and seen through a pinhole camera (or, where that does not fit, a smooth
// field of the lines' displacement), and renders the page flat.
//
// Coordinates: working-image pixels (the photo scaled so that its letters are about
// WORK_LETTER_HEIGHT pixels high, within WORK_MAX_ENLARGE and WORK_MAX_PIXELS), input pixels,
// or normalised coordinates, whose origin is the image centre and whose longer side runs from
// -1 to 1.
// Angles in radians unless a name says degrees. Everything here is re-entrant: pages may be
// dewarped on several threads at once.

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace page_dewarp {

// ---- settings ----

// Margins of the page rectangle of get_page_extents (working-image pixels). 0: that rectangle is
// the whole image; the driver finds the page itself (find_page).
constexpr int PAGE_MARGIN_X = 0;
constexpr int PAGE_MARGIN_Y = 0;
constexpr int ADAPTIVE_WINSZ = 55;        // block size of the adaptive thresholds
constexpr int TEXT_MIN_WIDTH = 15;        // least width of a text blob, pixels
constexpr int TEXT_MIN_HEIGHT = 2;        // least height of a text blob, pixels
constexpr double TEXT_MIN_ASPECT = 1.5;   // least width-to-height ratio of a text blob
constexpr int TEXT_MAX_THICKNESS = 10;    // most pixels of a text blob in one column
constexpr double EDGE_MAX_OVERLAP = 1.0;  // most overlap of two linked blobs, pixels
constexpr double EDGE_MAX_LENGTH = 100.0; // longest gap between two linked blobs, pixels
constexpr double EDGE_ANGLE_COST = 10.0;  // score cost of one degree of direction change
constexpr double EDGE_MAX_ANGLE = 7.5;    // largest direction change of a link, degrees
constexpr int SPAN_MIN_WIDTH = 30;        // a span must be wider than this, pixels
constexpr int SPAN_PX_PER_STEP = 20;      // sampling step along a span, pixels
constexpr double FOCAL_LENGTH = 1.2;      // camera focal length, normalised units
constexpr int RVEC_BEGIN = 0;             // parameter layout: rotation vector
constexpr int TVEC_BEGIN = 3;             //   translation vector
constexpr int SLOPES_BEGIN = 6;           //   cubic slopes alpha, beta
constexpr int Y_BEGIN = 8;                //   one y per span, then one x per sample point
constexpr double OUTPUT_ZOOM = 1.0;
constexpr int REMAP_DECIMATE = 16; // output grid step, pixels
// 1: the output is thresholded to black and white (threshold_page); 0: it keeps its grey,
// evenly lit (evenly_lit). Grey reads better: the engine's own binarisation loses fewer thin
// strokes than the adaptive threshold (bench_dewarp: every photo of both families at most as
// many errors as unflattened, where black and white read some pages a few characters worse).
constexpr int THRES_FLG = 0;
constexpr double kEvenPaper = 235;   // paper level of an evenly lit page
constexpr int WORK_MAX_WIDTH = 1280; // screen bounds of resize_to_screen
constexpr int WORK_MAX_HEIGHT = 700;
// The working image: scaled so that the median letter is this high (the blob and span limits
// above are made for it), enlarged at most WORK_MAX_ENLARGE times (smaller letters are not
// whole enough to gain from more), and at most this many pixels.
constexpr double WORK_LETTER_HEIGHT = 7.0;
constexpr double WORK_MAX_ENLARGE = 2.0;
constexpr double WORK_MAX_PIXELS = 4.0e6;
// The fit: sample points per span and spans at most (more only add parameters, and PRAXIS's
// cost grows with the cube of their number).
constexpr int FIT_MAX_POINTS_PER_SPAN = 8;
constexpr int FIT_MAX_SPANS = 30;

// The camera matrix: FOCAL_LENGTH on the diagonal, principal point at the origin.
cv::Matx33d K();

// ---- text blobs and spans ----

struct ContourInfo
{
    ContourInfo(const std::vector<cv::Point> &contour, const cv::Rect &rect, const cv::Mat &mask);

    // Position along the blob's axis, measured from its centre.
    double project_x(const cv::Point2d &point) const;
    // Overlap of the two blobs along this blob's axis; negative when they do not overlap.
    double local_overlap(const ContourInfo &other) const;
    bool operator==(const ContourInfo &other) const;

    std::vector<cv::Point> contour; // boundary, working-image pixels
    cv::Rect rect;
    cv::Mat mask; // rect.height x rect.width, 1 inside, 0 outside
    cv::Point2d center;
    cv::Point2d tangent; // unit vector along the principal axis
    double angle = 0;
    std::pair<double, double> local_range; // (min, max) projection on the tangent
    cv::Point2d end0;
    cv::Point2d end1;
    ContourInfo *prev = nullptr;
    ContourInfo *next = nullptr;
    bool used = false;
};

// A candidate link from a (left) to b (right); score -1 means rejected.
struct Edge
{
    double score = 0;
    ContourInfo *a = nullptr;
    ContourInfo *b = nullptr;
};

using Span = std::vector<ContourInfo *>;

void blob_mean_and_tangent(const std::vector<cv::Point> &contour, cv::Point2d &center,
                           cv::Point2d &tangent);
void resize_to_screen(const cv::Mat &src, cv::Mat &dst, int maxWidth, int maxHeight);
void get_page_extents(const cv::Mat &small, cv::Mat &pagemask, std::vector<cv::Point> &outline);

// Where the page lies in a photo.
struct PageRegion
{
    enum Kind {
        WholeImage, // no background around the page: the page is the whole picture
        Found,      // a bright, roughly four-sided region against a darker background
        NoPage,     // nothing in the picture looks like paper
    };
    Kind kind = WholeImage;
    std::vector<cv::Point2d> outline; // image pixels, the region's outline polygon (Found)
    double precision = 1;             // image pixels: how far the outline may be off
    std::string reason;               // what was seen, for NoPage
};

// Finds the page of a photo (BGR) as the largest bright, roughly four-sided region that stands
// out from its surroundings. A picture that is paper from edge to edge is WholeImage.
PageRegion find_page(const cv::Mat &img);
// The page mask (255 on the page, `inset` pixels in from its edge) and outline of `region` on
// an image of `size` that is `scale` times the image find_page saw. WholeImage gives the whole
// image without inset.
void page_mask_of(const PageRegion &region, const cv::Size &size, double scale, int inset,
                  cv::Mat &pagemask, std::vector<cv::Point> &outline);
// Median height, in pixels of img, of the letter-sized ink blobs on the page `region` of img;
// 0 when too few are found to tell.
double measure_letter_height(const cv::Mat &img, const PageRegion &region);
// The working-image scale for letters `letterHeight` pixels high on an image of `size`:
// letters WORK_LETTER_HEIGHT high, at most WORK_MAX_ENLARGE, at most WORK_MAX_PIXELS pixels.
// Unknown letter height (0) falls back to the resize_to_screen bound.
double working_scale(const cv::Size &size, double letterHeight);
cv::Mat box(int width, int height);
cv::Mat get_mask(const std::string &name, const cv::Mat &small, const cv::Mat &pagemask);
cv::Mat make_tight_mask(const std::vector<cv::Point> &contour, int x, int y, int width, int height);
// Appends the blobs of the text mask that look like text (size, aspect, thickness).
void get_contours(const std::string &name, const cv::Mat &small, const cv::Mat &pagemask,
                  std::vector<ContourInfo> &contours);
double angle_dist(double a, double b);
void generate_candidate_edge(Edge &edge);
// Sorts and links the blobs and appends the spans (chains of blobs on one text line) wider
// than SPAN_MIN_WIDTH. Spans point into `contours`, which must not change size afterwards.
void assemble_span(const std::string &name, const cv::Mat &small, const cv::Mat &pagemask,
                   std::vector<ContourInfo> &contours, std::vector<Span> &spans);
// Samples each span every SPAN_PX_PER_STEP columns at the blobs' mean rows, normalised.
void sample_spans(const cv::Size &shape, const std::vector<Span> &spans,
                  std::vector<std::vector<cv::Point2d>> &span_points);
// Keeps at most FIT_MAX_SPANS spans (the longest, in page order) and at most
// FIT_MAX_POINTS_PER_SPAN points of each, spread evenly along it with both ends kept.
void thin_span_points(std::vector<std::vector<cv::Point2d>> &span_points);
// How far the text lines are from straight, parallel lines: the RMS distance of the span points
// (any common unit) from lines of one common slope, one line per span, divided by `unit`.
// Spans of fewer than three points are left out; -1 when none is left.
double line_straightness(const std::vector<std::vector<cv::Point2d>> &span_points, double unit);
void pix2norm(const cv::Size &shape, std::vector<cv::Point2d> &points);
void norm2pix(const cv::Size &shape, std::vector<cv::Point2d> &points);

// ---- page model ----

// The parameter vector: rotation vector, translation vector, slopes alpha and beta, one y per
// span, one x per sample point (span after span).
struct Params
{
    void set(const cv::Mat &rvec, const cv::Mat &tvec, const std::vector<double> &slopes,
             const std::vector<double> &ycoords, const std::vector<std::vector<double>> &xcoords);

    std::vector<double> data;
    int rvec_size = 3;
    int tvec_size = 3;
    int slopes_size = 2;
    int nspans = 0;
    int npts = 0;
    int total = 0;
    std::vector<int> span_counts;

    // Evaluation buffers of the objective, reused between evaluations; not part of the model.
    std::vector<double> scratch_xs, scratch_ys;
    std::vector<cv::Point2d> scratch_points;
    int evaluations = 0; // objective evaluations so far
};

void keypoints_from_samples(const std::string &name, const cv::Mat &small, const cv::Mat &pagemask,
                            const std::vector<cv::Point> &outline,
                            const std::vector<std::vector<cv::Point2d>> &span_points,
                            std::vector<cv::Point2d> &corners, std::vector<double> &ycoords,
                            std::vector<std::vector<double>> &xcoords);
void get_default_params(const std::vector<cv::Point2d> &corners,
                        std::vector<cv::Point2d> &rough_dims, const std::vector<double> &ycoords,
                        const std::vector<std::vector<double>> &xcoords, Params &params);
// Projects the page points (xs[i], ys[i]) with the sheet height of the cubic model into
// normalised image coordinates.
void project_xy(const std::vector<double> &xs, const std::vector<double> &ys, const double *data,
                std::vector<cv::Point2d> &points);
// The same projection through cv::projectPoints; project_xy gives identical bits, faster.
void project_xy_reference(const std::vector<double> &xs, const std::vector<double> &ys,
                          const double *data, std::vector<cv::Point2d> &points);
// Sum of squared reprojection errors of the page corner and every sample point.
double objective(double *x, int n, const std::vector<cv::Point2d> &dst, Params &params);
// Squared reprojection error of the page's bottom-right corner (x = width, height).
double objective2(double *dims, int n, const std::vector<cv::Point2d> &target, Params &params);
void get_page_dims(const std::vector<cv::Point2d> &corners, Params &params, double page_dims[2]);
// Rendering. A flattening is a coarse remap grid: element (j, i) (CV_32FC2) holds the input
// pixel (x, y) shown at the centre of output cell (i, j), that is at output pixel
// ((i + 0.5) * REMAP_DECIMATE - 0.5, (j + 0.5) * REMAP_DECIMATE - 0.5); the output is
// REMAP_DECIMATE times the grid in each direction, and between grid points the input positions
// are interpolated bilinearly (the maps are smooth: against bicubic the difference stays far
// below a pixel).
//
// The grid of the cubic sheet model for an image of imgSize: the output as high as the image
// times half the page height, as wide as the page's aspect asks, sides multiples of
// REMAP_DECIMATE. Throws std::exception when the fitted page is degenerate or its output would
// be too large.
cv::Mat page_grid(const cv::Size &imgSize, const double page_dims[2], const Params &params);
// Calls `strip` for the output of the grid cells `cells`, a few cell rows at a time, with the
// output row the strip starts at (0 at cells' top) and the strip's remap tables (32-bit float,
// cells.width * REMAP_DECIMATE wide): output-sized tables are never made whole.
void render_grid_strips(
    const cv::Mat &grid, const cv::Rect &cells,
    const std::function<void(int y0, const cv::Mat &mapx, const cv::Mat &mapy)> &strip);
// The output of the grid cells `cells` (all of them when empty) remapped from img (grey or
// colour; the result has its channels); the whole remap tables go to mapx and mapy when given.
cv::Mat render_grid(const cv::Mat &img, const cv::Mat &grid, cv::Rect cells = cv::Rect(),
                    cv::Mat *mapx = nullptr, cv::Mat *mapy = nullptr);
// The flattened page of `img` by the cubic sheet model: render_grid of page_grid.
cv::Mat render_page(const cv::Mat &img, const double page_dims[2], const Params &params,
                    cv::Mat *mapx = nullptr, cv::Mat *mapy = nullptr);
// The part of an output that shows the page: `onPage` (non-zero where the output shows the
// page) bounds it, each side moved in until at least 90 % of it lies on the page. Throws when
// less than `least` pixels are left either way.
cv::Rect on_page_rect(const cv::Mat &onPage, int least);
// The black-and-white form of a rendered page: ink 0, paper 255, one channel (the page as it is
// when THRES_FLG is 0).
cv::Mat threshold_page(const cv::Mat &page);
// The page's grey (one channel) divided by the brightness of its paper, the brightest level
// within about four letter heights (`letterPx` pixels each), smoothed: paper comes out at
// kEvenPaper everywhere, however the light fell across the page, and ink keeps its contrast.
cv::Mat evenly_lit(const cv::Mat &page, double letterPx);
// The form of a flattened page that is written: evenly_lit, or threshold_page with THRES_FLG.
cv::Mat output_page(const cv::Mat &flat, double letterPx);
// Writes img to path through a temporary name in the same folder, so that path is either
// absent or complete. False when it cannot be written.
bool write_image_whole(const std::string &path, const cv::Mat &img);
// Renders, thresholds and writes the flattened page into outPath; false when the image cannot
// be written. Throws std::exception when the fitted page is degenerate or too large.
bool remap_image(const std::string &outPath, const cv::Mat &img, const cv::Mat &small,
                 const double page_dims[2], const Params &params);
void stack_points(const std::vector<cv::Point2d> &corners,
                  const std::vector<std::vector<cv::Point2d>> &span_points, int npts,
                  std::vector<cv::Point2d> &dst);
void optimize_params(const cv::Mat &small, const std::vector<cv::Point2d> &dst, Params &params);
double sum_squared_error(const std::vector<cv::Point2d> &a, const std::vector<cv::Point2d> &b);
void polyval(const std::vector<double> &coeffs, const std::vector<double> &xs,
             std::vector<double> &out);
void concat_xyz(const std::vector<double> &xs, const std::vector<double> &ys,
                const std::vector<double> &zs, std::vector<cv::Point3d> &points);
int round_nearest_multiple(double value, int factor);
std::vector<double> linspace(double first, double last, int count);
void meshgrid(const std::vector<double> &xs, const std::vector<double> &ys, std::vector<double> &X,
              std::vector<double> &Y);
void reshape(const std::vector<cv::Point2d> &points, int rows, int cols, cv::Mat &xmat,
             cv::Mat &ymat);

// ---- line field ----
//
// A model-free flattening: the text lines' vertical displacement from straight, horizontal lines
// as one smooth function d(x, y) of the photo, fitted to the sampled spans; the flattened page
// moves every column of the photo up or down by it. It keeps the photo's size and does not
// undo foreshortening, but it needs no camera or sheet shape, so it straightens bends the cubic
// sheet seen through a pinhole cannot explain (a bend deepening down the page, a warp in the
// image plane).

// d(x, y) = sum of c_jk * u^j * v^k over j = 1..degX, k = 0..degY, with u and v the position in
// the text's bounding box scaled to -1..1 (held at its edges outside it). Normalised
// coordinates. Without j = 0 terms the field is 0 down the box's middle: the lines keep their
// height there.
struct LineField
{
    cv::Point2d centre;     // of the text's bounding box
    cv::Point2d half{1, 1}; // half its width and height
    int degX = 0;
    int degY = 0;
    std::vector<double> coeffs; // c_jk at (j - 1) * (degY + 1) + k
    int spansUsed = 0;
    double residual = 0; // RMS distance of the points used from their fitted lines

    bool valid() const { return !coeffs.empty(); }
    // How far below its straight line (normalised units) the photo shows point (x, y).
    double offset(double x, double y) const;
};

// Fits the field to spans (normalised points): each span is a line y - d(x, y) = its own
// constant, by least squares with points and spans far off their line dropped twice over.
// `unit` is a letter height in normalised units (bounds what counts as far off). The degrees
// follow how much the spans cover: up to 4 across and 3 down. An invalid field when fewer than
// two spans of three points are left.
LineField fit_line_field(const std::vector<std::vector<cv::Point2d>> &span_points, double unit);

// The remap grid of the field for an image of imgSize: every column moved up or down by the
// field, the output as large as the image rounded up to multiples of REMAP_DECIMATE. Throws
// std::exception for an invalid field.
cv::Mat line_field_grid(const cv::Size &imgSize, const LineField &field);
// The page of `img` with every column moved by the field: render_grid of line_field_grid.
cv::Mat render_line_field(const cv::Mat &img, const LineField &field, cv::Mat *mapx = nullptr,
                          cv::Mat *mapy = nullptr);

// Largest output the renderer will allocate (each side, and in all).
constexpr int kMaxOutputSide = 32767;
constexpr long long kMaxOutputPixels = 200000000LL;

// Step of DewarpStats::outputMap, output pixels.
constexpr int kOutputMapStep = 8;

// What one dewarp did, for the page's status and for measurements.
struct DewarpStats
{
    enum Outcome {
        Flattened, // the output holds the flattened page
        NotBetter, // flattening would not straighten the lines: the page stays as it was
        NoPage,    // no page in the picture
        NoText,    // fewer than two text lines found
        Failed,    // unreadable input, degenerate fit, output not written
    };
    Outcome outcome = Failed;
    std::string note;        // for the page's status: why the page was not flattened
    int page = -1;           // PageRegion::Kind of the page found
    double letterHeight = 0; // measured median letter height, input pixels (0: unknown)
    double workScale = 0;    // working image / input
    cv::Size workSize;
    int spans = 0;    // text lines found
    int fitSpans = 0; // of them used by the fit
    int parameters = 0;
    int fitEvaluations = 0;
    double straightBefore = -1; // line_straightness of the photo, in letter heights
    double straightAfter = -1;  // and of the flattened page
    double spreadBefore = 0;    // coefficient of variation of the lines' thickness in the photo
    double spreadAfter = 0;     // and on the flattened page
    int spansAfter = 0;
    int fieldSpans = 0;                     // spans the line field was fitted to (0: not tried)
    std::string method;                     // the flattening kept: "sheet model" or "line field"
    std::vector<cv::Point2d> outputCorners; // corners of the output in input pixels: TL, TR, BR, BL
    // Where the output's pixels came from: element (j, i) holds the input pixel (x, y) of output
    // pixel (i, j) * kOutputMapStep (CV_32FC2; empty when nothing was written).
    cv::Mat outputMap;
    double pageSeconds = 0;  // reading, finding the page, measuring the letters
    double spansSeconds = 0; // working image, blobs, spans, samples
    double fitSeconds = 0;   // fitting the flattenings tried (sheet model: main and page-size fit)
    double remapSeconds = 0; // rendering them
    double checkSeconds = 0; // measuring their lines
    double writeSeconds = 0;
};

// Every DewarpStats::note starts with this.
constexpr const char *kNotFlattenedPrefix = "Not flattened: ";
// The note in a page's status text (notes joined by blanks, the flattening's last) that says why
// the page was not flattened: from kNotFlattenedPrefix to the end; empty when there is none.
std::string not_flattened_note(const std::string &status);

// Flattens the page image inPath into outPath (one channel: output_page, the surround at its
// paper level) and returns true when it did. The page is found against its background, its text
// lines are fitted with the cubic sheet model and, unless that straightens them, with the line
// field; the flattening kept is the one whose text lines come out clearly straighter than the
// photo's, rendered from the input at its own size. False, writing nothing, when the input cannot
// be read, there is no page or fewer than two text lines (printing "skipping  because ..."), no
// flattening would be better, the fits are degenerate or the output cannot be written; stats->note
// then says why in words for the page's status.
bool dewarp_image(const std::string &inPath, const std::string &outPath,
                  DewarpStats *stats = nullptr);

} // namespace page_dewarp
