// OPTIMIZE_FOR_COLOR_DRAWING: a black-and-white page with coloured ink put
// back. A pixel keeps its photographed colour, scaled by one brightness
// factor for the whole page, where the black-and-white page is darker than a
// threshold near white and the pixel's colour spread is at least 13 % of its
// luminance; every other pixel takes its black-and-white gray value.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_H_

#include <cstdint>
#include <memory>

#include "image/image.h"
#include "util/cancellation.h"

namespace rectifier {

// Sizes `out` like `in` (`in` may have padded rows) and writes every pixel.
// `out` may be the image that `in` views whole, which then needs no second
// page; it must not overlap `in` otherwise. An `out` of the right size keeps
// its buffer. Any size, 0 x 0 included; all-black and near-black
// pages give defined results.
// Stops early, `out` partly written, once `cancel` reports a request.
void OptimizeForColorDrawing(ImageView<RgbPixel> in, Image<RgbPixel>* out,
                             const Cancellation* cancel);
void OptimizeForColorDrawing(ImageView<RgbPixel> in, Image<RgbPixel>* out);

// OptimizeForColorDrawing of a page that is never whole, in two passes down
// it. The first takes the page's rows and its black-and-white rows
// (OptimizeForBw's) and keeps what the result needs of them: the
// black-and-white rows, eight white values in a bit, and the colour of the
// pixels that may keep theirs. The second gives the result a
// row at a time, with the page's rows again only where the colours kept
// would have outgrown the black-and-white page.
class ColorDrawingRows {
 public:
  // For a width x height page, both > 0.
  ColorDrawingRows(int32_t width, int32_t height);
  ~ColorDrawingRows();

  // The first pass: rows 0, 1, ... height - 1 of the page and, in turn too
  // but at their own pace, of its black-and-white page.
  void AddPageRow(const RgbPixel* row);
  void AddGrayRow(const uint8_t* gray);

  // Whether the second pass needs the page's rows.
  bool needs_page() const;

  // The second pass: the result's next row into `out`, from the page's row
  // (when needs_page(); else it may be null).
  void Next(const RgbPixel* row, RgbPixel* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Luminance with the BT.709 weights: g * 0.7152, + r * 0.2126, + b * 0.0722,
// each product and sum in double precision, truncated. White gives 254.
uint32_t Luma709(uint8_t r, uint8_t g, uint8_t b);

// Luma709 and the colour spread (largest channel minus smallest) of `count`
// pixels as bytes (Luma709 is below 255): what the colour test of the drawing
// takes, computed by the drawing's own vector blocks where the target has
// them, with the same values.
void Luma709AndSpreadBytesRow(const RgbPixel* pixels, int64_t count, uint8_t* luma,
                              uint8_t* spread);

// The luminance alone, widened.
void Luma709Row(const RgbPixel* pixels, int64_t count, uint32_t* luma);

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_H_
