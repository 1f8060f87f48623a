/*
 * Scores a page against a flat original by comparing gray block means. The grid comes from the
 * page's own size, and each block is handed on as fractions of the unit square, so both images are
 * sampled at the same place whatever their resolutions.
 */
#include "testing/page_compare.h"

#include <cmath>

namespace rectifier {
namespace test_support {
namespace {

int Gray(const RgbPixel& p) { return (299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000; }

// Mean gray of the part of `image` that the unit-square rectangle
// [x0, x1) x [y0, y1) covers; with `mirrored`, of its left-right mirror.
double BlockMean(const Image<RgbPixel>& image, double x0, double y0, double x1, double y1,
                 bool mirrored) {
  // The ends swap as they are mirrored, so that x0 stays the smaller: [0.2, 0.3) becomes [0.7,
  // 0.8).
  if (mirrored) {
    const double m0 = 1 - x1;
    x1 = 1 - x0;
    x0 = m0;
  }
  const int ax = static_cast<int>(x0 * image.width), bx = static_cast<int>(x1 * image.width);
  const int ay = static_cast<int>(y0 * image.height), by = static_cast<int>(y1 * image.height);
  double sum = 0;
  for (int y = ay; y < by; ++y) {
    for (int x = ax; x < bx; ++x) sum += Gray(image.At(x, y));
  }
  return sum / ((bx - ax) * (by - ay));
}

}  // namespace

double MeanBlockDifference(const Image<RgbPixel>& page, const Image<RgbPixel>& flat,
                           bool mirrored) {
  constexpr int kBlock = 4;
  // A 420 x 594 page gives 105 columns and 148 rows.
  const int cols = page.width / kBlock, rows = page.height / kBlock;
  double sum = 0;
  int count = 0;
  // With the border skipped, a page needs at least 3 x 3 blocks, 12 x 12 pixels, for one to be
  // counted.
  for (int r = 1; r < rows - 1; ++r) {
    for (int c = 1; c < cols - 1; ++c) {
      const double x0 = static_cast<double>(c) / cols, x1 = static_cast<double>(c + 1) / cols;
      const double y0 = static_cast<double>(r) / rows, y1 = static_cast<double>(r + 1) / rows;
      sum += std::abs(BlockMean(page, x0, y0, x1, y1, false) -
                      BlockMean(flat, x0, y0, x1, y1, mirrored));
      ++count;
    }
  }
  return sum / count;
}

}  // namespace test_support
}  // namespace rectifier
