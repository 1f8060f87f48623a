// How sharp a frame is where it matters: across the page's own sides.
//
// Across each side the brightness steps from the desk to the paper; blur
// spreads that step. The width of the step, its height over its steepest
// slope, is in pixels whatever the exposure or the contrast (both scale
// height and slope alike), so one threshold holds in dim and bright light:
// a sharp side is 1 to 2 pixels wide, a Gaussian blur of sigma s makes it
// about 2.5 s (sqrt(2 pi) s) wide, and motion blur across the side widens it
// by the distance moved.
#ifndef RECTIFIER_TRACK_FOCUS_MEASURE_H_
#define RECTIFIER_TRACK_FOCUS_MEASURE_H_

#include <array>

#include "image/image.h"
#include "image/point.h"

namespace rectifier {

// The median step width in pixels across the sides of the quad `corners`
// (top-left, top-right, bottom-right, bottom-left, in `luma`'s pixels),
// sampled along the middle of each side where the step is high enough to
// measure. NaN when too few places are (a page without contrast to the
// desk, or a quad outside the picture). `luma` is read where it lies.
float FocusEdgeWidth(ImageView<uint8_t> luma, const std::array<Point2f, 4>& corners);

}  // namespace rectifier

#endif  // RECTIFIER_TRACK_FOCUS_MEASURE_H_
