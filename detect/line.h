// Lines in picture pixels (origin top-left, y down), the form in which the
// detection hands its sides to callers.
#ifndef RECTIFIER_DETECT_LINE_H_
#define RECTIFIER_DETECT_LINE_H_

#include "image/point.h"

namespace rectifier {

struct Line {
  float dx;  // unit direction
  float dy;
  float px;  // a point on the line
  float py;
};

// The line through (px, py) along (dx, dy) divided by its length (no test for
// a zero direction, which gives a direction that is not a number).
Line MakeLine(float dx, float dy, float px, float py);

// The intersection of a and b; false, leaving *point alone, when they are
// parallel.
bool LineIntersection(const Line& a, const Line& b, Point2f* point);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_LINE_H_
