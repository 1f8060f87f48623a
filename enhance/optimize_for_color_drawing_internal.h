// The page values and per-pixel steps of the colour-drawing enhancement,
// shared by its fast loops and the plain loop that defines it.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_INTERNAL_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_INTERNAL_H_

#include <cmath>
#include <cstdint>

#include "image/image.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace color_drawing_steps {

// The white threshold lies this fraction of the way from the page's mean
// black-and-white value to white.
constexpr double kThresholdPercent = 90;
// Coloured ink: spread * 100 >= luminance * 13.
constexpr uint32_t kColorSpreadPercent = 13;

inline bool IsColoured(uint32_t spread, uint32_t luma) {
  return spread * 100 >= kColorSpreadPercent * luma;
}

// One colour channel scaled by the page's brightness ratio.
inline uint8_t ScaleChannel(double ratio, uint8_t c) {
  // ratio >= 0, so the product is >= 0 or NaN (an infinite ratio times 0).
  const double scaled = ratio * static_cast<double>(c);
  if (scaled < 256.0) return static_cast<uint8_t>(scaled);
  return std::isnan(scaled) ? 0 : 255;
}

struct PageValues {
  double ratio;
  uint32_t white_threshold;
};

// The white threshold alone, from the page's gray sum over n pixels; NaN
// for an empty page, where it is never used.
inline uint32_t WhiteThreshold(double gray_sum, int64_t n) {
  const double mean_gray = gray_sum / static_cast<double>(n);
  const double difference = 255.0 - mean_gray;
  return util::TruncateToInt<uint32_t>(difference * kThresholdPercent / 100.0 + mean_gray);
}

inline PageValues MakePageValues(double luma_sum, double gray_sum, int64_t n) {
  // NaN for an all-black page (0 / 0) and infinite when every luminance
  // truncated to 0; the conversions give defined channels for both.
  const double ratio = gray_sum / luma_sum;
  return {ratio, WhiteThreshold(gray_sum, n)};
}

}  // namespace color_drawing_steps

// For the tests, which hold it to ScaleChannel for every ratio they try: every
// channel of `count` pixels scaled in place by `ratio` through the drawing's
// own scaling loop (its multiplier lanes where the target has them).
void ScaleChannelsRow(double ratio, RgbPixel* pixels, int64_t count);

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_INTERNAL_H_
