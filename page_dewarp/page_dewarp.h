#pragma once

// Page dewarping: finds the text lines of a photographed page, fits a model of the sheet bent
// along a cubic curve and seen through a pinhole camera, and renders the page flat.
//
// Coordinates: working-image pixels (the page scaled down to fit 1280 x 700), or normalised
// coordinates, whose origin is the image centre and whose longer side runs from -1 to 1.
// Angles in radians unless a name says degrees. Everything here is re-entrant: pages may be
// dewarped on several threads at once.

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

namespace page_dewarp {

// ---- settings ----

// Page margins (working-image pixels). Always 0: the page rectangle is the whole image.
constexpr int PAGE_MARGIN_X = 0;
constexpr int PAGE_MARGIN_Y = 0;
constexpr int ADAPTIVE_WINSZ = 55;      // block size of the adaptive thresholds
constexpr int TEXT_MIN_WIDTH = 15;      // least width of a text blob, pixels
constexpr int TEXT_MIN_HEIGHT = 2;      // least height of a text blob, pixels
constexpr double TEXT_MIN_ASPECT = 1.5; // least width-to-height ratio of a text blob
constexpr int TEXT_MAX_THICKNESS = 10;  // most pixels of a text blob in one column
constexpr double EDGE_MAX_OVERLAP = 1.0; // most overlap of two linked blobs, pixels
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
constexpr int REMAP_DECIMATE = 16;        // output grid step, pixels
constexpr int THRES_FLG = 1;              // threshold the output to black and white
constexpr int WORK_MAX_WIDTH = 1280;      // working image bounds
constexpr int WORK_MAX_HEIGHT = 700;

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
    cv::Mat mask;                   // rect.height x rect.width, 1 inside, 0 outside
    cv::Point2d center;
    cv::Point2d tangent;            // unit vector along the principal axis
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
cv::Mat box(int width, int height);
cv::Mat get_mask(const std::string &name, const cv::Mat &small, const cv::Mat &pagemask);
cv::Mat make_tight_mask(const std::vector<cv::Point> &contour, int x, int y, int width,
                        int height);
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

void keypoints_from_samples(const std::string &name, const cv::Mat &small,
                            const cv::Mat &pagemask, const std::vector<cv::Point> &outline,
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
// Renders the flattened page into outPath; false when the image cannot be written. Throws
// std::exception when the fitted page is degenerate or its output would be too large.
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
void meshgrid(const std::vector<double> &xs, const std::vector<double> &ys,
              std::vector<double> &X, std::vector<double> &Y);
void reshape(const std::vector<cv::Point2d> &points, int rows, int cols, cv::Mat &xmat,
             cv::Mat &ymat);

// Largest output the renderer will allocate (each side, and in all).
constexpr int kMaxOutputSide = 32767;
constexpr long long kMaxOutputPixels = 200000000LL;

// Per-stage figures of one dewarp, for measurements.
struct DewarpStats
{
    double spansSeconds = 0;  // reading, working image, blobs, spans, samples
    double fitSeconds = 0;    // the main fit
    int fitEvaluations = 0;
    int parameters = 0;
    double dimsSeconds = 0;   // the page-size fit
    double remapSeconds = 0;
    int spans = 0;
};

// Flattens the page image inPath into outPath (one channel, 0 and 255). False, writing
// nothing, when the input cannot be read, fewer than two text lines are found (printing
// "skipping  because only N spans"), the fit is degenerate or the output cannot be written.
bool dewarp_image(const std::string &inPath, const std::string &outPath,
                  DewarpStats *stats = nullptr);

} // namespace page_dewarp
