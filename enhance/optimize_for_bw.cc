#include "enhance/optimize_for_bw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/filters.h"

namespace rectifier {
namespace {

constexpr float kGrayWeightR = 0.299f;
constexpr float kGrayWeightG = 0.587f;
constexpr float kGrayWeightB = 0.114f;
// Pixels at or below this are ink and keep their gray value.
constexpr uint8_t kDarkLimit = 64;
// Marks a pixel that is not dark; never a dark value itself.
constexpr uint8_t kNotDark = 255;
// 97 x 97 windows: wider than the strokes of text at the usual resolutions,
// narrow enough to follow shadows across the page.
constexpr int kLocalMeanRadius = 48;
constexpr int kNormalisationGain = 2;
// A pixel this much above its smoothed value lies on the light side of an edge.
constexpr int kBrighteningThreshold = 6;

// Rows smoothed per call of the shared filter, so that its single-precision
// intermediate stays small (4 bytes per pixel of a band, not of the page).
constexpr int32_t kSmoothBandRows = 128;
// The 5-tap kernel reaches this far along each axis.
constexpr int32_t kSmoothReach = 2;
// The filter leaves an axis shorter than this unsmoothed.
constexpr int32_t kSmoothMinRows = 4;

// floor(s / d) as (s * m) >> kShift with m = ceil(2^kShift / d), for every
// s <= 255 d (a sum of d bytes) and d < 2^kMaxDivisorBits. Proof: write
// s = q d + p with 0 <= p < d and m d = 2^kShift + e with 0 <= e < d. Then
// s m / 2^kShift = q + (p + s e / 2^kShift) / d, and s e < 255 d^2 < 2^kShift,
// so the bracket lies below p + 1 <= d: the floor is q. The product is below
// 255 d (2^kShift / d + 1) < 2^57, inside 64 bits. Larger divisors divide.
constexpr int kShift = 48;
constexpr int kMaxDivisorBits = 20;

struct ByteMeanDivider {
  uint64_t divisor;
  uint64_t multiplier;  // 0: divide

  explicit ByteMeanDivider(uint64_t d)
      : divisor(d),
        multiplier(d < (uint64_t{1} << kMaxDivisorBits)
                       ? ((uint64_t{1} << kShift) + d - 1) / d
                       : 0) {}

