// The plain loop that defines the colour enhancement's result, for the tests
// of the fast one; not part of the shipped library.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_REFERENCE_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_REFERENCE_H_

#include "image/image.h"

namespace rectifier {

// OptimizeForColor with the histograms counted a pixel at a time.
void OptimizeForColorReference(ImageView<RgbPixel> in, Image<RgbPixel>* out);

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_REFERENCE_H_
