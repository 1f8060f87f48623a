// Rectification with its reason on failure, for callers that report one: the
// page's size is known before anything is allocated, so a page too large is
// refused by name instead of ending in an allocation failure.
#ifndef RECTIFIER_PIPELINE_PAGE_RECTIFICATION_H_
#define RECTIFIER_PIPELINE_PAGE_RECTIFICATION_H_

#include <cstdint>

#include "absl/status/status.h"
#include "image/image.h"
#include "image/page_outline.h"
#include "util/cancellation.h"

namespace rectifier {

// Whether width x height elements of `element_bytes` each fit in
// `max_bytes`, decided without a product that could overflow; false for a
// negative size.
bool FitsInBytes(int64_t width, int64_t height, int64_t element_bytes, int64_t max_bytes);

// RectifyFromVertices into *page, or the reason there is none: "the corners
// give no page" (degenerate corners, an empty photo) or "page of W x H pixels
// is too large" (more than `max_bytes` of RGB, or more than memory holds).
// *page is left as it was on failure, and after a request of `cancel`.
// `quarter_turns`: as RectifyFromVertices.
absl::Status RectifyPage(const PageOutline& outline, ImageView<RgbPixel> photo, int64_t max_bytes,
                         Image<RgbPixel>* page, const Cancellation* cancel = nullptr,
                         int quarter_turns = 0);

}  // namespace rectifier

#endif  // RECTIFIER_PIPELINE_PAGE_RECTIFICATION_H_
