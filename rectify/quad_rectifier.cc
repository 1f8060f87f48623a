#include "rectify/quad_rectifier.h"

#include <cmath>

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

void RectifyFromVertices(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                         int32_t ref_height, ImageView<RgbPixel> photo,
                         Image<RgbPixel>* page) {
  Quad corners;
  if (!VerticesToCorners(vertices, ref_width, ref_height, photo.width, photo.height,
                         &corners)) {
    *page = Image<RgbPixel>();
    return;
  }
  const double ratio =
      EstimateAspectRatio(corners, photo.width, photo.height, kAssumedFieldOfView);
  int32_t width;
  int32_t height;
  ComputeRectifiedSize(corners, ratio, &width, &height);
  WarpQuadToRectangle(photo, corners, width, height, page);
}

}  // namespace rectifier
