#include "rectify/warp.h"

#include "rectify/homography.h"
#include "util/saturating_cast.h"

namespace rectifier {
namespace {

constexpr RgbPixel kBlack{0, 0, 0};

BilinearWeightTable MakeBilinearWeightTable() {
  BilinearWeightTable table;
  for (int fy = 0; fy < kSubpixelSteps; ++fy) {
    const float a = (static_cast<float>(fy) + 0.5f) / static_cast<float>(kSubpixelSteps);
    for (int fx = 0; fx < kSubpixelSteps; ++fx) {
      const float b = (static_cast<float>(fx) + 0.5f) / static_cast<float>(kSubpixelSteps);
      const float ab = a * b;
      table[fy * kSubpixelSteps + fx] = {ab + ((1.0f - b) - a), b - ab, a - ab, ab};
    }
  }
  return table;
}

// Every weight is a multiple of 1/4096 with a 12-bit numerator and the weights
// sum to 1, so the weighted sum of 8-bit values is exact in float and lies in
// [0, 255]: after adding 0.5 the plain conversion cannot overflow.
uint8_t Blend(const BilinearWeights& w, uint8_t top_left, uint8_t top_right,
              uint8_t bottom_left, uint8_t bottom_right) {
  const float sum = w.top_right * top_right + w.top_left * top_left +
                    w.bottom_left * bottom_left + w.bottom_right * bottom_right + 0.5f;
  return static_cast<uint8_t>(static_cast<uint32_t>(sum) & 0xFFu);
}

// The output pixel for the source position (x, y) in units of 1/32 pixel.
RgbPixel Sample(const Image<RgbPixel>& source, const BilinearWeightTable& table, int32_t x,
                int32_t y) {
  if (x < 0) return kBlack;
  const int32_t xi = x >> kSubpixelBits;
  const int32_t yi = y >> kSubpixelBits;
  if (xi < source.width - 1 && y >= 0 && yi < source.height - 1) {
    const BilinearWeights& w =
        table[(y & kSubpixelMask) * kSubpixelSteps + (x & kSubpixelMask)];
    const RgbPixel* top = source.Row(yi) + xi;
    const RgbPixel* bottom = source.Row(yi + 1) + xi;
    return {Blend(w, top[0].r, top[1].r, bottom[0].r, bottom[1].r),
            Blend(w, top[0].g, top[1].g, bottom[0].g, bottom[1].g),
            Blend(w, top[0].b, top[1].b, bottom[0].b, bottom[1].b)};
  }
  if (xi < source.width && y >= 0 && yi < source.height) return source.At(xi, yi);
  return kBlack;
}

}  // namespace

const BilinearWeightTable& GetBilinearWeightTable() {
  // A function-local static: initialised exactly once, other threads wait.
  static const BilinearWeightTable table = MakeBilinearWeightTable();
  return table;
}

void WarpWithHomography(const Image<RgbPixel>& source, const Image<float>& homography,
                        Image<RgbPixel>* output) {
  const BilinearWeightTable& table = GetBilinearWeightTable();
  if (homography.width != kMatrixSize || homography.height != kMatrixSize) {
    *output = Image<RgbPixel>();
    return;
  }
  const float* m = homography.data;
  const float m00 = m[0], m01 = m[1], m02 = m[2];
  const float m10 = m[3], m11 = m[4], m12 = m[5];
  const float m20 = m[6], m21 = m[7], m22 = m[8];
  constexpr float kScale = static_cast<float>(kSubpixelSteps);
  for (int32_t y = 0; y < output->height; ++y) {
    const float fy = static_cast<float>(y);
    const float u_row = m20 + m10 * fy;
    const float v_row = m21 + m11 * fy;
    const float w_row = m22 + m12 * fy;
    RgbPixel* out = output->Row(y);
    for (int32_t x = 0; x < output->width; ++x) {
      const float fx = static_cast<float>(x);
      const float u = u_row + m00 * fx;
      const float v = v_row + m01 * fx;
      const float w = w_row + m02 * fx;
      const float k = (w != 0.0f) ? kScale / w : 0.0f;
      out[x] = Sample(source, table, util::SaturatingToInt32(u * k + 0.5f),
                      util::SaturatingToInt32(v * k + 0.5f));
    }
  }
}

void WarpQuadToRectangle(const Image<RgbPixel>& source, const Quad& corners, int32_t width,
                         int32_t height, Image<RgbPixel>* output) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  Image<float> homography;
  QuadToQuadHomography(corners, {{{w, 0.0f}, {w, h}, {0.0f, h}, {0.0f, 0.0f}}}, &homography);
  if (width <= 0 || height <= 0 || homography.empty()) {
    *output = Image<RgbPixel>();
    return;
  }
  output->Allocate(width, height);
  WarpWithHomography(source, homography, output);
}

}  // namespace rectifier
