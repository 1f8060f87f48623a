/*
 * Builds page outlines, tests which way their vertices run, and rewrites them for another vertex
 * order, frame size or orientation. The rewriting functions start from a copy and change only what
 * differs, so the field of view carries over.
 */
#include "image/page_outline.h"

#include <cmath>
#include <utility>

#include "image/orientation.h"

namespace rectifier {

PageOutline WholeFrameOutline(int32_t width, int32_t height, double field_of_view) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return {
      {Point2f{0, 0}, Point2f{w, 0}, Point2f{w, h}, Point2f{0, h}}, width, height, field_of_view};
}

double SignedArea2(const std::array<Point2f, 4>& quad) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    const Point2f& a = quad[i];
    const Point2f& b = quad[(i + 1) % 4];
    // Shoelace sum, widened to double before multiplying. A 4 x 3 rectangle listed clockwise gives
    // 0 + 12 + 12 + 0 = 24.
    sum += double{a.x} * b.y - double{b.x} * a.y;
  }
  return sum;
}

int TurnDirection(const std::array<Point2f, 4>& quad) {
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const Point2f& a = quad[i];
    const Point2f& b = quad[(i + 1) % 4];
    const Point2f& c = quad[(i + 2) % 4];
    const double turn =
        (double{b.x} - a.x) * (double{c.y} - b.y) - (double{b.y} - a.y) * (double{c.x} - b.x);
    const int s = turn > 0 ? 1 : turn < 0 ? -1 : 0;
    // A NaN turn fails both comparisons and so counts as 0. Four turns of one sign, each under a
    // half circle, can only add up to one full circle, which rules out crossing sides.
    if (s == 0 || (sign != 0 && s != sign)) return 0;
    sign = s;
  }
  return sign;
}

PageOutline ClockwiseOrder(const PageOutline& outline) {
  PageOutline out = outline;
  // Swapping vertices 1 and 3 reverses the direction around vertex 0. A NaN area is not below 0,
  // so that outline stays unchanged.
  if (IsMirrored(outline)) std::swap(out.vertices[1], out.vertices[3]);
  return out;
}

PageOutline TurnOutline(const PageOutline& outline, int quarter_turns) {
  // % keeps the sign in C++, hence the second step: -1 becomes 3. With one turn, slot 0 takes
  // vertex 3.
  const int turns = ((quarter_turns % 4) + 4) % 4;
  PageOutline out = outline;
  for (int i = 0; i < 4; ++i) out.vertices[i] = outline.vertices[(i + 4 - turns) % 4];
  return out;
}

bool ScaleOutline(const PageOutline& outline, int32_t width, int32_t height, PageOutline* scaled) {
  if (outline.ref_width <= 0 || outline.ref_height <= 0) return false;
  const float to_x = static_cast<float>(width), to_y = static_cast<float>(height);
  const float from_x = static_cast<float>(outline.ref_width);
  const float from_y = static_cast<float>(outline.ref_height);
  PageOutline out = outline;
  out.ref_width = width;
  out.ref_height = height;
  for (Point2f& v : out.vertices) {
    v = {(v.x * to_x) / from_x, (v.y * to_y) / from_y};
    // Also catches a product that overflowed before the division.
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
  }
  *scaled = out;
  return true;
}

PageOutline OutlineToDisplayed(const PageOutline& raster, int orientation) {
  PageOutline out = raster;
  out.vertices = QuadToDisplayed(raster.vertices, orientation, raster.ref_width, raster.ref_height);
  DisplayedSize(orientation, raster.ref_width, raster.ref_height, &out.ref_width, &out.ref_height);
  return out;
}

PageOutline OutlineToRaster(const PageOutline& displayed, int orientation) {
  PageOutline out = displayed;
  // Turning the frame back swaps the same sides as turning it upright.
  DisplayedSize(orientation, displayed.ref_width, displayed.ref_height, &out.ref_width,
                &out.ref_height);
  // QuadToRaster wants the raster's size, which out holds by now: 300 x 400 displayed with
  // orientation 6 is 400 x 300 here.
  out.vertices = QuadToRaster(displayed.vertices, orientation, out.ref_width, out.ref_height);
  return out;
}

}  // namespace rectifier
