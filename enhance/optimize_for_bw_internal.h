// What the black-and-white enhancement's fast loops and the plain loop that
// defines it share: the per-pixel steps, and the running box sums behind
// LocalMean, so that both add and divide the same integers; then what the
// fast loops share with their vector bodies (optimize_for_bw_sse.cc,
// optimize_for_bw_neon.cc), and those bodies.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_INTERNAL_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_INTERNAL_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "util/simd.h"

namespace rectifier {
namespace bw_steps {

// Pixels at or below this are ink and keep their gray value.
constexpr uint8_t kDarkLimit = 64;
// 97 x 97 windows: wider than the strokes of text at the usual resolutions,
// narrow enough to follow shadows across the page.
constexpr int kLocalMeanRadius = 48;
constexpr int kNormalisationGain = 2;
// A pixel this much above its smoothed value lies on the light side of an edge.
constexpr int kBrighteningThreshold = 6;

inline uint8_t Normalise(uint8_t gray, uint8_t mean) {
  const int d = static_cast<int>(gray) - static_cast<int>(mean);
  return static_cast<uint8_t>(std::clamp(255 + kNormalisationGain * d, 0, 255));
}

inline uint8_t Brighten(uint8_t value, uint8_t smoothed) {
  const int v = value;
  const int f = smoothed;
  return v - f >= kBrighteningThreshold ? static_cast<uint8_t>(std::min(255, 2 * v - f))
                                        : value;
}

// The smoothed value is a weighted mean of the 5 x 5 values around a pixel,
// its own among them, with positive weights whose sum lies within 10^-6 of 1,
// rounded: it is never below their least, `low`. So the pixel's last step
// needs it only where the value is not white (a white value stays white),
// reaches kBrighteningThreshold above `low` and the gray is not dark; elsewhere
// the result is the value, or the gray where that is dark.
inline bool NeedsSmoothing(uint8_t value, uint8_t low, uint8_t gray) {
  return gray > kDarkLimit && value != 255 && value - low >= kBrighteningThreshold;
}

}  // namespace bw_steps
}  // namespace rectifier

namespace rectifier {
namespace local_mean {

// Pixels of the window of index i along an axis of n pixels, clipped to it.
inline int64_t WindowLength(int64_t i, int64_t radius, int64_t n) {
  return std::min(i + radius, n - 1) - std::max(i - radius, int64_t{0}) + 1;
}

// The vertical part: for the current row y, the sum of every column over the
// rows within `radius` of y, and the original values of the last
// min(radius + 1, height) rows, which the sums still need after the caller
// has overwritten the rows themselves.
class ColumnSums {
 public:
  // Sums for row 0 of `image` (not empty); radius >= 0.
  ColumnSums(ImageView<uint8_t> image, int64_t radius);

  // Call for y = 0, 1, ... in turn, while row y still holds its values:
  // keeps them and returns the copy.
  const uint8_t* Keep(int64_t y);

  // Rows in the window of row y.
  uint64_t Rows(int64_t y) const {
    return static_cast<uint64_t>(WindowLength(y, radius_, image_.height));
  }

  const uint64_t* sums() const { return sums_.data(); }

  // From row y to row y + 1; the rows below y + radius + 1 must still hold
  // their values.
  void Slide(int64_t y);

 private:
  // Out of line, in the fast loop's file, so that the reference runs the
  // same vectorised code rather than a copy built with other options.
  void Add(const uint8_t* entering);
  void Subtract(const uint8_t* leaving);
  uint8_t* RingRow(int64_t y) { return &ring_[static_cast<size_t>((y % ring_rows_) * image_.width)]; }

  ImageView<uint8_t> image_;
  int64_t radius_;
  int64_t ring_rows_;
  std::vector<uint8_t> ring_;
  std::vector<uint64_t> sums_;
};

// The horizontal part along one row of column sums: the sum over the columns
// within `radius` of column x, for x = 0, 1, ... in turn.
struct RowSum {
  RowSum(const uint64_t* column_sums, int64_t radius, int64_t width)
      : col(column_sums), r(radius), w(width) {
    for (int64_t x = 0; x <= std::min(r, w - 1); ++x) sum += col[x];
  }