  uint8_t operator()(uint64_t sum) const {
    if (multiplier != 0) return static_cast<uint8_t>((sum * multiplier) >> kShift);
    return static_cast<uint8_t>(sum / divisor);
  }
};

// The running box sums of LocalMean. For each row y, in order, calls
// row_done(y, original, mean) with the row's values before any change and
// its w means; row_done may overwrite image row y, which is read no more.
template <typename RowDone>
void ForEachMeanRow(Image<uint8_t>* image, int radius, RowDone row_done) {
  const int64_t w = image->width;
  const int64_t h = image->height;
  if (w == 0 || h == 0) return;
  const int64_t r = std::max(radius, 0);

  // The original values of the last min(r + 1, h) rows, which the sums still
  // need after the rows themselves may have been overwritten.
  const int64_t ring_rows = std::min(r + 1, h);
  std::vector<uint8_t> ring(static_cast<size_t>(ring_rows * w));
  std::vector<uint8_t> mean(static_cast<size_t>(w));
  // column_sum[x]: sum of column x over the rows of the current window.
  std::vector<uint64_t> column_sum(static_cast<size_t>(w), 0);
  uint64_t* col = column_sum.data();
  for (int64_t y = 0; y <= std::min(r, h - 1); ++y) {
    const uint8_t* row = image->Row(static_cast<int32_t>(y));
    for (int64_t x = 0; x < w; ++x) col[x] += row[x];
  }
  // Columns whose window reaches neither border: x in [r, w - 1 - r].
  const int64_t inner_begin = std::min(r, w);
  const int64_t inner_end = std::max(inner_begin, w - r);

  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = image->Row(static_cast<int32_t>(y));
    uint8_t* original = &ring[static_cast<size_t>((y % ring_rows) * w)];
    std::memcpy(original, row, static_cast<size_t>(w));
    const uint64_t rows =
        static_cast<uint64_t>(std::min(y + r, h - 1) - std::max(y - r, int64_t{0}) + 1);

    uint64_t sum = 0;
    for (int64_t x = 0; x <= std::min(r, w - 1); ++x) sum += col[x];
    auto border = [&](int64_t x) {
      const int64_t columns = std::min(x + r, w - 1) - std::max(x - r, int64_t{0}) + 1;
      mean[x] = static_cast<uint8_t>(sum / (static_cast<uint64_t>(columns) * rows));
      if (x + r + 1 < w) sum += col[x + r + 1];
      if (x - r >= 0) sum -= col[x - r];
    };
    for (int64_t x = 0; x < inner_begin; ++x) border(x);
    // Here the window is 2r + 1 columns wide; the last inner column has no
    // column entering on its right.
    const ByteMeanDivider divide(static_cast<uint64_t>(2 * r + 1) * rows);
    int64_t x = inner_begin;
    for (; x + 1 < inner_end; ++x) {
      mean[x] = divide(sum);
      sum += col[x + r + 1];
      sum -= col[x - r];
    }
    for (; x < w; ++x) border(x);

    row_done(y, static_cast<const uint8_t*>(original), static_cast<const uint8_t*>(mean.data()));

    // Slide the window down one row.
    if (y + r + 1 < h) {
      const uint8_t* entering = image->Row(static_cast<int32_t>(y + r + 1));
      for (int64_t i = 0; i < w; ++i) col[i] += entering[i];
    }
    if (y - r >= 0) {
      const uint8_t* leaving = &ring[static_cast<size_t>(((y - r) % ring_rows) * w)];
      for (int64_t i = 0; i < w; ++i) col[i] -= leaving[i];
    }
  }
}

// Rows [from, to) that GaussianSmooth5 is given to smooth rows [y0, y1) of
// an image of h rows exactly as the whole image would be: two more rows on
// each side, rows beyond the image being the filter's own mirror, and at
// least kSmoothMinRows rows where the image has them. A band row uses the
// general formula once it is two rows from both band ends.
void SmoothBand(int32_t y0, int32_t y1, int32_t h, int32_t* from, int32_t* to) {
  *from = std::max(0, y0 - kSmoothReach);
  *to = std::min(h, y1 + kSmoothReach);
  while (*to - *from < kSmoothMinRows && (*from > 0 || *to < h)) {
    if (*from > 0) --*from;
    if (*to - *from < kSmoothMinRows && *to < h) ++*to;
  }
}

uint8_t Normalise(uint8_t gray, uint8_t mean) {
  const int d = static_cast<int>(gray) - static_cast<int>(mean);
  return static_cast<uint8_t>(std::clamp(255 + kNormalisationGain * d, 0, 255));
}

uint8_t Brighten(uint8_t value, uint8_t smoothed) {
  const int v = value;
  const int f = smoothed;
  return v - f >= kBrighteningThreshold ? static_cast<uint8_t>(std::min(255, 2 * v - f))
                                        : value;
}

}  // namespace

void GaussianSmooth5InBands(const Image<uint8_t>& src, int32_t band_rows, Image<uint8_t>* dst) {
  const int32_t w = src.width;
  const int32_t h = src.height;
  dst->Allocate(w, h);
  band_rows = std::max(band_rows, 1);
  Image<uint8_t> band;
  Image<uint8_t> smoothed;
  for (int32_t y0 = 0; y0 < h; y0 += band_rows) {
    const int32_t y1 = std::min(h, y0 + band_rows);
    int32_t from, to;
    SmoothBand(y0, y1, h, &from, &to);
    band.Allocate(w, to - from);
    if (w > 0) std::memcpy(band.data, src.Row(from), static_cast<size_t>(w) * (to - from));
    GaussianSmooth5(band, &smoothed);
    if (w > 0) {
      std::memcpy(dst->Row(y0), smoothed.Row(y0 - from), static_cast<size_t>(w) * (y1 - y0));
    }
  }
}

