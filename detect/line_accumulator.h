// The line vote of one edge family: every edge pixel votes, for 31 angles
// around the family's orientation, into a cell of offset from the image
// centre; each cell keeps the first and second moments of its pixels, so the
// line of a strong cell is fitted to those pixels by total least squares and
// is not limited to the table's resolution. Offsets below and above the
// centre give the two sides of the page that the family holds.
#ifndef RECTIFIER_DETECT_LINE_ACCUMULATOR_H_
#define RECTIFIER_DETECT_LINE_ACCUMULATOR_H_

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace rectifier {

inline constexpr int kOffsetBins = 512;  // one per pixel of the analysis diagonal
inline constexpr int kCentreBin = kOffsetBins / 2;
inline constexpr int kHalfBins = kOffsetBins / 2;
inline constexpr int kAngleSteps = 31;   // the family's angle -15 ... +15 degrees
inline constexpr float kAngleStep = 0.017453292f;  // one degree

// Moments of the edge pixels of one cell; x, y are analysis image columns
// and rows, the products formed as integers.
struct MomentCell {
  float n = 0;
  float sx = 0;
  float sy = 0;
  float sxx = 0;
  float sxy = 0;
  float syy = 0;
};
static_assert(sizeof(MomentCell) == 24, "six floats");

// One candidate line, in analysis image coordinates relative to its centre.
// Its unit normal is (sin_theta, cos_theta) in (x, y); the point at parameter
// t is (rho sin_theta - cos_theta t, rho cos_theta + sin_theta t).
struct EdgeLine {
  // support[i]: edge pixels of the thickened map at samples 0 ... i along the
  // line, sample i at t = i - half; L = support.size() is the analysis
  // diagonal rounded.
  std::vector<int16_t> support;
  int32_t half = 0;
  float p0 = 0;  // foot of the perpendicular from the centre: y component
  float p1 = 0;  // and x component
  float rho = 0;
  float theta = 0;
  float sin_theta = 0;
  float cos_theta = 0;
};

using EdgeLineList = std::vector<EdgeLine>;

// Votes the edge map (nonzero = edge) at `angle` +- 15 degrees and appends
// the fitted lines of the peak cells: negative offsets (above or left of the
// centre) to `first`, positive ones to `second`. (dx, dy) is the direction
// BuildEdgeMap thinned along; it thickens the map for the lines' support.
// Votes that fall outside the table (edge maps wider than the 512-pixel
// analysis diagonal) are dropped.
void AccumulateLines(ImageView<uint8_t> edges, float angle, int dx, int dy,
                     EdgeLineList* first, EdgeLineList* second);

// Fits the line of a cell's pixels in a w x h analysis image and samples its
// support in `support_map`. `cell_angle` is the cell's vote angle, whose
// normal starts the iteration when the pixels' centroid is the image centre.
// Returns false, leaving *line unspecified, when the cell has no pixels or
// its fit gives no finite unit normal (fewer than two distinct pixels).
bool FitEdgeLine(const MomentCell& cell, float cell_angle, ImageView<uint8_t> support_map,
                 EdgeLine* line);

struct Covariance {
  float sxx;
  float sxy;
  float syy;
};
// Central second moments (unnormalised) of a cell; an empty cell is centred
// at 0.
Covariance CentralMoments(const MomentCell& cell);

// dst = src where src equals the maximum of its window of `width` x `height`
// cells (half-widths width / 2 and height / 2, clipped), else 0. dst may be
// the image that src views.
void LocalMaxima(ImageView<uint8_t> src, int width, int height, Image<uint8_t>* dst);

// The count image's value for a cell of n pixels: n * 255 / 300 rounded half
// to even, 255 from 300 pixels on.
uint8_t CellCount(float n);

// Nearest integer, halves to the even neighbour (within float epsilon).
int RoundHalfEven(float v);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_LINE_ACCUMULATOR_H_
