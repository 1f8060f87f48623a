// Points and quadrilaterals of the rectification, in source pixels (origin at
// the top-left pixel, x to the right, y downward).
#ifndef RECTIFIER_RECTIFY_QUAD_H_
#define RECTIFIER_RECTIFY_QUAD_H_

#include <array>

#include "image/point.h"

namespace rectifier {

// Four corners in order around a quadrilateral. The rectification's corner
// array holds the page's top-right, bottom-right, bottom-left and top-left
// corners in that order.
using Quad = std::array<Point2f, 4>;

}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_QUAD_H_
