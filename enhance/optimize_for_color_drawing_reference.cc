/*
 * Works out the colour drawing pixel by pixel, in two passes. The first sums the luminance and the
 * black-and-white values; the second needs the ratio and white threshold derived from the complete
 * sums, so the passes cannot be merged. A separate loop gives each pixel's luminance alone.
 */
#include "enhance/optimize_for_color_drawing_reference.h"

#include "enhance/channel_spread.h"
#include "enhance/optimize_for_bw_reference.h"
#include "enhance/optimize_for_color_drawing.h"
#include "enhance/optimize_for_color_drawing_internal.h"

namespace rectifier {

using namespace color_drawing_steps;  // NOLINT(build/namespaces): the steps and their constants

void Luma709Reference(ImageView<RgbPixel> in, Image<uint32_t>* luma) {
  luma->Allocate(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      const RgbPixel& p = in.At(x, y);
      luma->At(x, y) = Luma709(p.r, p.g, p.b);
    }
  }
}

void OptimizeForColorDrawingReference(ImageView<RgbPixel> in, Image<RgbPixel>* out) {
  Image<uint8_t> bw;
  OptimizeForBwReference(in, &bw);
  out->Allocate(in.width, in.height);
  // Widened before multiplying, so a large page's count cannot overflow 32 bits.
  const int64_t n = static_cast<int64_t>(in.width) * in.height;

  double luma_sum = 0;
  double gray_sum = 0;
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      const RgbPixel p = in.At(x, y);
      luma_sum += Luma709(p.r, p.g, p.b);
      gray_sum += bw.At(x, y);
    }
  }
  const PageValues page = MakePageValues(luma_sum, gray_sum, n);

  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      const RgbPixel p = in.At(x, y);
      const uint8_t v = bw.At(x, y);
      RgbPixel& o = out->At(x, y);
      // Equality already takes the gray path: pink (255, 200, 255) with v and threshold both 255
      // turns white, though its spread of 55 passes the colour test.
      if (v >= page.white_threshold ||
          !IsColoured(static_cast<uint32_t>(ChannelSpread(p)), Luma709(p.r, p.g, p.b))) {
        o = RgbPixel{v, v, v};
        continue;
      }
      // Scales the input's channels, not v: at ratio 1.00378, 200 becomes 200.756 and is cut to
      // 200.
      o = RgbPixel{ScaleChannel(page.ratio, p.r), ScaleChannel(page.ratio, p.g),
                   ScaleChannel(page.ratio, p.b)};
    }
  }
}

}  // namespace rectifier
