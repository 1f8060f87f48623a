/*
 * Turns a photo and the page's corners into a flat page image, or a status saying why there is
 * none. The size is derived from the corners and checked against the byte limit first; the warp
 * then fills a local image, which replaces the caller's only after the last check.
 */
#include "pipeline/page_rectification.h"

#include <new>
#include <utility>

#include "absl/strings/str_cat.h"
#include "rectify/quad_rectifier.h"

namespace rectifier {

bool FitsInBytes(int64_t width, int64_t height, int64_t element_bytes, int64_t max_bytes) {
  if (width < 0 || height < 0 || element_bytes <= 0 || max_bytes < 0) return false;
  // Keeps a zero width out of the division below. With max_bytes 100, element_bytes 3 and width
  // 10, 100 / 3 / 10 gives 3, so height 3 fits and 4 does not.
  if (width == 0 || height == 0) return true;
  // w * h * e <= max exactly when h <= floor(floor(max / e) / w).
  return height <= max_bytes / element_bytes / width;
}

absl::Status RectifyPage(const PageOutline& outline, ImageView<RgbPixel> photo, int64_t max_bytes,
                         Image<RgbPixel>* page, const Cancellation* cancel, int quarter_turns) {
  int32_t width = 0, height = 0;
  if (!RectifiedPageSize(outline, photo.width, photo.height, &width, &height)) {
    return absl::InvalidArgumentError("the corners give no page");
  }
  const auto too_large = [&] {
    return absl::ResourceExhaustedError(
        absl::StrCat("page of ", width, " x ", height, " pixels is too large"));
  };
  if (!FitsInBytes(width, height, sizeof(RgbPixel), max_bytes)) return too_large();
  Image<RgbPixel> result;
  try {
    RectifyFromVertices(outline, photo, &result, cancel, quarter_turns);
  } catch (const std::bad_alloc&) {
    return too_large();
  }
  if (result.empty()) return absl::InvalidArgumentError("the corners give no page");
  if (CancelRequested(cancel)) return absl::CancelledError("cancelled");
  *page = std::move(result);
  return absl::OkStatus();
}

}  // namespace rectifier
