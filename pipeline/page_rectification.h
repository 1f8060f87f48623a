// Rectification with its reason on failure, for callers that report one: the
// page's size is known before anything is allocated, so a page too large is
// refused by name instead of ending in an allocation failure.
#ifndef RECTIFIER_PIPELINE_PAGE_RECTIFICATION_H_
#define RECTIFIER_PIPELINE_PAGE_RECTIFICATION_H_

#include <array>
#include <cstdint>

#include "absl/status/status.h"
#include "image/image.h"
#include "image/point.h"
#include "rectify/quad_rectifier.h"

namespace rectifier {

// RectifyFromVertices into *page, or the reason there is none: "the corners
// give no page" (degenerate corners, an empty photo) or "page of W x H pixels
// is too large" (more than `max_bytes` of RGB, or more than memory holds).
// *page is left as it was on failure. `field_of_view`: as RectifyFromVertices.
absl::Status RectifyPage(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                         int32_t ref_height, ImageView<RgbPixel> photo, int64_t max_bytes,
                         Image<RgbPixel>* page, double field_of_view = kAssumedFieldOfView);

}  // namespace rectifier

#endif  // RECTIFIER_PIPELINE_PAGE_RECTIFICATION_H_
