// The plain loops that define the colour-drawing enhancement's results, for
// the tests of the fast loops; not part of the shipped library.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_REFERENCE_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_REFERENCE_H_

#include <cstdint>

#include "image/image.h"

namespace rectifier {

// OptimizeForColorDrawing pixel by pixel on OptimizeForBwReference.
void OptimizeForColorDrawingReference(ImageView<RgbPixel> in, Image<RgbPixel>* out);

// Luma709 of every pixel of `in` into `luma`, which takes its size.
void Luma709Reference(ImageView<RgbPixel> in, Image<uint32_t>* luma);

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_REFERENCE_H_
