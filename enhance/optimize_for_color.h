// OPTIMIZE_FOR_COLOR: a contrast stretch of each colour channel on its own.
// In every channel the darkest and the brightest 1/256 of the pixels are
// clipped to 0 and 255 and the values between are spread linearly, through a
// 256-entry table built in 16.16 fixed point from the channel's histogram.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_H_

#include <array>
#include <cstdint>

#include "image/image.h"
#include "util/cancellation.h"

namespace rectifier {

// Sizes `out` like `in` (`in` may have padded rows) and writes every pixel.
// `out` may be the image that `in` views whole, for a stretch in place that
// needs no second page; it must not overlap `in` otherwise. An `out` of the
// right size keeps its buffer.
// Stops early, `out` partly written, once `cancel` reports a request.
void OptimizeForColor(ImageView<RgbPixel> in, Image<RgbPixel>* out,
                      const Cancellation* cancel);
void OptimizeForColor(ImageView<RgbPixel> in, Image<RgbPixel>* out);

// The stretch of one channel: values up to `lo` become 0, from `hi` on 255,
// and v between becomes ((v - lo) * slope) >> 16; lo < hi <= 255.
struct ColorStretch {
  int lo;
  int hi;
  uint32_t slope;
};

// The stretch of one channel from its histogram over `pixel_count` pixels.
ColorStretch ColorStretchOf(const std::array<uint32_t, 256>& histogram, uint32_t pixel_count);

// The stretch as a table of the 256 channel values.
std::array<uint8_t, 256> ColorStretchTable(const ColorStretch& stretch);
std::array<uint8_t, 256> ColorStretchTable(const std::array<uint32_t, 256>& histogram,
                                           uint32_t pixel_count);

// Adds the values of `count` packed pixels to the three channels'
// histograms: a page counted a band at a time has the stretches of
// OptimizeForColor (ColorStretchOf its totals).
void AddColorCounts(const RgbPixel* pixels, int64_t count, std::array<uint32_t, 256> histogram[3]);

// Applies `stretch[c]` to channel c of `pixel_count` packed pixels, in
// vector lanes where the target has them; `dst` may be `src`.
void ApplyColorStretch(const uint8_t* src, int64_t pixel_count, const ColorStretch stretch[3],
                       uint8_t* dst);

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_H_
