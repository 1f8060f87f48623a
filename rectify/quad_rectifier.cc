/*
 * Turns a page outline into photo corners, an aspect ratio and a page size, then either warps the
 * page or reports only its size or source region. Refusal of an outline starts in
 * VerticesToCorners, so the warp and the size queries agree on which outlines have corners.
 * PageGeometry chains the steps, and its results may be read only after it returns true.
 */
#include "rectify/quad_rectifier.h"

#include <algorithm>
#include <cmath>

#include "rectify/homography.h"
#include "rectify/page_size.h"
#include "rectify/warp.h"

namespace rectifier {

bool VerticesToCorners(const PageOutline& outline, int32_t photo_width, int32_t photo_height,
                       Quad* corners) {
  PageOutline scaled;
  // The loop sends vertices 0, 1, 2, 3 to slots 3, 0, 1, 2; adding 3 instead of subtracting 1
  // keeps the index non-negative for i = 0.
  if (!ScaleOutline(outline, photo_width, photo_height, &scaled)) return false;
  // Vertex 0 (top-left) is the corner array's last corner.
  for (int i = 0; i < 4; ++i) (*corners)[(i + 3) % 4] = scaled.vertices[i];
  return true;
}

namespace {

// The corners in the photo and the page's size; false when the outline
// gives no corners.
bool PageGeometry(const PageOutline& outline, int32_t photo_width, int32_t photo_height,
                  Quad* corners, int32_t* width, int32_t* height) {
  // On this path width and height stay unwritten, so callers either preset them or ignore them.
  if (!VerticesToCorners(outline, photo_width, photo_height, corners)) return false;
  const double ratio =
      EstimateAspectRatio(*corners, photo_width, photo_height, outline.field_of_view);
  ComputeRectifiedSize(*corners, ratio, width, height);
  return true;
}

}  // namespace

void RectifyFromVertices(const PageOutline& outline, ImageView<RgbPixel> photo,
                         Image<RgbPixel>* page, const Cancellation* cancel, int quarter_turns) {
  Quad corners;
  int32_t width;
  int32_t height;
  if (!PageGeometry(outline, photo.width, photo.height, &corners, &width, &height)) {
    *page = Image<RgbPixel>();
    return;
  }
  // Width and height are those of the unturned page; the warp swaps them itself for one or three
  // turns.
  WarpQuadToTurnedRectangle(photo, corners, width, height, quarter_turns, page, cancel);
}

PixelRect RectificationSourceRegion(const PageOutline& outline, int32_t photo_width,
                                    int32_t photo_height) {
  constexpr double kMargin = 2;
  Quad corners;
  if (!VerticesToCorners(outline, photo_width, photo_height, &corners)) return PixelRect{};
  const PixelRect whole{0, 0, photo_width, photo_height};
  if (!IsConvex(corners)) return whole;
  double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
  for (const Point2f& c : corners) {
    x0 = std::min<double>(x0, c.x);
    x1 = std::max<double>(x1, c.x);
    y0 = std::min<double>(y0, c.y);
    y1 = std::max<double>(y1, c.y);
  }
  // Clamping happens in double, before the cast, because a far-off corner such as 1e10 does not
  // fit int32_t.
  const auto clip = [](double v, int32_t hi) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
  };
  // The upper ends are exclusive: corners from x = 100.5 to 200.25 give 98 to 204, so column 203
  // is the last one included.
  return PixelRect{clip(std::floor(x0 - kMargin), photo_width),
                   clip(std::floor(y0 - kMargin), photo_height),
                   clip(std::ceil(x1 + kMargin) + 1, photo_width),
                   clip(std::ceil(y1 + kMargin) + 1, photo_height)};
}

bool EstimatedPageSize(const PageOutline& outline, int32_t photo_width, int32_t photo_height,
                       int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  Quad corners;
  return PageGeometry(outline, photo_width, photo_height, &corners, width, height);
}

bool RectifiedPageSize(const PageOutline& outline, int32_t photo_width, int32_t photo_height,
                       int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
  Quad corners;
  // Held in locals so that a size without a homography never reaches the caller, who then keeps 0
  // x 0.
  int32_t w;
  int32_t h;
  if (!PageGeometry(outline, photo_width, photo_height, &corners, &w, &h)) return false;
  Matrix3x3 homography;
  if (!RectangleToQuadHomography(corners, w, h, &homography)) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace rectifier
