#include "enhance/optimize_for_color_drawing.h"

#include <algorithm>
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

}  // namespace

uint32_t Luma709(uint8_t r, uint8_t g, uint8_t b) {
  double t = static_cast<double>(g) * kLumaWeightG;
  t = t + static_cast<double>(r) * kLumaWeightR;
  t = t + static_cast<double>(b) * kLumaWeightB;
  return static_cast<uint32_t>(t);  // t lies in [0, 255).
}

void OptimizeForColorDrawing(const Image<RgbPixel>& in, Image<RgbPixel>* out) {
  Image<uint8_t> bw;
  OptimizeForBw(in, &bw);
  out->Allocate(in.width, in.height);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;

  double luma_sum = 0;
  double gray_sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const RgbPixel p = in.data[i];
    luma_sum += Luma709(p.r, p.g, p.b);
    gray_sum += bw.data[i];
  }
  const double mean_gray = gray_sum / static_cast<double>(n);
  // NaN for an all-black page (0 / 0) and infinite when every luminance
  // truncated to 0; the conversions below give defined channels for both.
  const double ratio = gray_sum / luma_sum;
  const double difference = 255.0 - mean_gray;
  // NaN for an empty page, where it is never used.
  const uint32_t white_threshold =
      util::TruncateToInt<uint32_t>(difference * kThresholdPercent / 100.0 + mean_gray);

  for (int64_t i = 0; i < n; ++i) {
    const RgbPixel p = in.data[i];
    const uint8_t v = bw.data[i];
    RgbPixel& o = out->data[i];
    if (v >= white_threshold) {
      o = RgbPixel{v, v, v};
      continue;
    }
    const uint32_t spread = static_cast<uint32_t>(std::max({p.r, p.g, p.b}) -
                                                  std::min({p.r, p.g, p.b}));
    if (spread * 100 < kColorSpreadPercent * Luma709(p.r, p.g, p.b)) {
      o = RgbPixel{v, v, v};
      continue;
    }
    auto scale = [ratio](uint8_t c) -> uint8_t {
      // ratio >= 0, so the product is >= 0 or NaN (an infinite ratio times 0).
      const double scaled = ratio * static_cast<double>(c);
      if (scaled < 256.0) return static_cast<uint8_t>(scaled);
      return std::isnan(scaled) ? 0 : 255;
    };
    o = RgbPixel{scale(p.r), scale(p.g), scale(p.b)};
  }
}

}  // namespace rectifier
