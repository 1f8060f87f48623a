#include "enhance/optimize_for_color.h"

#include <algorithm>
#include <cstring>

#include "enhance/pixel_runs.h"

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

void OptimizeForColor(ImageView<RgbPixel> in, Image<RgbPixel>* out,
                      const Cancellation* cancel) {
  // The histograms are taken before any pixel is written and the table pass
  // reads each pixel before it writes it, so `out` may be `in`'s own image.
  if (out->width != in.width || out->height != in.height) out->Allocate(in.width, in.height);
  const uint32_t n = static_cast<uint32_t>(in.width) * static_cast<uint32_t>(in.height);
  const ImageView<RgbPixel> runs = AsRuns(in);
  std::array<uint32_t, 256> histograms[3] = {};
  CancelPoll poll(cancel);
  // A packed image is one long run: it is counted in pieces of a few hundred
  // rows' worth, so that a cancellation is seen within it.
  const size_t piece_bytes = 3 * static_cast<size_t>(kCancelPollPixels);
  for (int32_t y = 0; y < runs.height; ++y) {
    for (size_t piece = 0, run_bytes = 3 * static_cast<size_t>(runs.width); piece < run_bytes;
         piece += piece_bytes) {
      if (poll.Stop(static_cast<int64_t>(std::min(piece_bytes, run_bytes - piece) / 3))) return;
      const uint8_t* src = reinterpret_cast<const uint8_t*>(runs.Row(y)) + piece;
      const size_t bytes = std::min(piece_bytes, run_bytes - piece);
      size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      // Four pixels as three 32-bit words: a third of the loads of a byte loop,
      // which is what limits the count.
      for (; i + 12 <= bytes; i += 12) {
        uint32_t a, b, c;
        std::memcpy(&a, src + i, 4);
        std::memcpy(&b, src + i + 4, 4);
        std::memcpy(&c, src + i + 8, 4);
        ++histograms[0][a & 255];
        ++histograms[1][(a >> 8) & 255];
        ++histograms[2][(a >> 16) & 255];
        ++histograms[0][a >> 24];
        ++histograms[1][b & 255];
        ++histograms[2][(b >> 8) & 255];
        ++histograms[0][(b >> 16) & 255];
        ++histograms[1][b >> 24];
        ++histograms[2][c & 255];
        ++histograms[0][(c >> 8) & 255];
        ++histograms[1][(c >> 16) & 255];
        ++histograms[2][c >> 24];
      }
#endif
      for (; i < bytes; i += 3) {
        ++histograms[0][src[i]];
        ++histograms[1][src[i + 1]];
        ++histograms[2][src[i + 2]];
      }
    }
  }
  std::array<uint8_t, 256> tables[3];
  for (int c = 0; c < 3; ++c) {
    tables[c] = ColorStretchTable(histograms[c], n);
  }
  // Pixel i of the runs is pixel i of the output.
  uint8_t* dst = reinterpret_cast<uint8_t*>(out->data);
  const uint8_t* tr = tables[0].data();
  const uint8_t* tg = tables[1].data();
  const uint8_t* tb = tables[2].data();
  for (int32_t y = 0; y < runs.height; ++y) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(runs.Row(y));
    for (size_t piece = 0, run_bytes = 3 * static_cast<size_t>(runs.width); piece < run_bytes;
         piece += piece_bytes) {
      const size_t end = std::min(piece_bytes, run_bytes - piece);
      if (poll.Stop(static_cast<int64_t>(end / 3))) return;
      const uint8_t* piece_src = src + piece;
      uint8_t* piece_dst = dst + piece;
      for (size_t j = 0; j < end; j += 3) {
        piece_dst[j] = tr[piece_src[j]];
        piece_dst[j + 1] = tg[piece_src[j + 1]];
        piece_dst[j + 2] = tb[piece_src[j + 2]];
      }
    }
    dst += 3 * static_cast<size_t>(runs.width);
  }
}

void OptimizeForColor(ImageView<RgbPixel> in, Image<RgbPixel>* out) {
  OptimizeForColor(in, out, nullptr);
}

}  // namespace rectifier
