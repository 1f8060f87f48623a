// The plain loop that defines the warp's result, blending in float with a
// table of weights, for the tests and benchmarks of WarpWithHomography; not
// part of the shipped library.
#ifndef RECTIFIER_RECTIFY_WARP_REFERENCE_H_
#define RECTIFIER_RECTIFY_WARP_REFERENCE_H_

#include <array>

#include "image/image.h"
#include "rectify/homography.h"
#include "rectify/warp.h"

namespace rectifier {

// The weights of the four neighbours for one pair of sub-pixel fractions.
struct BilinearWeights {
  float top_left;
  float top_right;
  float bottom_left;
  float bottom_right;
};

// kSubpixelSteps^2 entries, entry fy * kSubpixelSteps + fx for the fractions
// (fy, fx), each fraction taken at the centre of its bin. Filled once, on the
// first call from any thread; read-only afterwards.
using BilinearWeightTable = std::array<BilinearWeights, kSubpixelSteps * kSubpixelSteps>;
const BilinearWeightTable& GetBilinearWeightTable();

// WarpWithHomography, one pixel after the other, blending with the table
// above. WarpWithHomography blends in integers and gives the same bytes.
void WarpWithHomographyReference(ImageView<RgbPixel> source, const Matrix3x3& homography,
                                 MutableImageView<RgbPixel> output);
void WarpWithHomographyReference(ImageView<RgbPixel> source, const Image<float>& homography,
                                 Image<RgbPixel>* output);

}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_WARP_REFERENCE_H_