  // The mean of column x's window of `rows` rows, by one division.
  uint8_t Mean(int64_t x, uint64_t rows) const {
    return static_cast<uint8_t>(sum / (static_cast<uint64_t>(WindowLength(x, r, w)) * rows));
  }

  // From column x to column x + 1.
  void Slide(int64_t x) {
    if (x + r + 1 < w) sum += col[x + r + 1];
    if (x - r >= 0) sum -= col[x - r];
  }

  const uint64_t* col;
  int64_t r;
  int64_t w;
  uint64_t sum = 0;
};

// Box means for radii up to kMaxNarrowRadius, the enhancement's among them,
// kept to narrow integers: a column sum of 2r + 1 bytes fits 16 bits, a
// window sum 32, and the running sums along a row are taken modulo 2^32,
// whose differences are still the window sums. Each mean is divided through
// a float estimate of the quotient, exact after one integer correction, so
// that the division vectorises.
constexpr int64_t kMaxNarrowRadius = 128;

class NarrowBoxMeans {
 public:
  // For rows of `width` (> 0) pixels; 0 <= radius <= kMaxNarrowRadius.
  NarrowBoxMeans(int64_t width, int64_t radius);

  // Adds or removes one row of the vertical window, or both at once.
  void Add(const uint8_t* row);
  void Subtract(const uint8_t* row);
  void Replace(const uint8_t* leaving, const uint8_t* entering);

  // The floor of the mean of every column's window in the rows added (and
  // not removed), `rows` of them (>= 1), into `mean`.
  void Means(uint64_t rows, uint8_t* mean);

 private:
  int64_t width_;
  int64_t radius_;
  std::vector<uint16_t> columns_;
  // The running sums along a row, with radius + 1 zeros before them and
  // radius copies of the last after, so that every window reads two entries.
  std::vector<uint32_t> running_;
  std::vector<int32_t> lengths_;  // columns in each column's window
  std::vector<float> inverse_lengths_;
};

}  // namespace local_mean
}  // namespace rectifier

