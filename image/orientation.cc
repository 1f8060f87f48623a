/*
 * Converts pixels, points, sizes and quads between a stored raster and the view an orientation
 * gives of it. Two parallel tables do the work, one for integer pixel indexes and one for
 * continuous points, and they must agree case by case. The way back has no table: the inverse
 * orientation is applied to a frame of the displayed size.
 */
#include "image/orientation.h"

#include <utility>

namespace rectifier {
namespace {

// Where raster pixel (x, y) is shown, for raster pixels of w x h (exact in
// integers: the last index is w - 1).
struct PixelMap {
  int orientation;
  // The raster's size, not the displayed one. With orientation 6 and a 3 x 2 raster, pixel (0, 0)
  // goes to (1, 0), the top right of the 2 x 3 view.
  int32_t w, h;
  void Map(int32_t x, int32_t y, int32_t* dx, int32_t* dy) const {
    switch (orientation) {
      case 2: *dx = w - 1 - x; *dy = y; return;
      case 3: *dx = w - 1 - x; *dy = h - 1 - y; return;
      case 4: *dx = x; *dy = h - 1 - y; return;
      case 5: *dx = y; *dy = x; return;
      case 6: *dx = h - 1 - y; *dy = x; return;
      case 7: *dx = h - 1 - y; *dy = w - 1 - x; return;
      case 8: *dx = y; *dy = w - 1 - x; return;
      default: *dx = x; *dy = y; return;
    }
  }
};

int Inverse(int orientation) {
  switch (orientation) {
    case 6: return 8;
    case 8: return 6;
    default: return orientation;  // the others are their own inverses
  }
}

}  // namespace

// Angles are matched exactly, not wrapped: -90 and 360 give 0. Check for that 0 before passing it
// on, because NormalOrientation turns it into 1.
int OrientationOfRotation(int degrees) {
  switch (degrees) {
    case 0: return 1;
    case 90: return 6;
    case 180: return 3;
    case 270: return 8;
    default: return 0;
  }
}

int NormalOrientation(int orientation) {
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

void DisplayedSize(int orientation, int32_t width, int32_t height, int32_t* displayed_width,
                   int32_t* displayed_height) {
  const bool swaps = NormalOrientation(orientation) >= 5;
  *displayed_width = swaps ? height : width;
  *displayed_height = swaps ? width : height;
}

Point2f RasterToDisplayed(Point2f p, int orientation, int32_t width, int32_t height) {
  // Mirroring uses w - x, not w - 1 - x, because these are continuous coordinates: in a frame 3
  // wide, the pixel centre 0.5 moves to the centre 2.5.
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  switch (NormalOrientation(orientation)) {
    case 2: return {w - p.x, p.y};
    case 3: return {w - p.x, h - p.y};
    case 4: return {p.x, h - p.y};
    case 5: return {p.y, p.x};
    case 6: return {h - p.y, p.x};
    case 7: return {h - p.y, w - p.x};
    case 8: return {p.y, w - p.x};
    default: return p;
  }
}

Point2f DisplayedToRaster(Point2f p, int orientation, int32_t width, int32_t height) {
  // The displayed frame seen with the inverse orientation is the raster.
  int32_t dw, dh;
  DisplayedSize(orientation, width, height, &dw, &dh);
  // The displayed size matters here. For a 400 x 300 raster and orientation 6, (50, 40) is shown
  // at (260, 50) in 300 x 400; orientation 8 there gives (50, 300 - 260), the point again.
  return RasterToDisplayed(p, Inverse(NormalOrientation(orientation)), dw, dh);
}

int DisplayedCorner(int orientation, int raster_corner) {
  const int32_t w = 2, h = 1;  // any frame that is not square
  const Point2f frame[4] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
  int32_t dw, dh;
  DisplayedSize(orientation, w, h, &dw, &dh);
  // Sends a real corner through the point table, so labels cannot disagree with it. For
  // orientation 6, corner 0 lands at (1, 0) in a 1 x 2 frame: right and top, label 1. The mask
  // wraps indexes into 0 to 3.
  const Point2f d = RasterToDisplayed(frame[raster_corner & 3], orientation, w, h);
  const bool right = d.x > dw / 2.0f, bottom = d.y > dh / 2.0f;
  return bottom ? (right ? 2 : 3) : (right ? 1 : 0);
}

std::array<Point2f, 4> QuadToDisplayed(const std::array<Point2f, 4>& raster_quad, int orientation,
                                       int32_t width, int32_t height) {
  std::array<Point2f, 4> out;
  for (int i = 0; i < 4; ++i) {
    // Labels follow from the orientation alone, not from the quad's shape. They are a permutation,
    // so each slot of out is filled once.
    out[DisplayedCorner(orientation, i)] =
        RasterToDisplayed(raster_quad[i], orientation, width, height);
  }
  return out;
}

std::array<Point2f, 4> QuadToRaster(const std::array<Point2f, 4>& displayed_quad, int orientation,
                                    int32_t width, int32_t height) {
  std::array<Point2f, 4> out;
  for (int j = 0; j < 4; ++j) {
    out[j] = DisplayedToRaster(displayed_quad[j], orientation, width, height);
  }
  return out;
}

template <typename T>
void OrientUpright(ImageView<T> raster, int orientation, Image<T>* upright) {
  const int o = NormalOrientation(orientation);
  int32_t dw, dh;
  DisplayedSize(o, raster.width, raster.height, &dw, &dh);
  // Filled separately and moved out last, so raster may be a view of *upright itself. The map is
  // one to one, so every pixel of out gets written.
  Image<T> out(dw, dh);
  const PixelMap map{o, raster.width, raster.height};
  for (int32_t y = 0; y < raster.height; ++y) {
    const T* row = raster.Row(y);
    for (int32_t x = 0; x < raster.width; ++x) {
      int32_t dx, dy;
      map.Map(x, y, &dx, &dy);
      out.At(dx, dy) = row[x];
    }
  }
  *upright = std::move(out);
}

template <typename T>
void RasterForOrientation(ImageView<T> upright, int orientation, Image<T>* raster) {
  OrientUpright(upright, Inverse(NormalOrientation(orientation)), raster);
}

// The templates are defined here and only declared in the header, so another pixel type needs its
// own instantiation or it will not link.
template void OrientUpright<uint8_t>(ImageView<uint8_t>, int, Image<uint8_t>*);
template void OrientUpright<RgbPixel>(ImageView<RgbPixel>, int, Image<RgbPixel>*);
template void RasterForOrientation<uint8_t>(ImageView<uint8_t>, int, Image<uint8_t>*);
template void RasterForOrientation<RgbPixel>(ImageView<RgbPixel>, int, Image<RgbPixel>*);

}  // namespace rectifier
