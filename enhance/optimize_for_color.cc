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
  // Four partial histograms per channel: runs of equal pixels, the rule on a
  // page, would otherwise make every increment wait for the previous one.
  uint32_t partial[4][3][256] = {};
  const uint8_t* src = reinterpret_cast<const uint8_t*>(in.data);
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint8_t* p = src + 3 * static_cast<size_t>(i);
    for (int k = 0; k < 4; ++k) {
      ++partial[k][0][p[3 * k]];
      ++partial[k][1][p[3 * k + 1]];
      ++partial[k][2][p[3 * k + 2]];
    }
  }
  for (; i < n; ++i) {
    const uint8_t* p = src + 3 * static_cast<size_t>(i);
    ++partial[0][0][p[0]];
    ++partial[0][1][p[1]];
    ++partial[0][2][p[2]];
  }
  std::array<uint8_t, 256> tables[3];
  for (int c = 0; c < 3; ++c) {
    std::array<uint32_t, 256> histogram;
    for (int v = 0; v < 256; ++v) {
      histogram[v] = partial[0][c][v] + partial[1][c][v] + partial[2][c][v] + partial[3][c][v];
    }
    tables[c] = ColorStretchTable(histogram, n);
  }
  uint8_t* dst = reinterpret_cast<uint8_t*>(out->data);
  const uint8_t* tr = tables[0].data();
  const uint8_t* tg = tables[1].data();
  const uint8_t* tb = tables[2].data();
  for (size_t j = 0, end = 3 * static_cast<size_t>(n); j < end; j += 3) {
    dst[j] = tr[src[j]];
    dst[j + 1] = tg[src[j + 1]];
    dst[j + 2] = tb[src[j + 2]];
  }
}

}  // namespace rectifier
