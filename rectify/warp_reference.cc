#include "rectify/warp_reference.h"

#include <cstdint>

#include "rectify/warp_internal.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

using namespace warp_sample;  // NOLINT(build/namespaces): the shared steps of the warp

BilinearWeightTable MakeWeightTable() {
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

}  // namespace

const BilinearWeightTable& GetBilinearWeightTable() {
  // A function-local static: initialised exactly once, other threads wait.
  static const BilinearWeightTable table = MakeWeightTable();
  return table;
}

void WarpWithHomographyReference(ImageView<RgbPixel> source, const Matrix3x3& homography,
                                 MutableImageView<RgbPixel> output) {
  const FloatBlend blend{GetBilinearWeightTable()};
  for (int32_t y = 0; y < output.height; ++y) {
    const Projection row = ProjectRow(homography, y);
    RgbPixel* out = output.Row(y);
    for (int32_t x = 0; x < output.width; ++x) {
      const Projection p = ProjectColumn(homography, row, x);
      const float k = (p.w != 0.0f) ? kSubpixelScale / p.w : 0.0f;
      out[x] = Sample(source, blend, util::TruncateToInt<int32_t>(FixedPointCoordinate(p.u, k)),
                      util::TruncateToInt<int32_t>(FixedPointCoordinate(p.v, k)));
    }
  }
}

void WarpWithHomographyReference(ImageView<RgbPixel> source, const Image<float>& homography,
                                 Image<RgbPixel>* output) {
  Matrix3x3 m;
  if (!GetMatrix3x3(homography, &m)) {
    *output = Image<RgbPixel>();
    return;
  }
  WarpWithHomographyReference(source, m, output->MutableView());
}

}  // namespace rectifier
