#include "enhance/optimize_for_color_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "enhance/optimize_for_bw.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

constexpr double kLumaWeightR = 0.2126;
constexpr double kLumaWeightG = 0.7152;
constexpr double kLumaWeightB = 0.0722;
// The white threshold lies this fraction of the way from the page's mean
// black-and-white value to white.
constexpr double kThresholdPercent = 90;
// Coloured ink: spread * 100 >= luminance * 13.
constexpr uint32_t kColorSpreadPercent = 13;

uint32_t Spread(const RgbPixel& p) {
  return static_cast<uint32_t>(std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}));
}

// One colour channel scaled by the page's brightness ratio.
uint8_t ScaleChannel(double ratio, uint8_t c) {
  // ratio >= 0, so the product is >= 0 or NaN (an infinite ratio times 0).
  const double scaled = ratio * static_cast<double>(c);
  if (scaled < 256.0) return static_cast<uint8_t>(scaled);
  return std::isnan(scaled) ? 0 : 255;
}

struct PageValues {
  double ratio;
  uint32_t white_threshold;
};

PageValues MakePageValues(double luma_sum, double gray_sum, int64_t n) {
  const double mean_gray = gray_sum / static_cast<double>(n);
  // NaN for an all-black page (0 / 0) and infinite when every luminance
  // truncated to 0; the conversions give defined channels for both.
  const double ratio = gray_sum / luma_sum;
  const double difference = 255.0 - mean_gray;
  // NaN for an empty page, where it is never used.
  const uint32_t white_threshold =
      util::TruncateToInt<uint32_t>(difference * kThresholdPercent / 100.0 + mean_gray);
  return {ratio, white_threshold};
}

// Pixels per chunk of the row helpers below: the channels are split into
// plain arrays first, which the vectoriser handles, unlike packed pixels.
constexpr int kChunk = 64;

// Luma709 and the colour spread of `count` (<= kChunk) pixels, with
// Luma709's arithmetic in its order.
void LumaAndSpread(const RgbPixel* pixels, int count, uint32_t* luma, uint32_t* spread) {
  int32_t r[kChunk], g[kChunk], b[kChunk];
  const uint8_t* q = reinterpret_cast<const uint8_t*>(pixels);
  for (int k = 0; k < count; ++k) {
    r[k] = q[3 * k];
    g[k] = q[3 * k + 1];
    b[k] = q[3 * k + 2];
  }
  for (int k = 0; k < count; ++k) {
    double t = static_cast<double>(g[k]) * kLumaWeightG;
    t = t + static_cast<double>(r[k]) * kLumaWeightR;
    t = t + static_cast<double>(b[k]) * kLumaWeightB;
    luma[k] = static_cast<uint32_t>(static_cast<int32_t>(t));  // t lies in [0, 255).
    spread[k] = static_cast<uint32_t>(std::max(r[k], std::max(g[k], b[k])) -
                                      std::min(r[k], std::min(g[k], b[k])));
  }
}

}  // namespace

uint32_t Luma709(uint8_t r, uint8_t g, uint8_t b) {
  double t = static_cast<double>(g) * kLumaWeightG;
  t = t + static_cast<double>(r) * kLumaWeightR;
  t = t + static_cast<double>(b) * kLumaWeightB;
  return static_cast<uint32_t>(t);  // t lies in [0, 255).
}

void OptimizeForColorDrawingReference(const Image<RgbPixel>& in, Image<RgbPixel>* out) {
  Image<uint8_t> bw;
  OptimizeForBwReference(in, &bw);
  out->Allocate(in.width, in.height);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;

  double luma_sum = 0;
  double gray_sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const RgbPixel p = in.data[i];
    luma_sum += Luma709(p.r, p.g, p.b);
    gray_sum += bw.data[i];
  }
  const PageValues page = MakePageValues(luma_sum, gray_sum, n);

  for (int64_t i = 0; i < n; ++i) {
    const RgbPixel p = in.data[i];
    const uint8_t v = bw.data[i];
    RgbPixel& o = out->data[i];
    if (v >= page.white_threshold ||
        Spread(p) * 100 < kColorSpreadPercent * Luma709(p.r, p.g, p.b)) {
      o = RgbPixel{v, v, v};
      continue;
    }
    o = RgbPixel{ScaleChannel(page.ratio, p.r), ScaleChannel(page.ratio, p.g),
                 ScaleChannel(page.ratio, p.b)};
  }
}

void OptimizeForColorDrawing(const Image<RgbPixel>& in, Image<RgbPixel>* out) {
  Image<uint8_t> bw;
  OptimizeForBw(in, &bw);
  out->Allocate(in.width, in.height);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;

  // Integer sums: every term is a whole number below 256 and every partial
  // sum below 2^8 * 2^31 < 2^53, so the double sums are exact and equal to
  // these converted.
  uint64_t luma_sum = 0;
  uint64_t gray_sum = 0;
  const uint8_t* __restrict g = bw.data;
  for (int64_t i = 0; i < n; ++i) gray_sum += g[i];
  uint32_t luma[kChunk], spread[kChunk];
  for (int64_t i = 0; i < n; i += kChunk) {
    const int count = static_cast<int>(std::min<int64_t>(kChunk, n - i));
    LumaAndSpread(in.data + i, count, luma, spread);
    for (int k = 0; k < count; ++k) luma_sum += luma[k];
  }
  const PageValues page =
      MakePageValues(static_cast<double>(luma_sum), static_cast<double>(gray_sum), n);

  // The ratio is one number for the page, so a channel's scaled value
  // depends on its value alone.
  std::array<uint8_t, 256> scaled;
  for (int c = 0; c < 256; ++c) scaled[c] = ScaleChannel(page.ratio, static_cast<uint8_t>(c));

  const RgbPixel* __restrict src = in.data;
  RgbPixel* __restrict dst = out->data;
  const uint32_t threshold = page.white_threshold;
  for (int64_t i = 0; i < n; i += kChunk) {
    const int count = static_cast<int>(std::min<int64_t>(kChunk, n - i));
    LumaAndSpread(src + i, count, luma, spread);
    for (int k = 0; k < count; ++k) {
      const RgbPixel p = src[i + k];
      const uint8_t v = g[i + k];
      if (v >= threshold || spread[k] * 100 < kColorSpreadPercent * luma[k]) {
        dst[i + k] = RgbPixel{v, v, v};
      } else {
        dst[i + k] = RgbPixel{scaled[p.r], scaled[p.g], scaled[p.b]};
      }
    }
  }
}

}  // namespace rectifier
