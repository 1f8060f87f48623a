#include "track/focus_measure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "util/portable_math.h"

namespace rectifier {
namespace {

// Places measured along each side, spread over its middle (away from the
// corners, where two sides' steps meet).
constexpr int kPlacesPerSide = 12;
constexpr float kFirstPlace = 0.2f;
constexpr float kLastPlace = 0.8f;
// The profile across a side: kProfileSamples samples kStep pixels apart
// (of a frame with an 800-pixel diagonal), centred on the side, enough to
// reach past a side found a few pixels off and past a wide blur.
constexpr int kProfileSamples = 29;
constexpr float kStep = 0.5f;
constexpr int kEndSamples = 3;  // averaged at each end for the step's height
constexpr float kReferenceDiagonal = 800.0f;
// Lower steps are too close to the noise for their slope to say anything (a
// white page on a light desk steps by 10 to 20 levels).
constexpr float kMinStepHeight = 10.0f;
constexpr int kMinPlaces = 6;
// Where the sides step too little (a page on a desk of its own brightness
// in another colour), the page's print is measured instead: profiles down
// the page on a kInnerPlaces x kInnerPlaces grid over its middle, each
// across whatever strokes it meets. A thin stroke's profile is narrower
// than a step's under the same blur (its height over its steepest slope is
// about 1.65 s against 2.5 s), so its width is scaled up to a step's.
constexpr int kInnerPlaces = 8;
constexpr float kInnerFirst = 0.15f;
constexpr float kInnerLast = 0.85f;
constexpr float kStrokeToStep = 1.52f;
constexpr float kMinStrokeHeight = 2 * kMinStepHeight;

// Bilinear sample at continuous position (x, y) (pixel centres at + 0.5);
// false outside the picture.
bool Sample(ImageView<uint8_t> luma, float x, float y, float* value) {
  const float fx = x - 0.5f;
  const float fy = y - 0.5f;
  if (!(fx >= 0) || !(fy >= 0) || !(fx <= static_cast<float>(luma.width - 1)) ||
      !(fy <= static_cast<float>(luma.height - 1))) {
    return false;
  }
  const int32_t x0 = std::min(static_cast<int32_t>(fx), luma.width - 2 < 0 ? 0 : luma.width - 2);
  const int32_t y0 =
      std::min(static_cast<int32_t>(fy), luma.height - 2 < 0 ? 0 : luma.height - 2);
  const int32_t x1 = std::min(x0 + 1, luma.width - 1);
  const int32_t y1 = std::min(y0 + 1, luma.height - 1);
  const float ax = fx - static_cast<float>(x0);
  const float ay = fy - static_cast<float>(y0);
  const float top = luma.At(x0, y0) + ax * (luma.At(x1, y0) - luma.At(x0, y0));
  const float bottom = luma.At(x0, y1) + ax * (luma.At(x1, y1) - luma.At(x0, y1));
  *value = top + ay * (bottom - top);
  return true;
}

// The point at (u, v) of the quad, u along its top side, v down its left.
Point2f OnQuad(const std::array<Point2f, 4>& q, float u, float v) {
  const float top_x = q[0].x + u * (q[1].x - q[0].x), top_y = q[0].y + u * (q[1].y - q[0].y);
  const float bottom_x = q[3].x + u * (q[2].x - q[3].x);
  const float bottom_y = q[3].y + u * (q[2].y - q[3].y);
  return {top_x + v * (bottom_x - top_x), top_y + v * (bottom_y - top_y)};
}

// The width of the steepest rise of `profile` (samples `step` pixels apart):
// its range over its steepest slope; 0 when the range is below `min_height`.
template <size_t n>
float ProfileWidth(const std::array<float, n>& profile, float step, float min_height) {
  float low = profile[0], high = profile[0], slope = 0;
  for (size_t i = 1; i < n; ++i) {
    low = std::min(low, profile[i]);
    high = std::max(high, profile[i]);
  }
  if (high - low < min_height) return 0;
  for (size_t i = 1; i + 1 < n; ++i) {
    slope = std::max(slope, std::fabs(profile[i + 1] - profile[i - 1]));
  }
  slope /= 2 * step;
  return slope > 0 ? (high - low) / slope : 0;
}

// The median stroke width over the print of the page, scaled to a step's;
// NaN when too few places have print.
float PrintWidth(ImageView<uint8_t> luma, const std::array<Point2f, 4>& corners, float step) {
  std::array<float, kInnerPlaces * kInnerPlaces> widths;
  int count = 0;
  for (int j = 0; j < kInnerPlaces; ++j) {
    for (int k = 0; k < kInnerPlaces; ++k) {
      const float u = kInnerFirst + (kInnerLast - kInnerFirst) * static_cast<float>(k) /
                                        static_cast<float>(kInnerPlaces - 1);
      const float v = kInnerFirst + (kInnerLast - kInnerFirst) * static_cast<float>(j) /
                                        static_cast<float>(kInnerPlaces - 1);
      const Point2f c = OnQuad(corners, u, v);
      const Point2f below = OnQuad(corners, u, v + 0.01f);
      const float length = util::Hypot(below.x - c.x, below.y - c.y);
      if (!(length > 0) || !std::isfinite(length)) continue;
      const float dx = (below.x - c.x) / length, dy = (below.y - c.y) / length;
      std::array<float, kProfileSamples> profile;
      bool inside = true;
      for (int i = 0; i < kProfileSamples && inside; ++i) {
        const float o = step * static_cast<float>(i - kProfileSamples / 2);
        inside = Sample(luma, c.x + o * dx, c.y + o * dy, &profile[i]);
      }
      if (!inside) continue;
      const float width = ProfileWidth(profile, step, kMinStrokeHeight);
      if (width > 0) widths[count++] = kStrokeToStep * width;
    }
  }
  if (count < kMinPlaces) return std::numeric_limits<float>::quiet_NaN();
  std::nth_element(widths.begin(), widths.begin() + count / 2, widths.begin() + count);
  return widths[count / 2];
}

}  // namespace

float FocusEdgeWidth(ImageView<uint8_t> luma, const std::array<Point2f, 4>& corners) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  if (luma.width < 2 || luma.height < 2) return nan;
  const float scale = std::max(
      1.0f, util::Hypot(static_cast<float>(luma.width), static_cast<float>(luma.height)) /
                kReferenceDiagonal);
  const float step = kStep * scale;
  std::array<float, 4 * kPlacesPerSide> widths;
  int count = 0;
  for (int side = 0; side < 4; ++side) {
    const Point2f a = corners[side];
    const Point2f b = corners[(side + 1) % 4];
    const float length = util::Hypot(b.x - a.x, b.y - a.y);
    if (!(length > 0) || !std::isfinite(length)) continue;
    const float nx = -(b.y - a.y) / length;
    const float ny = (b.x - a.x) / length;
    for (int k = 0; k < kPlacesPerSide; ++k) {
      const float t = kFirstPlace + (kLastPlace - kFirstPlace) * static_cast<float>(k) /
                                        static_cast<float>(kPlacesPerSide - 1);
      const float cx = a.x + t * (b.x - a.x);
      const float cy = a.y + t * (b.y - a.y);
      std::array<float, kProfileSamples> profile;
      bool inside = true;
      for (int i = 0; i < kProfileSamples && inside; ++i) {
        const float o = step * static_cast<float>(i - kProfileSamples / 2);
        inside = Sample(luma, cx + o * nx, cy + o * ny, &profile[i]);
      }
      if (!inside) continue;
      float low = 0, high = 0;
      for (int i = 0; i < kEndSamples; ++i) {
        low += profile[i];
        high += profile[kProfileSamples - 1 - i];
      }
      const float height = std::fabs(high - low) / kEndSamples;
      if (height < kMinStepHeight) continue;
      // The steepest slope, per pixel, over one pixel's span.
      float slope = 0;
      for (int i = 1; i + 1 < kProfileSamples; ++i) {
        slope = std::max(slope, std::fabs(profile[i + 1] - profile[i - 1]));
      }
      slope /= 2 * step;
      if (slope > 0) widths[count++] = height / slope;
    }
  }
  if (count < kMinPlaces) return PrintWidth(luma, corners, step);
  std::nth_element(widths.begin(), widths.begin() + count / 2, widths.begin() + count);
  return widths[count / 2];
}

}  // namespace rectifier
