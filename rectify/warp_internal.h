// The pieces of the warp that the fast loop and the plain loop that defines
// its result share: where an output pixel looks in the source, and what it
// takes from there. Internal to the warp and its reference.
#ifndef RECTIFIER_RECTIFY_WARP_INTERNAL_H_
#define RECTIFIER_RECTIFY_WARP_INTERNAL_H_

#include <cstdint>

#include "image/image.h"
#include "rectify/homography.h"
#include "rectify/warp.h"

namespace rectifier {
namespace warp_sample {

inline constexpr RgbPixel kBlack{0, 0, 0};
inline constexpr float kSubpixelScale = static_cast<float>(kSubpixelSteps);

// The homogeneous source position [u v w] = [x y 1] * M of an output pixel.
struct Projection {
  float u;
  float v;
  float w;
};

// The part that depends on the output row alone, y * M's second row plus the third.
inline Projection ProjectRow(const Matrix3x3& m, int32_t y) {
  const float fy = static_cast<float>(y);
  return {m.m20 + m.m10 * fy, m.m21 + m.m11 * fy, m.m22 + m.m12 * fy};
}

// Column x of the row that `row` started.
inline Projection ProjectColumn(const Matrix3x3& m, const Projection& row, int32_t x) {
  const float fx = static_cast<float>(x);
  return {row.u + m.m00 * fx, row.v + m.m01 * fx, row.w + m.m02 * fx};
}

// A coordinate of the projection in 1/32 pixel, before the truncation to an
// integer; `k` is kSubpixelScale / w, or 0 where w is 0.
inline float FixedPointCoordinate(float coordinate, float k) { return coordinate * k + 0.5f; }

// The output pixel for the source position (x, y) in units of 1/32 pixel:
// `blend(index, top_left, top_right, bottom_left, bottom_right)` of each
// channel where the 2 x 2 block lies inside the source (index: fractions y,
// x as fy * kSubpixelSteps + fx), a copy in the last column or row, black
// outside.
template <typename Blend>
RgbPixel Sample(ImageView<RgbPixel> source, const Blend& blend, int32_t x, int32_t y) {
  if (x < 0) return kBlack;
  const int32_t xi = x >> kSubpixelBits;
  const int32_t yi = y >> kSubpixelBits;
  if (xi < source.width - 1 && y >= 0 && yi < source.height - 1) {
    const int32_t index = (y & kSubpixelMask) * kSubpixelSteps + (x & kSubpixelMask);
    const RgbPixel* top = source.Row(yi) + xi;
    const RgbPixel* bottom = source.Row(yi + 1) + xi;
    return {blend(index, top[0].r, top[1].r, bottom[0].r, bottom[1].r),
            blend(index, top[0].g, top[1].g, bottom[0].g, bottom[1].g),
            blend(index, top[0].b, top[1].b, bottom[0].b, bottom[1].b)};
  }
  if (xi < source.width && y >= 0 && yi < source.height) return source.At(xi, yi);
  return kBlack;
}

}  // namespace warp_sample
}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_WARP_INTERNAL_H_