namespace rectifier {
namespace bw {

inline constexpr float kGrayWeightR = 0.299f;
inline constexpr float kGrayWeightG = 0.587f;
inline constexpr float kGrayWeightB = 0.114f;

// The means of columns [from, to) by one integer division each.
inline void MeansPlain(const uint32_t* run, const int32_t* len, int64_t r, uint32_t rows,
                       int64_t from, int64_t to, uint8_t* mean) {
  for (int64_t i = from; i < to; ++i) {
    const uint32_t sum = run[i + r] - run[i - r - 1];
    mean[i] = static_cast<uint8_t>(sum / (static_cast<uint32_t>(len[i]) * rows));
  }
}

// The means of [0, w) from the running sums `run` (see NarrowBoxMeans), by
// a vector body's Quotients in groups of eight, each range's last few by
// MeansPlain.
template <typename Quotients>
void VectorMeans(const Quotients& q, const uint32_t* run, const int32_t* len, int64_t r,
                 int64_t w, uint32_t rows, uint8_t* mean) {
  // Columns whose window reaches neither border share one divisor.
  const int64_t inner_begin = std::min(r, w);
  const int64_t inner_end = std::max(inner_begin, w - r);
  const uint32_t inner_divisor = q.inner_divisor();
  auto vectors = [&](int64_t from, int64_t to, auto four) {
    int64_t i = from;
    for (; i + 8 <= to; i += 8) Quotients::StoreEight(mean + i, four(i), four(i + 4));
    MeansPlain(run, len, r, rows, i, to, mean);
  };
  vectors(0, inner_begin, [&q](int64_t i) { return q.BorderFour(i); });
  // (s + 1/2) / d lies at least 1/(2d) from every integer and below 256, and
  // s + 1/2 < 2^23 is exact in single precision: the product by the rounded
  // inverse, two roundings of relative 2^-24 each, is off by less than
  // 256 * 2^-23 < 1/(2d) while d < 2^14, so its truncation is the quotient.
  if (inner_divisor < (1u << 14)) {
    vectors(inner_begin, inner_end, [&q](int64_t i) { return q.InnerFourFloat(i); });
  } else {
    vectors(inner_begin, inner_end, [&q](int64_t i) { return q.InnerFour(i); });
  }
  vectors(inner_end, w, [&q](int64_t i) { return q.BorderFour(i); });
}

// The vector bodies. RunningSums (the running sums of groups of eight column
// sums), GrayBlocks (RgbToGray, sixteen pixels a block), NormaliseBlocks and
// FinishBlocks (NormaliseRow's and FinishBwRow's steps, sixteen pixels a
// block) work on whole blocks from the start and return where they stopped;
// Means gives every mean of a row from its running sums, as
// NarrowBoxMeans::Means.
//
// MinOfFiveBlocks: out[x] = the least of in[x - 2 ... x + 2] for x = 2, ...
// in blocks of sixteen up to x + 15 <= count - 3; returns where it stopped.
// FinishUnsmoothedBlocks: for each block k of sixteen pixels of `value`,
// `gray`, whose 5 x 5 lows are the least of the `row_count` rows of minima
// at `lows` (1 to 5 of them): where NeedsSmoothing holds for a pixel, k is
// listed in `needing` (*needing_count of them, in order) and the block of
// `out` holds no result yet; else the block's results are written. Returns
// the pixels of the whole blocks.
namespace sse2 {
#if defined(HAS_BW_ROWS_SSE2)
int64_t NormaliseBlocks(const uint8_t* gray, const uint8_t* mean, int64_t count, uint8_t* out);
int64_t FinishBlocks(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray,
                     int64_t count, uint8_t* out);
int64_t MinOfFiveBlocks(const uint8_t* in, int64_t count, uint8_t* out);
int64_t FinishUnsmoothedBlocks(const uint8_t* value, const uint8_t* const* lows, int row_count,
                               const uint8_t* gray, int64_t count, uint8_t* out,
                               int32_t* needing, int64_t* needing_count);
#endif
}  // namespace sse2

namespace ssse3 {
#if defined(HAS_GRAY_ROW_SSSE3)
int64_t GrayBlocks(const uint8_t* p, int64_t count, uint8_t* out);
#endif
}  // namespace ssse3

namespace sse41 {
#if defined(HAS_BOX_MEANS_SSE41)
int64_t RunningSums(const uint16_t* col, int64_t w, uint32_t* run);
void Means(const uint32_t* run, const int32_t* len, const float* inverse_lengths, int64_t r,
           int64_t w, uint32_t rows, uint8_t* mean);
#endif
}  // namespace sse41

namespace neon {
#if defined(HAS_BW_ROWS_NEON)
int64_t NormaliseBlocks(const uint8_t* gray, const uint8_t* mean, int64_t count, uint8_t* out);
int64_t FinishBlocks(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray,
                     int64_t count, uint8_t* out);
int64_t MinOfFiveBlocks(const uint8_t* in, int64_t count, uint8_t* out);
int64_t FinishUnsmoothedBlocks(const uint8_t* value, const uint8_t* const* lows, int row_count,
                               const uint8_t* gray, int64_t count, uint8_t* out,
                               int32_t* needing, int64_t* needing_count);
#endif
#if defined(HAS_GRAY_ROW_NEON)
int64_t GrayBlocks(const uint8_t* p, int64_t count, uint8_t* out);
#endif
#if defined(HAS_BOX_MEANS_NEON)
int64_t RunningSums(const uint16_t* col, int64_t w, uint32_t* run);
void Means(const uint32_t* run, const int32_t* len, const float* inverse_lengths, int64_t r,
           int64_t w, uint32_t rows, uint8_t* mean);
#endif
}  // namespace neon

}  // namespace bw
}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_INTERNAL_H_
