// A page's outline: its four vertices, the frame they are given in, and the
// camera's field of view, with the geometry that every caller asks of it.
//
// Vertices are top-left, top-right, bottom-right, bottom-left of the page, in
// continuous coordinates of a ref_width x ref_height frame (x right, y down).
// Taken in that order they run clockwise on screen for a page seen from the
// front; counter-clockwise vertices give the page mirrored.
#ifndef RECTIFIER_IMAGE_PAGE_OUTLINE_H_
#define RECTIFIER_IMAGE_PAGE_OUTLINE_H_

#include <array>
#include <cstdint>

#include "image/point.h"

namespace rectifier {

// The angle the photo's diagonal is assumed to subtend at the camera (about
// 58 degrees, a typical phone camera) when nothing says otherwise.
inline constexpr double kAssumedFieldOfView = 1.01229;

struct PageOutline {
  std::array<Point2f, 4> vertices{};
  int32_t ref_width = 0;
  int32_t ref_height = 0;
  double field_of_view = kAssumedFieldOfView;  // radians, of the frame's diagonal
};

// The whole ref_width x ref_height frame as a page.
PageOutline WholeFrameOutline(int32_t width, int32_t height,
                              double field_of_view = kAssumedFieldOfView);

// Twice the signed area of the quad, in double: positive when its points run
// clockwise on screen (y down), negative when counter-clockwise, NaN when a
// coordinate is.
double SignedArea2(const std::array<Point2f, 4>& quad);

// +1 when every turn of the quad is clockwise on screen, -1 when every one is
// counter-clockwise, 0 otherwise (a straight or NaN turn, crossing sides):
// nonzero exactly for a convex quad with no three points on a line.
int TurnDirection(const std::array<Point2f, 4>& quad);

inline bool IsConvex(const std::array<Point2f, 4>& quad) { return TurnDirection(quad) != 0; }

// Counter-clockwise on screen: the page would come out mirrored.
inline bool IsMirrored(const PageOutline& outline) { return SignedArea2(outline.vertices) < 0; }

// The same outline with its vertices clockwise: a mirrored one keeps its
// top-left vertex and swaps its top-right and bottom-left ones.
PageOutline ClockwiseOrder(const PageOutline& outline);

// The same outline labelled so that the page it gives comes out turned by
// `quarter_turns` quarter turns clockwise (any integer, taken modulo 4): after
// one, the bottom-left vertex is the top-left. The frame and the points stay.
PageOutline TurnOutline(const PageOutline& outline, int quarter_turns);

// The outline in a width x height frame, each coordinate scaled as the
// rectification scales it, (x * width) / ref_width in single precision. False
// (with *scaled unspecified) when a reference dimension is 0 or less or a
// scaled coordinate is NaN or infinite.
bool ScaleOutline(const PageOutline& outline, int32_t width, int32_t height, PageOutline* scaled);

// An outline found in a stored raster, in the frame that EXIF `orientation`
// shows, its vertices labelled by where they appear there (see
// QuadToDisplayed); the frame's sides swap for orientations 5 to 8.
PageOutline OutlineToDisplayed(const PageOutline& raster, int orientation);

// An outline given in the displayed frame, in the raster's coordinates but
// keeping its displayed labels, so that rectifying the raster with it gives
// the page upright (see QuadToRaster). The inverse of OutlineToDisplayed up
// to those labels.
PageOutline OutlineToRaster(const PageOutline& displayed, int orientation);

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_PAGE_OUTLINE_H_
