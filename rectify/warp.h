// The perspective warp: every pixel of the output is looked up in the source
// through a homography (inverse mapping) and interpolated bilinearly at a
// resolution of 1/32 pixel; a fraction stands for the centre of its 1/32 bin,
// so a position on a pixel still gives 1/64 of the weight to the next column
// and row. Output pixels that map outside the source are black; those that
// map onto its last column or row, which have no right or lower neighbour,
// copy the source pixel.
#ifndef RECTIFIER_RECTIFY_WARP_H_
#define RECTIFIER_RECTIFY_WARP_H_

#include <cstdint>

#include "image/image.h"
#include "rectify/homography.h"
#include "rectify/quad.h"
#include "util/cancellation.h"

namespace rectifier {

// Source positions are carried in fixed point with this many fractional bits.
inline constexpr int kSubpixelBits = 5;
inline constexpr int kSubpixelSteps = 1 << kSubpixelBits;  // 32
inline constexpr int32_t kSubpixelMask = kSubpixelSteps - 1;

// Writes every pixel of `output` from `source` through `homography` (taking
// output positions to source positions), in row-major order. Either view may
// have padded rows; `output` must not overlap `source`. Stops between rows,
// the rest of `output` unwritten, once `cancel` reports a request.
void WarpWithHomography(ImageView<RgbPixel> source, const Matrix3x3& homography,
                        MutableImageView<RgbPixel> output, const Cancellation* cancel);
void WarpWithHomography(ImageView<RgbPixel> source, const Matrix3x3& homography,
                        MutableImageView<RgbPixel> output);

// Rows first_row ... first_row + band.height - 1 of the warp that
// WarpWithHomography writes, into `band`: a page made a band at a time is
// the same page.
void WarpRowsWithHomography(ImageView<RgbPixel> source, const Matrix3x3& homography,
                            int32_t first_row, MutableImageView<RgbPixel> band);

// Pixels x_begin ... x_begin + count - 1 of row y of that warp, into out:
// a strip of a page made down its columns.
void WarpRowSpan(ImageView<RgbPixel> source, const Matrix3x3& homography, int32_t y,
                 int32_t x_begin, int32_t count, RgbPixel* out);

// The pixels (xs[i], ys[i]) of that warp, `count` of them, into out[i]: a
// few scattered pixels of a page that is never made whole.
void WarpPixels(ImageView<RgbPixel> source, const Matrix3x3& homography, const int32_t* xs,
                const int32_t* ys, int32_t count, RgbPixel* out);

// The same into an image, which keeps its size. A homography that is not
// 3 x 3 leaves `output` empty.
void WarpWithHomography(ImageView<RgbPixel> source, const Image<float>& homography,
                        Image<RgbPixel>* output);

// The homography that maps the width x height output rectangle onto the
// corner array's corners (top-right, bottom-right, bottom-left, top-left);
// false when the size is 0 or less or the corners have none (three of them on
// one line): the pages WarpQuadToRectangle leaves empty.
bool RectangleToQuadHomography(const Quad& corners, int32_t width, int32_t height,
                               Matrix3x3* homography);

// Replaces `output` by a width x height warp of `source` in which the corner
// array's corners (top-right, bottom-right, bottom-left, top-left) land on
// the output's corners. `output` ends empty (0 x 0) when width or height is
// 0 or less, or when the corners have no homography (three of them on one
// line). A size too large to allocate throws std::bad_alloc. A request of
// `cancel` leaves `output` partly written.
void WarpQuadToRectangle(ImageView<RgbPixel> source, const Quad& corners, int32_t width,
                         int32_t height, Image<RgbPixel>* output,
                         const Cancellation* cancel = nullptr);

// WarpQuadToRectangle's page turned by `quarter_turns` quarter turns
// clockwise (taken modulo 4) as it is written: every pixel is the one
// WarpQuadToRectangle gives, stored in its turned place, in the same pass.
// `output` is height x width for an odd number of turns.
void WarpQuadToTurnedRectangle(ImageView<RgbPixel> source, const Quad& corners, int32_t width,
                               int32_t height, int quarter_turns, Image<RgbPixel>* output,
                               const Cancellation* cancel = nullptr);

}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_WARP_H_
