// OPTIMIZE_FOR_BW: turns a document photo into a gray page on which the paper
// is white and the writing dark, whatever the lighting across the page.
//
// Each pixel is compared with the mean gray of its 97 x 97 neighbourhood: at
// or above it the pixel becomes white, below it the pixel is darkened by
// twice the distance. The light side of every edge is then pushed towards
// white with a Gaussian-smoothed copy, and pixels that were very dark to
// begin with (gray <= 64) get their original gray back, so solid ink is never
// altered.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "image/image.h"
#include "util/cancellation.h"

namespace rectifier {

// Sizes `out` like `in` and writes every pixel. Any size, 0 x 0 included.
// Works down the page in one pass, writing each output row once: beyond `in`
// and `out` it holds about a hundred rows of gray (the local mean's window
// and the smoothing's reach) and a few rows of the smoothing, never a
// page-sized buffer.
// `in` may have padded rows.
// Stops early, `out` partly written, once `cancel` reports a request.
void OptimizeForBw(ImageView<RgbPixel> in, Image<uint8_t>* out,
                   const Cancellation* cancel);
void OptimizeForBw(ImageView<RgbPixel> in, Image<uint8_t>* out);

// OptimizeForBw of a page that is never whole: the input's rows are asked
// for as the result's rows need them, and the result comes a row at a time,
// each OptimizeForBw's.
class BwRows {
 public:
  // Row y of the input, width pixels, for y = 0, 1, ... height - 1 in turn,
  // each once; it need last only until the next call. nullptr stops.
  using Input = std::function<const RgbPixel*(int32_t y)>;

  // For a width x height input, both > 0.
  BwRows(int32_t width, int32_t height, Input input);
  ~BwRows();

  // The result's next row (rows 0, 1, ... height - 1 in turn) into `out`,
  // width bytes; false when the input stopped.
  bool Next(uint8_t* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Gray of one pixel: g * 0.587, + r * 0.299, + b * 0.114, each product and
// sum in single precision, truncated. White gives 255.
uint8_t RgbToGray(uint8_t r, uint8_t g, uint8_t b);

// RgbToGray of `count` pixels from `in` into `out`: SSSE3 or NEON where the
// target has them, a loop the compiler vectorises elsewhere; bit for bit the
// same everywhere.
void RgbToGrayRow(const RgbPixel* in, int64_t count, uint8_t* out);

// Normalise of `count` gray values against their local means, and the
// last step of a row: the normalised `value` brightened against `smooth`, or
// the original `gray` where it is dark. In vectors where the target has them.
void NormaliseRow(const uint8_t* gray, const uint8_t* mean, int64_t count, uint8_t* out);
void FinishBwRow(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray, int64_t count,
                 uint8_t* out);

// Replaces every pixel by the floor of the mean of the pixels within
// `radius` (>= 0) columns and rows of it that lie inside the image. The
// means are exact for every image size: sums are kept as running box sums,
// in 16-bit columns and 32-bit windows up to radius 128 (which no window of
// such a radius outgrows, however large the image) and in 64 bits beyond.
// Costs O(1) per pixel whatever the radius and O(width * min(radius + 1,
// height)) extra bytes.
void LocalMean(MutableImageView<uint8_t> image, int radius);


}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_BW_H_
