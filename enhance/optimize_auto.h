// AUTO: picks the enhancement that suits the page from the photo itself and
// applies it. The choice is made on a nearest-neighbour copy of at most 320
// pixels on its longer side, over its central part (a tenth of the width and
// of the height left out on each side): much colour saturation makes a colour
// page; otherwise strongly coloured mid-tone marks make a colour drawing, and
// anything else a black-and-white page.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_AUTO_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_AUTO_H_

#include <cstdint>

#include "enhance/enhancement.h"
#include "image/image.h"
#include "util/cancellation.h"

namespace rectifier {

// Applies the chosen enhancement to all of `in` (only read; it may have padded
// rows) and returns it: OPTIMIZE_FOR_COLOR or OPTIMIZE_FOR_COLOR_DRAWING,
// which write `rgb_result`, or OPTIMIZE_FOR_BW, which writes `gray_result`;
// the other result is left untouched. Any size: an input without central
// pixels in its analysis copy (0 x 0, or a sliver such as 1 x 4000) gets the
// colour enhancement.
EnhancementMethod OptimizeAuto(ImageView<RgbPixel> in, Image<RgbPixel>* rgb_result,
                               Image<uint8_t>* gray_result, const Cancellation* cancel = nullptr);

// The method OptimizeAuto picks for the page whose analysis copy (its
// ResizeNearest by AnalysisScale) is `analysis`.
EnhancementMethod AutoChoice(ImageView<RgbPixel> analysis);

// The factor by which OptimizeAuto scales a width x height photo for its
// analysis: min(320 / width, 320 / height) in double precision, at most 1,
// rounded to single precision.
float AnalysisScale(int32_t width, int32_t height);

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_AUTO_H_
