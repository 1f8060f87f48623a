/*
 * Builds lines with a unit direction and intersects two of them by solving for the distance along
 * the first.
 */
#include "detect/line.h"

#include <cmath>

namespace rectifier {

Line MakeLine(float dx, float dy, float px, float py) {
  const float length =
      static_cast<float>(std::sqrt(static_cast<double>(dy * dy) + static_cast<double>(dx) * dx));
  return {dx / length, dy / length, px, py};
}

bool LineIntersection(const Line& a, const Line& b, Point2f* point) {
  const float den = b.dy * a.dx - b.dx * a.dy;
  if (den == 0) return false;
  // Signed distance from a's point along a, in pixels when a.dx, a.dy has unit length.
  const float t = (b.dx * (a.py - b.py) - b.dy * (a.px - b.px)) / den;
  *point = {a.px + a.dx * t, a.py + a.dy * t};
  return true;
}

}  // namespace rectifier
