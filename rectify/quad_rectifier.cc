/*
 * Turns four page vertices, given in a reference frame, into the flat page, its size alone, or the
 * region of the photo to read for it. Each path starts with VerticesToCorners, which scales the
 * vertices to photo pixels and reorders them. RectifyFromVertices and RectifiedPageSize then share
 * PageGeometry, so equal arguments give both the same corners and size. No state is kept between
 * calls.
 */
#include "rectify/quad_rectifier.h"

#include <algorithm>
#include <cmath>

#include "rectify/homography.h"
#include "rectify/page_size.h"
#include "rectify/warp.h"

namespace rectifier {

bool VerticesToCorners(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                       int32_t ref_height, int32_t photo_width, int32_t photo_height,
                       Quad* corners) {
  // Only the reference size is a divisor, so only it is checked; a photo width of 0 simply puts
  // the corners at x = 0.
  if (ref_width <= 0 || ref_height <= 0) return false;
  const float scale_x = static_cast<float>(photo_width);
  const float scale_y = static_cast<float>(photo_height);
  const float ref_x = static_cast<float>(ref_width);
  const float ref_y = static_cast<float>(ref_height);
  // Vertices 0, 1, 2, 3 fill corners 3, 0, 1, 2. With a reference width of 1000 and a photo width
  // of 4000, x = 500 becomes 2000.
  for (int i = 0; i < 4; ++i) {
    // Vertex 0 (top-left) is the corner array's last corner.
    Point2f& corner = (*corners)[(i + 3) % 4];
    corner = {(vertices[i].x * scale_x) / ref_x, (vertices[i].y * scale_y) / ref_y};
    // Also catches a product that overflowed float. Corners stored before the failure stay
    // written, so callers must not use them after false.
    if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return false;
  }
  return true;
}

namespace {

// The corners in the photo and the page's size; false when the vertices
// give no corners.
bool PageGeometry(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                  int32_t ref_height, int32_t photo_width, int32_t photo_height,
                  double field_of_view, Quad* corners, int32_t* width, int32_t* height) {
  if (!VerticesToCorners(vertices, ref_width, ref_height, photo_width, photo_height,
                         corners)) {
    return false;
  }
  const double ratio =
      EstimateAspectRatio(*corners, photo_width, photo_height, field_of_view);
  // Degenerate corners can give a NaN ratio, which becomes 0 x 0 here: true does not promise a
  // usable size.
  ComputeRectifiedSize(*corners, ratio, width, height);
  return true;
}

}  // namespace

void RectifyFromVertices(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                         int32_t ref_height, ImageView<RgbPixel> photo,
                         Image<RgbPixel>* page, const Cancellation* cancel,
                         double field_of_view) {
  Quad corners;
  int32_t width;
  int32_t height;
  if (!PageGeometry(vertices, ref_width, ref_height, photo.width, photo.height, field_of_view,
                    &corners, &width, &height)) {
    *page = Image<RgbPixel>();
    return;
  }
  WarpQuadToRectangle(photo, corners, width, height, page, cancel);
}

// The bounding box is enough only for a strictly convex quadrilateral, where the page's interior
// maps inside the corners. Otherwise the projective mapping can reach beyond them, so the whole
// photo is returned.
PixelRect RectificationSourceRegion(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                                    int32_t ref_height, int32_t photo_width,
                                    int32_t photo_height) {
  constexpr double kMargin = 2;
  Quad corners;
  if (!VerticesToCorners(vertices, ref_width, ref_height, photo_width, photo_height, &corners)) {
    return PixelRect{};
  }
  const PixelRect whole{0, 0, photo_width, photo_height};
  // Convex: every turn has the same sign, none zero.
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const Point2f& a = corners[i];
    const Point2f& b = corners[(i + 1) % 4];
    const Point2f& c = corners[(i + 2) % 4];
    // The cross product of two successive edges, in double. Corners (640, 0), (640, 480), (0, 480)
    // give 0 * 0 - 480 * -640 = 307200, a positive turn.
    const double turn = (double{b.x} - a.x) * (double{c.y} - b.y) -
                        (double{b.y} - a.y) * (double{c.x} - b.x);
    const int s = turn > 0 ? 1 : turn < 0 ? -1 : 0;
    // A zero turn means three corners in line or a repeated corner, and counts as not convex.
    if (s == 0 || (sign != 0 && s != sign)) return whole;
    sign = s;
  }
  double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const Point2f& c : corners) {
    x0 = std::min<double>(x0, c.x);
    x1 = std::max<double>(x1, c.x);
    y0 = std::min<double>(y0, c.y);
    y1 = std::max<double>(y1, c.y);
  }
  // Clamps before the cast, because converting a double outside the int32 range is undefined.
  // Finite corners keep NaN out.
  const auto clip = [](double v, int32_t hi) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
  };
  // The right and bottom edges are exclusive, hence the + 1: x from 10.5 to 20.2 gives 8 and 24,
  // that is columns 8 to 23.
  return PixelRect{clip(std::floor(x0 - kMargin), photo_width),
                   clip(std::floor(y0 - kMargin), photo_height),
                   clip(std::ceil(x1 + kMargin) + 1, photo_width),
                   clip(std::ceil(y1 + kMargin) + 1, photo_height)};
}

bool RectifiedPageSize(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                       int32_t ref_height, int32_t photo_width, int32_t photo_height,
                       int32_t* width, int32_t* height, double field_of_view) {
  *width = 0;
  *height = 0;
  Quad corners;
  int32_t w;
  int32_t h;
  if (!PageGeometry(vertices, ref_width, ref_height, photo_width, photo_height, field_of_view,
                    &corners, &w, &h)) {
    return false;
  }
  Matrix3x3 homography;
  // The matrix is discarded; only its existence counts, so that no size is reported for corners
  // without a mapping. Until then w and h stay local and the outputs remain 0.
  if (!RectangleToQuadHomography(corners, w, h, &homography)) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace rectifier
