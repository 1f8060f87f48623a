/*
 * Works out the page's size first, holds it against the byte limit, and only then warps the photo
 * into a local image that is moved to the caller on success.
 */
#include "pipeline/page_rectification.h"

#include <new>
#include <utility>

#include "absl/strings/str_cat.h"
#include "rectify/quad_rectifier.h"

namespace rectifier {

absl::Status RectifyPage(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                         int32_t ref_height, ImageView<RgbPixel> photo, int64_t max_bytes,
                         Image<RgbPixel>* page, double field_of_view) {
  int32_t width = 0, height = 0;
  if (!RectifiedPageSize(vertices, ref_width, ref_height, photo.width, photo.height, &width,
                         &height, field_of_view)) {
    return absl::InvalidArgumentError("the corners give no page");
  }
  const auto too_large = [&] {
    return absl::ResourceExhaustedError(
        absl::StrCat("page of ", width, " x ", height, " pixels is too large"));
  };
  // Three bytes a pixel, widened before multiplying: 30000 x 30000 pixels need 2,700,000,000
  // bytes, past the int32 range.
  if (int64_t{width} * height * 3 > max_bytes) return too_large();
  Image<RgbPixel> result;
  try {
    RectifyFromVertices(vertices, ref_width, ref_height, photo, &result, nullptr, field_of_view);
  } catch (const std::bad_alloc&) {
    return too_large();
  }
  // The warp reports failure only through an empty image, so it is turned into a status here.
  if (result.empty()) return absl::InvalidArgumentError("the corners give no page");
  *page = std::move(result);
  return absl::OkStatus();
}

}  // namespace rectifier
