// The plain loops that define the results of the image filters, for the tests
// of their fast versions; not part of the shipped library.
#ifndef RECTIFIER_IMAGE_FILTERS_REFERENCE_H_
#define RECTIFIER_IMAGE_FILTERS_REFERENCE_H_

#include <cstdint>

#include "image/image.h"

namespace rectifier {

// GaussianSmooth5 as a two-pass loop over a whole-image intermediate. `dst`
// may be the image that `src` views whole.
void GaussianSmooth5Reference(ImageView<uint8_t> src, Image<uint8_t>* dst);

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_FILTERS_REFERENCE_H_
