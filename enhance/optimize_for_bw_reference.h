// The plain loops that define the black-and-white enhancement's results, for
// the tests and benchmarks of the fast loops; not part of the shipped library.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_REFERENCE_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_REFERENCE_H_

#include <cstdint>

#include "image/image.h"

namespace rectifier {

// OptimizeForBw step by step with full-size temporaries.
void OptimizeForBwReference(ImageView<RgbPixel> in, Image<uint8_t>* out);

// RgbToGray of every pixel, one at a time; `out` takes the size of `in`.
void RgbToGrayReference(ImageView<RgbPixel> in, Image<uint8_t>* out);

// LocalMean with one division per pixel.
void LocalMeanReference(MutableImageView<uint8_t> image, int radius);

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_REFERENCE_H_
