// EXIF orientations: how a stored raster is turned and mirrored to be shown
// upright. Orientation 1 shows the raster as it is; 2 mirrors it left to
// right; 3 turns it half round; 4 mirrors it top to bottom; 5 transposes it;
// 6 turns it a quarter clockwise; 7 transposes it across the other diagonal;
// 8 turns it a quarter anticlockwise. 5 to 8 swap the frame's width and
// height. Anything outside 1 ... 8 counts as 1.
//
// Points are continuous coordinates of a frame [0, w] x [0, h] (a pixel's
// centre at x + 0.5), as corners are; quads are top-left, top-right,
// bottom-right, bottom-left.
#ifndef RECTIFIER_IMAGE_ORIENTATION_H_
#define RECTIFIER_IMAGE_ORIENTATION_H_

#include <array>
#include <cstdint>

#include "image/image.h"
#include "image/point.h"

namespace rectifier {

// 1 ... 8 kept, anything else 1.
int NormalOrientation(int orientation);

// The orientation that shows a frame turned clockwise by `degrees` (a
// camera's rotation: 0, 90, 180, 270 give 1, 6, 3, 8); 0 for any other angle.
int OrientationOfRotation(int degrees);

// The displayed frame's size for a raster of width x height.
void DisplayedSize(int orientation, int32_t width, int32_t height, int32_t* displayed_width,
                   int32_t* displayed_height);

// A point of the raster (width x height) in the displayed frame, and back.
Point2f RasterToDisplayed(Point2f p, int orientation, int32_t width, int32_t height);
Point2f DisplayedToRaster(Point2f p, int orientation, int32_t width, int32_t height);

// The corner label (0 top-left ... 3 bottom-left) in the displayed frame of
// the raster's corner `raster_corner`.
int DisplayedCorner(int orientation, int raster_corner);

// A quad found in the raster, as the displayed frame shows it: its points
// moved there and labelled by where they appear, so that its top-left is
// the displayed top-left.
std::array<Point2f, 4> QuadToDisplayed(const std::array<Point2f, 4>& raster_quad, int orientation,
                                       int32_t width, int32_t height);

// A quad given in the displayed frame, in raster coordinates but keeping its
// displayed labels: rectifying the raster with it gives the page upright
// (the corners run anticlockwise in the raster for mirroring orientations,
// which mirrors the page back).
std::array<Point2f, 4> QuadToRaster(const std::array<Point2f, 4>& displayed_quad, int orientation,
                                    int32_t width, int32_t height);

// The raster turned upright, pixel for pixel.
template <typename T>
void OrientUpright(ImageView<T> raster, int orientation, Image<T>* upright);

// The raster that `upright` is shown as with `orientation`: the inverse of
// OrientUpright, for pictures stored as cameras store them.
template <typename T>
void RasterForOrientation(ImageView<T> upright, int orientation, Image<T>* raster);

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_ORIENTATION_H_
