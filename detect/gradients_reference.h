// The plain loops that define the Sobel gradients and the dominant
// orientation bit for bit, for the tests of the fast versions; not part of
// the shipped library.
#ifndef RECTIFIER_DETECT_GRADIENTS_REFERENCE_H_
#define RECTIFIER_DETECT_GRADIENTS_REFERENCE_H_

#include <cstdint>

#include "detect/gradients.h"
#include "image/image.h"

namespace rectifier {

// ComputeSobelX and ComputeSobelY pixel by pixel, each border neighbour
// chosen where it is used.
void ComputeSobelXReference(ImageView<uint8_t> image, Image<int16_t>* gx);
void ComputeSobelYReference(ImageView<uint8_t> image, Image<int16_t>* gy);

// OrientationHistogram pixel by pixel, each vote added as it is met.
void OrientationHistogramReference(ImageView<int16_t> gx, ImageView<int16_t> gy,
                                   OrientationBins* bins);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_GRADIENTS_REFERENCE_H_
