// Rectification of a photographed page given by its outline (see
// image/page_outline.h), whose frame is the image in which the quadrilateral
// was found or edited: the vertices are scaled into the decoded photo, which
// may be smaller, put into the corner array's order, and the photo is warped
// into a flat page of the estimated proportions.
#ifndef RECTIFIER_RECTIFY_QUAD_RECTIFIER_H_
#define RECTIFIER_RECTIFY_QUAD_RECTIFIER_H_

#include <cstdint>

#include "image/image.h"
#include "image/page_outline.h"
#include "rectify/quad.h"
#include "util/cancellation.h"

namespace rectifier {

// The outline's vertices scaled into a photo_width x photo_height photo (see
// ScaleOutline) and stored in the corner array's order (top-right,
// bottom-right, bottom-left, top-left). False, with `corners` unspecified,
// when ScaleOutline refuses the outline.
bool VerticesToCorners(const PageOutline& outline, int32_t photo_width, int32_t photo_height,
                       Quad* corners);

// Replaces `page` by the rectified page, of the proportions that the
// outline's perspective and field of view give (see EstimateAspectRatio).
// Vertices are not reordered: given counter-clockwise they yield the page
// mirrored about its main diagonal, and parts of the page outside the photo
// come out black. Degenerate input (what VerticesToCorners refuses, an empty
// photo, four corners of which three lie on one line) ends in an empty page
// (0 x 0). A page too large to allocate throws std::bad_alloc. A request of
// `cancel` leaves `page` partly written.
// With `quarter_turns`, the page comes out turned that many quarter turns
// clockwise, in the same pass (see WarpQuadToTurnedRectangle).
void RectifyFromVertices(const PageOutline& outline, ImageView<RgbPixel> photo,
                         Image<RgbPixel>* page, const Cancellation* cancel = nullptr,
                         int quarter_turns = 0);

// The pixels of a photo_width x photo_height photo that RectifyFromVertices
// can read for this outline, so that a reader may decode only those: the
// corners' bounding box grown by 2 pixels (the bilinear footprint and some
// rounding), clipped to the photo. The whole photo for corners that are not
// a convex quad, whose mapping may reach any pixel; an empty rectangle for
// an outline that VerticesToCorners refuses.
PixelRect RectificationSourceRegion(const PageOutline& outline, int32_t photo_width,
                                    int32_t photo_height);

// The size RectifyFromVertices gives `page` for this outline and photo size,
// without the warp: false (and 0 x 0) where it gives an empty page.
bool RectifiedPageSize(const PageOutline& outline, int32_t photo_width, int32_t photo_height,
                       int32_t* width, int32_t* height);

// The size the page's proportions give for this outline and photo size,
// W x 0 and 0 x H included: a sliver of a page, which RectifiedPageSize
// refuses and the warp leaves empty, still has its other side. False (and
// 0 x 0) when the outline gives no corners.
bool EstimatedPageSize(const PageOutline& outline, int32_t photo_width, int32_t photo_height,
                       int32_t* width, int32_t* height);

}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_QUAD_RECTIFIER_H_
