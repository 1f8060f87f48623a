/*
 * Computes the black-and-white page with whole-image loops, one pixel at a time. The gray image
 * goes into the output, and a copy is set aside. The output is then rewritten in place: normalised
 * against its local mean, brightened against a smoothed copy, and restored from the saved gray
 * where that was dark.
 */
#include "enhance/optimize_for_bw_reference.h"

#include <algorithm>

#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_bw_internal.h"
#include "image/filters.h"

namespace rectifier {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

void RgbToGrayReference(ImageView<RgbPixel> in, Image<uint8_t>* out) {
  out->Allocate(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      const RgbPixel& p = in.At(x, y);
      out->At(x, y) = RgbToGray(p.r, p.g, p.b);
    }
  }
}

void LocalMeanReference(MutableImageView<uint8_t> image, int radius) {
  if (image.empty()) return;
  // A negative radius counts as 0, a window of the pixel alone.
  const int64_t r = std::max(radius, 0);
  local_mean::ColumnSums columns(image, r);
  for (int32_t y = 0; y < image.height; ++y) {
    // Must precede the writes below: the means replace the row in place, while later windows still
    // need its old values.
    columns.Keep(y);
    const uint64_t rows = columns.Rows(y);
    local_mean::RowSum sum(columns.sums(), r, image.width);
    uint8_t* row = image.Row(y);
    for (int32_t x = 0; x < image.width; ++x) {
      row[x] = sum.Mean(x, rows);
      sum.Slide(x);
    }
    columns.Slide(y);
  }
}

void OptimizeForBwReference(ImageView<RgbPixel> in, Image<uint8_t>* out) {
  RgbToGrayReference(in, out);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;
  uint8_t* gray = out->data;

  Image<uint8_t> original(in.width, in.height);
  std::copy(gray, gray + n, original.data);

  {
    Image<uint8_t> mean(in.width, in.height);
    std::copy(gray, gray + n, mean.data);
    LocalMeanReference(mean, kLocalMeanRadius);
    for (int64_t i = 0; i < n; ++i) gray[i] = Normalise(gray[i], mean.data[i]);
  }

  {
    Image<uint8_t> smooth;
    GaussianSmooth5(*out, &smooth);
    for (int64_t i = 0; i < n; ++i) gray[i] = Brighten(gray[i], smooth.data[i]);
  }

  for (int64_t i = 0; i < n; ++i) {
    // Gray 20 under mean 199 was normalised to 0 and returns to 20 here.
    if (original.data[i] <= kDarkLimit) gray[i] = original.data[i];
  }
}

}  // namespace rectifier