uint8_t RgbToGray(uint8_t r, uint8_t g, uint8_t b) {
  float t = static_cast<float>(g) * kGrayWeightG;
  t = t + static_cast<float>(r) * kGrayWeightR;
  t = t + static_cast<float>(b) * kGrayWeightB;
  // t lies in [0, 255]: the weights add up to 1 within one rounding.
  return static_cast<uint8_t>(t);
}

void RgbToGrayRow(const RgbPixel* in, int64_t count, uint8_t* out) {
  // The channels are first split into separate arrays a chunk at a time: the
  // vectoriser handles the float arithmetic on plain arrays but not on
  // interleaved bytes. The arithmetic is RgbToGray's, in its order.
  constexpr int kChunk = 64;
  int32_t r[kChunk], g[kChunk], b[kChunk];
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
  int64_t i = 0;
  for (; i + kChunk <= count; i += kChunk) {
    const uint8_t* q = p + 3 * i;
    for (int k = 0; k < kChunk; ++k) {
      r[k] = q[3 * k];
      g[k] = q[3 * k + 1];
      b[k] = q[3 * k + 2];
    }
    uint8_t* __restrict o = out + i;
    for (int k = 0; k < kChunk; ++k) {
      float t = static_cast<float>(g[k]) * kGrayWeightG;
      t = t + static_cast<float>(r[k]) * kGrayWeightR;
      t = t + static_cast<float>(b[k]) * kGrayWeightB;
      o[k] = static_cast<uint8_t>(static_cast<int32_t>(t));
    }
  }
  for (; i < count; ++i) out[i] = RgbToGray(in[i].r, in[i].g, in[i].b);
}

void LocalMean(Image<uint8_t>* image, int radius) {
  ForEachMeanRow(image, radius, [image](int64_t y, const uint8_t*, const uint8_t* mean) {
    std::memcpy(image->Row(static_cast<int32_t>(y)), mean, static_cast<size_t>(image->width));
  });
}

void LocalMeanReference(Image<uint8_t>* image, int radius) {
  const int64_t w = image->width;
  const int64_t h = image->height;
  if (w == 0 || h == 0) return;
  const int64_t r = std::max(radius, 0);
  const int64_t ring_rows = std::min(r + 1, h);
  std::vector<uint8_t> ring(static_cast<size_t>(ring_rows * w));
  std::vector<uint64_t> column_sum(static_cast<size_t>(w), 0);
  for (int64_t y = 0; y <= std::min(r, h - 1); ++y) {
    const uint8_t* row = image->Row(static_cast<int32_t>(y));
    for (int64_t x = 0; x < w; ++x) column_sum[x] += row[x];
  }
  for (int64_t y = 0; y < h; ++y) {
    uint8_t* row = image->Row(static_cast<int32_t>(y));
    std::memcpy(&ring[static_cast<size_t>((y % ring_rows) * w)], row, static_cast<size_t>(w));
    const int64_t rows = std::min(y + r, h - 1) - std::max(y - r, int64_t{0}) + 1;
    uint64_t sum = 0;
    for (int64_t x = 0; x <= std::min(r, w - 1); ++x) sum += column_sum[x];
    for (int64_t x = 0; x < w; ++x) {
      const int64_t columns = std::min(x + r, w - 1) - std::max(x - r, int64_t{0}) + 1;
      row[x] = static_cast<uint8_t>(sum / static_cast<uint64_t>(columns * rows));
      if (x + r + 1 < w) sum += column_sum[x + r + 1];
      if (x - r >= 0) sum -= column_sum[x - r];
    }
    if (y + r + 1 < h) {
      const uint8_t* entering = image->Row(static_cast<int32_t>(y + r + 1));
      for (int64_t x = 0; x < w; ++x) column_sum[x] += entering[x];
    }
    if (y - r >= 0) {
      const uint8_t* leaving = &ring[static_cast<size_t>(((y - r) % ring_rows) * w)];
      for (int64_t x = 0; x < w; ++x) column_sum[x] -= leaving[x];
    }
  }
}

