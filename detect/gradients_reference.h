// The plain loops that define the Sobel gradients bit for bit, for the tests
// of the fast versions; not part of the shipped library.
#ifndef RECTIFIER_DETECT_GRADIENTS_REFERENCE_H_
#define RECTIFIER_DETECT_GRADIENTS_REFERENCE_H_

#include <cstdint>

#include "image/image.h"

namespace rectifier {

// ComputeSobelX and ComputeSobelY pixel by pixel, each border neighbour
// chosen where it is used.
void ComputeSobelXReference(ImageView<uint8_t> image, Image<int16_t>* gx);
void ComputeSobelYReference(ImageView<uint8_t> image, Image<int16_t>* gy);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_GRADIENTS_REFERENCE_H_
