// The size of the flat page that a photographed quadrilateral shows.
//
// The page's width-to-height ratio comes from reconstructing its plane with a
// pinhole camera centred on the image, whose focal length is measured from
// the two vanishing points when they allow it and otherwise follows from an
// assumed field of view. The output size then has that ratio and the mean
// diagonal of the quadrilateral, so the page keeps the photo's resolution.
//
// Pure functions: no allocation, no state, safe on any number of threads.
// Degenerate quadrilaterals flow through as infinities and NaNs and end in a
// defined size (0 x 0 for a NaN or infinite ratio).
#ifndef RECTIFIER_RECTIFY_PAGE_SIZE_H_
#define RECTIFIER_RECTIFY_PAGE_SIZE_H_

#include <cstdint>

#include "rectify/quad.h"

namespace rectifier {

struct Vec2d {
  double x;
  double y;
};

// Opposite sides whose directions differ by no more than this (3 degrees, in
// radians) are taken as parallel in the image.
inline constexpr double kParallelThreshold = 0.05235987755982988;

// cos(kParallelThreshold) rounded to double, which lies below the exact
// cosine: a cosine equal to it is still an angle above the threshold.
inline constexpr double kParallelCosine = 0.99862953475457383;

// The unsigned angle between the directions of a and b, in radians. NaN when
// either is zero (or rounding pushes the cosine past 1); no clamping.
double AngleBetween(const Vec2d& a, const Vec2d& b);

// AngleBetween(a, b) > kParallelThreshold, decided on the cosine so that no
// C library's acos takes part. False whenever that angle would be NaN: a zero
// vector, or a cosine that rounding pushes past -1 or 1.
bool ExceedsParallelThreshold(const Vec2d& a, const Vec2d& b);

// The intersection of the line through a and b with the line through c and d.
// Parallel lines give infinities or NaNs.
void IntersectLines(const Vec2d& a, const Vec2d& b, const Vec2d& c, const Vec2d& d,
                    Vec2d* out);

// Mean length of the sides c3c0 and c1c2 over the mean length of the sides
// c0c1 and c2c3, measured on the reconstructed page plane. With the corner
// array's order (top-right, bottom-right, bottom-left, top-left) that is the
// page's width over its height. `corners` are in pixels of an image of
// image_width x image_height; field_of_view is the angle in radians that the
// image diagonal subtends at the camera.
double EstimateAspectRatio(const Quad& corners, int32_t image_width, int32_t image_height,
                           double field_of_view);

// The width and height of a ratio:1 rectangle whose diagonal is the mean of
// the quadrilateral's two diagonals, rounded. Both lie in 0 ... the rounded
// mean diagonal, saturated at the int32 maximum; NaN gives 0.
void ComputeRectifiedSize(const Quad& corners, double ratio, int32_t* width,
                          int32_t* height);

}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_PAGE_SIZE_H_
