#include "rectify/warp.h"

#include <algorithm>

#include "rectify/homography.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

constexpr RgbPixel kBlack{0, 0, 0};

// Every weight of the table is k / 4096 for an integer k below 4096: the
// product of the two bin centres (2 fy + 1) / 64 and (2 fx + 1) / 64.
constexpr int kWeightBits = 2 * (kSubpixelBits + 1);
constexpr float kWeightScale = static_cast<float>(1 << kWeightBits);
constexpr int32_t kWeightHalf = 1 << (kWeightBits - 1);

// The same weights as the integers k: top-left, top-right, bottom-left,
// bottom-right.
using FixedWeights = std::array<int32_t, 4>;
using FixedWeightTable = std::array<FixedWeights, kSubpixelSteps * kSubpixelSteps>;

struct WeightTables {
  BilinearWeightTable weights;
  FixedWeightTable fixed;
};

WeightTables MakeWeightTables() {
  WeightTables tables;
  for (int fy = 0; fy < kSubpixelSteps; ++fy) {
    const float a = (static_cast<float>(fy) + 0.5f) / static_cast<float>(kSubpixelSteps);
    for (int fx = 0; fx < kSubpixelSteps; ++fx) {
      const float b = (static_cast<float>(fx) + 0.5f) / static_cast<float>(kSubpixelSteps);
      const float ab = a * b;
      const BilinearWeights w{ab + ((1.0f - b) - a), b - ab, a - ab, ab};
      tables.weights[fy * kSubpixelSteps + fx] = w;
      // Exact: w * 4096 is an integer below 4096.
      tables.fixed[fy * kSubpixelSteps + fx] = {
          static_cast<int32_t>(w.top_left * kWeightScale),
          static_cast<int32_t>(w.top_right * kWeightScale),
          static_cast<int32_t>(w.bottom_left * kWeightScale),
          static_cast<int32_t>(w.bottom_right * kWeightScale)};
    }
  }
  return tables;
}

const WeightTables& GetWeightTables() {
  // A function-local static: initialised exactly once, other threads wait.
  static const WeightTables tables = MakeWeightTables();
  return tables;
}

// The blend as defined, in float. The weights being multiples of 1/4096 with
// 12-bit numerators that sum to 4096, every product and partial sum of 8-bit
// values is exact in float and the sum lies in [0, 255]: after adding 0.5 the
// plain conversion cannot overflow.
struct FloatBlend {
  const BilinearWeightTable& table;

  uint8_t operator()(int32_t index, uint8_t top_left, uint8_t top_right, uint8_t bottom_left,
                     uint8_t bottom_right) const {
    const BilinearWeights& w = table[index];
    const float sum = w.top_right * top_right + w.top_left * top_left +
                      w.bottom_left * bottom_left + w.bottom_right * bottom_right + 0.5f;
    return static_cast<uint8_t>(static_cast<uint32_t>(sum) & 0xFFu);
  }
};

// The same blend in integers: since the float sum is exact, it equals
// (sum of k * value + 2048) / 4096 truncated, byte for byte.
struct FixedBlend {
  const FixedWeightTable& table;

  uint8_t operator()(int32_t index, uint8_t top_left, uint8_t top_right, uint8_t bottom_left,
                     uint8_t bottom_right) const {
    const FixedWeights& w = table[index];
    const int32_t sum = w[0] * top_left + w[1] * top_right + w[2] * bottom_left +
                        w[3] * bottom_right + kWeightHalf;
    return static_cast<uint8_t>(sum >> kWeightBits);
  }
};

// The output pixel for the source position (x, y) in units of 1/32 pixel.
template <typename Blend>
RgbPixel Sample(const Image<RgbPixel>& source, const Blend& blend, int32_t x, int32_t y) {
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

template <typename Blend>
void Warp(const Image<RgbPixel>& source, const Image<float>& homography, const Blend& blend,
          Image<RgbPixel>* output) {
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
    // Source positions a chunk at a time in a loop of their own, which the
    // vectoriser handles (the divisions included); sampling stays scalar.
    constexpr int kChunk = 64;
    int32_t xs[kChunk], ys[kChunk];
    for (int32_t x0 = 0; x0 < output->width; x0 += kChunk) {
      const int count = std::min(kChunk, output->width - x0);
      for (int i = 0; i < count; ++i) {
        const float fx = static_cast<float>(x0 + i);
        const float u = u_row + m00 * fx;
        const float v = v_row + m01 * fx;
        const float w = w_row + m02 * fx;
        const float k = (w != 0.0f) ? kScale / w : 0.0f;
        xs[i] = util::TruncateToInt<int32_t>(u * k + 0.5f);
        ys[i] = util::TruncateToInt<int32_t>(v * k + 0.5f);
      }
      for (int i = 0; i < count; ++i) out[x0 + i] = Sample(source, blend, xs[i], ys[i]);
    }
  }
}

}  // namespace

const BilinearWeightTable& GetBilinearWeightTable() { return GetWeightTables().weights; }

void WarpWithHomographyReference(const Image<RgbPixel>& source,
                                 const Image<float>& homography, Image<RgbPixel>* output) {
  Warp(source, homography, FloatBlend{GetWeightTables().weights}, output);
}

void WarpWithHomography(const Image<RgbPixel>& source, const Image<float>& homography,
                        Image<RgbPixel>* output) {
  Warp(source, homography, FixedBlend{GetWeightTables().fixed}, output);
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
