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
    // Two more rows on each side; rows beyond the page are the filter's own
    // mirror, so the band ends there. The kept rows never see the band's
    // artificial borders: a band row uses the general formula once it is two
    // rows from both band ends.
    int32_t from = std::max(0, y0 - kSmoothReach);
    int32_t to = std::min(h, y1 + kSmoothReach);
    // The filter leaves an axis shorter than 4 unsmoothed; a band that short
    // only arises near the page's ends, where widening it is harmless.
    while (to - from < 4 && (from > 0 || to < h)) {
      if (from > 0) --from;
      if (to - from < 4 && to < h) ++to;
    }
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

void LocalMean(Image<uint8_t>* image, int radius) {
  const int64_t w = image->width;
  const int64_t h = image->height;
  if (w == 0 || h == 0) return;
  const int64_t r = std::max(radius, 0);

  // The original values of the last min(r + 1, h) rows, which the sums still
  // need after the rows themselves have been overwritten with means.
  const int64_t ring_rows = std::min(r + 1, h);
  std::vector<uint8_t> ring(static_cast<size_t>(ring_rows * w));
  // column_sum[x]: sum of column x over the rows of the current window.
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

    // Slide the window down one row.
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

void OptimizeForBw(const Image<RgbPixel>& in, Image<uint8_t>* out) {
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
    LocalMean(&mean, kLocalMeanRadius);
    for (int64_t i = 0; i < n; ++i) {
      const int d = static_cast<int>(gray[i]) - static_cast<int>(mean.data[i]);
      gray[i] = static_cast<uint8_t>(std::clamp(255 + kNormalisationGain * d, 0, 255));
    }
  }

  {
    Image<uint8_t> smooth;
    GaussianSmooth5InBands(*out, kSmoothBandRows, &smooth);
    for (int64_t i = 0; i < n; ++i) {
      const int v = gray[i];
      const int f = smooth.data[i];
      if (v - f >= kBrighteningThreshold) {
        gray[i] = static_cast<uint8_t>(std::min(255, 2 * v - f));
      }
    }
  }

  for (int64_t i = 0; i < n; ++i) {
    if (dark_mask.data[i] != kNotDark) gray[i] = dark_mask.data[i];
  }
}

}  // namespace rectifier
