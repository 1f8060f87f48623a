#include "enhance/optimize_for_color.h"

namespace rectifier {
namespace {

// The cuts never move into the outer 16 levels of the other end.
constexpr int kMaxLowerCut = 239;
constexpr int kMinUpperCut = 16;
// 2^24 - 1: the slope (hi - lo) / 256 in 16.16 fixed point, rounded down.
constexpr uint32_t kSlopeNumerator = 16777215;

}  // namespace

std::array<uint8_t, 256> ColorStretchTable(const std::array<uint32_t, 256>& histogram,
                                           uint32_t pixel_count) {
  std::array<uint32_t, 256> cumulative;
  uint32_t sum = histogram[0];
  cumulative[0] = sum;
  for (int k = 1; k < 256; ++k) {
    sum += histogram[k];
    cumulative[k] = sum;
  }
  const uint32_t tail = pixel_count >> 8;

  int lo = 0;
  for (int k = 1; k <= kMaxLowerCut; ++k) {
    if (cumulative[k] < tail) lo = k;
  }
  int hi = 255;
  for (int k = 255; k >= kMinUpperCut; --k) {
    if (cumulative[k] > pixel_count - tail) hi = k;
  }
  if (hi <= lo) hi = lo + 1;
  const uint32_t slope = kSlopeNumerator / static_cast<uint32_t>(hi - lo);

  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) {
    if (v <= lo) {
      table[v] = 0;
    } else if (v >= hi) {
      table[v] = 255;
    } else {
      table[v] = static_cast<uint8_t>((static_cast<uint32_t>(v - lo) * slope) >> 16);
    }
  }
  return table;
}

void OptimizeForColor(const Image<RgbPixel>& in, Image<RgbPixel>* out) {
  out->Allocate(in.width, in.height);
  const uint32_t n = static_cast<uint32_t>(in.width) * static_cast<uint32_t>(in.height);
  std::array<uint32_t, 256> hist_r{}, hist_g{}, hist_b{};
  const RgbPixel* src = in.data;
  for (uint32_t i = 0; i < n; ++i) {
    ++hist_r[src[i].r];
    ++hist_g[src[i].g];
    ++hist_b[src[i].b];
  }
  const std::array<uint8_t, 256> table_r = ColorStretchTable(hist_r, n);
  const std::array<uint8_t, 256> table_g = ColorStretchTable(hist_g, n);
  const std::array<uint8_t, 256> table_b = ColorStretchTable(hist_b, n);
  RgbPixel* dst = out->data;
  for (uint32_t i = 0; i < n; ++i) {
    dst[i].r = table_r[src[i].r];
    dst[i].g = table_g[src[i].g];
    dst[i].b = table_b[src[i].b];
  }
}

}  // namespace rectifier
