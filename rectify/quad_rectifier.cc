#include "rectify/quad_rectifier.h"

#include <cmath>

#include "rectify/homography.h"
#include "rectify/page_size.h"
#include "rectify/warp.h"

namespace rectifier {

bool VerticesToCorners(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                       int32_t ref_height, int32_t photo_width, int32_t photo_height,
                       Quad* corners) {
  if (ref_width <= 0 || ref_height <= 0) return false;
  const float scale_x = static_cast<float>(photo_width);
  const float scale_y = static_cast<float>(photo_height);
  const float ref_x = static_cast<float>(ref_width);
  const float ref_y = static_cast<float>(ref_height);
  for (int i = 0; i < 4; ++i) {
    // Vertex 0 (top-left) is the corner array's last corner.
    Point2f& corner = (*corners)[(i + 3) % 4];
    corner = {(vertices[i].x * scale_x) / ref_x, (vertices[i].y * scale_y) / ref_y};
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
  if (!RectangleToQuadHomography(corners, w, h, &homography)) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace rectifier
