// Rectification of a photographed page given by its four vertices in a
// reference frame (the image in which the quadrilateral was found or edited):
// the vertices are scaled into the decoded photo, which may be smaller, put
// into the corner array's order, and the photo is warped into a flat page of
// the estimated proportions.
#ifndef RECTIFIER_RECTIFY_QUAD_RECTIFIER_H_
#define RECTIFIER_RECTIFY_QUAD_RECTIFIER_H_

#include <array>
#include <cstdint>

#include "image/image.h"
#include "rectify/quad.h"
#include "util/cancellation.h"

namespace rectifier {

// The angle the photo's diagonal is assumed to subtend at the camera (about
// 58 degrees, a typical phone camera); it gives the focal length when the
// vanishing points do not.
inline constexpr double kAssumedFieldOfView = 1.01229;

// Scales `vertices` (top-left, top-right, bottom-right, bottom-left of the
// page) from a ref_width x ref_height frame into a photo_width x photo_height
// photo and stores them in the corner array's order (top-right, bottom-right,
// bottom-left, top-left). False, with `corners` unspecified, when a reference
// dimension is 0 or less or a scaled coordinate is NaN or infinite.
bool VerticesToCorners(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                       int32_t ref_height, int32_t photo_width, int32_t photo_height,
                       Quad* corners);

// Replaces `page` by the rectified page. Vertices are not reordered: given
// counter-clockwise they yield the page mirrored about its main diagonal, and
// parts of the page outside the photo come out black. Degenerate input (what
// VerticesToCorners refuses, an empty photo, four corners of which three lie
// on one line) ends in an empty page (0 x 0). A page too large to allocate
// throws std::bad_alloc. A request of `cancel` leaves `page` partly written.
// `field_of_view` is the photo's diagonal one, when its camera states it
// (see EstimateAspectRatio).
void RectifyFromVertices(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                         int32_t ref_height, ImageView<RgbPixel> photo,
                         Image<RgbPixel>* page, const Cancellation* cancel = nullptr,
                         double field_of_view = kAssumedFieldOfView);

// The pixels of a photo_width x photo_height photo that RectifyFromVertices
// can read for these arguments, so that a reader may decode only those: the
// corners' bounding box grown by 2 pixels (the bilinear footprint and some
// rounding), clipped to the photo. The whole photo for corners that are not
// a convex quad, whose mapping may reach any pixel; an empty rectangle for
// vertices that VerticesToCorners refuses.
PixelRect RectificationSourceRegion(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                                    int32_t ref_height, int32_t photo_width,
                                    int32_t photo_height);

// The size RectifyFromVertices gives `page` for these arguments, without the
// warp: false (and 0 x 0) where it gives an empty page.
bool RectifiedPageSize(const std::array<Point2f, 4>& vertices, int32_t ref_width,
                       int32_t ref_height, int32_t photo_width, int32_t photo_height,
                       int32_t* width, int32_t* height,
                       double field_of_view = kAssumedFieldOfView);

}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_QUAD_RECTIFIER_H_
