/*
 * Stretches each channel through its own 256-entry table, built from that channel's histogram of
 * the whole page, so counting has to finish before the first pixel is mapped.
 */
#include "enhance/optimize_for_color_reference.h"

#include <array>
#include <cstdint>

#include "enhance/optimize_for_color.h"

namespace rectifier {

void OptimizeForColorReference(ImageView<RgbPixel> in, Image<RgbPixel>* out) {
  std::array<uint32_t, 256> r{}, g{}, b{};
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      const RgbPixel& p = in.At(x, y);
      ++r[p.r];
      ++g[p.g];
      ++b[p.b];
    }
  }
  // Equals the total of each histogram, as row padding is never counted. Below 256 pixels the
  // tables are the identity: a 3 x 5 page comes out unchanged.
  const uint32_t n = static_cast<uint32_t>(in.width) * static_cast<uint32_t>(in.height);
  const std::array<uint8_t, 256> tr = ColorStretchTable(r, n);
  const std::array<uint8_t, 256> tg = ColorStretchTable(g, n);
  const std::array<uint8_t, 256> tb = ColorStretchTable(b, n);
  out->Allocate(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) {
    for (int32_t x = 0; x < in.width; ++x) {
      const RgbPixel& p = in.At(x, y);
      out->At(x, y) = RgbPixel{tr[p.r], tg[p.g], tb[p.b]};
    }
  }
}

}  // namespace rectifier