void OptimizeForBwReference(const Image<RgbPixel>& in, Image<uint8_t>* out) {
  out->Allocate(in.width, in.height);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;
  uint8_t* gray = out->data;
  for (int64_t i = 0; i < n; ++i) {
    gray[i] = RgbToGray(in.data[i].r, in.data[i].g, in.data[i].b);
  }

  Image<uint8_t> dark_mask(in.width, in.height);
  for (int64_t i = 0; i < n; ++i) {
    dark_mask.data[i] = gray[i] <= kDarkLimit ? gray[i] : kNotDark;
  }

  {
    Image<uint8_t> mean(in.width, in.height);
    if (n > 0) std::memcpy(mean.data, gray, static_cast<size_t>(n));
    LocalMeanReference(&mean, kLocalMeanRadius);
    for (int64_t i = 0; i < n; ++i) gray[i] = Normalise(gray[i], mean.data[i]);
  }

  {
    Image<uint8_t> smooth;
    GaussianSmooth5(*out, &smooth);
    for (int64_t i = 0; i < n; ++i) gray[i] = Brighten(gray[i], smooth.data[i]);
  }

  for (int64_t i = 0; i < n; ++i) {
    if (dark_mask.data[i] != kNotDark) gray[i] = dark_mask.data[i];
  }
}

void OptimizeForBw(const Image<RgbPixel>& in, Image<uint8_t>* out) {
  out->Allocate(in.width, in.height);
  const int32_t w = in.width;
  const int32_t h = in.height;
  if (w == 0 || h == 0) return;

  // Gray, then normalised against the local mean row by row in place.
  for (int32_t y = 0; y < h; ++y) RgbToGrayRow(in.Row(y), w, out->Row(y));
  uint8_t* const out_data = out->data;
  ForEachMeanRow(out, kLocalMeanRadius,
                 [out_data, w](int64_t y, const uint8_t* __restrict gray,
                               const uint8_t* __restrict mean) {
                   uint8_t* __restrict row = out_data + y * w;
                   for (int32_t x = 0; x < w; ++x) row[x] = Normalise(gray[x], mean[x]);
                 });

  // Brighten against the smoothed copy and restore the dark pixels, a band
  // at a time. The gray values are worked out again from the input instead
  // of being kept in a full-size mask. A band's results go into the output
  // only once the next band has copied its rows, since that band reads up to
  // kSmoothReach + 1 rows above its own start unchanged; kSmoothBandRows is
  // far larger, so no band reads rows that two bands before it wrote.
  static_assert(kSmoothBandRows > kSmoothMinRows, "bands must outgrow the filter's reach");
  Image<uint8_t> band;
  Image<uint8_t> smoothed;
  Image<uint8_t> pending(w, std::min(h, kSmoothBandRows));
  std::vector<uint8_t> gray(static_cast<size_t>(w));
  int32_t pending_y0 = 0;
  int32_t pending_rows = 0;
  auto flush = [&] {
    if (pending_rows > 0) {
      std::memcpy(out->Row(pending_y0), pending.data, static_cast<size_t>(w) * pending_rows);
    }
  };
  for (int32_t y0 = 0; y0 < h; y0 += kSmoothBandRows) {
    const int32_t y1 = std::min(h, y0 + kSmoothBandRows);
    int32_t from, to;
    SmoothBand(y0, y1, h, &from, &to);
    band.Allocate(w, to - from);
    std::memcpy(band.data, out->Row(from), static_cast<size_t>(w) * (to - from));
    GaussianSmooth5(band, &smoothed);
    flush();
    for (int32_t y = y0; y < y1; ++y) {
      const uint8_t* __restrict value = band.Row(y - from);
      const uint8_t* __restrict smooth = smoothed.Row(y - from);
      uint8_t* __restrict result = pending.Row(y - y0);
      RgbToGrayRow(in.Row(y), w, gray.data());
      const uint8_t* __restrict g = gray.data();
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t brightened = Brighten(value[x], smooth[x]);
        result[x] = g[x] <= kDarkLimit ? g[x] : brightened;
      }
    }
    pending_y0 = y0;
    pending_rows = y1 - y0;
  }
  flush();
}

}  // namespace rectifier
