#include "enhance/optimize_for_color.h"

#include <algorithm>
#include <cstring>

#include "enhance/pixel_runs.h"
#include "enhance/rgb_lanes.h"

namespace rectifier {
namespace {

// The cuts never move into the outer 16 levels of the other end.
constexpr int kMaxLowerCut = 239;
constexpr int kMinUpperCut = 16;
// 2^24 - 1: the slope (hi - lo) / 256 in 16.16 fixed point, rounded down.
constexpr uint32_t kSlopeNumerator = 16777215;

}  // namespace

ColorStretch ColorStretchOf(const std::array<uint32_t, 256>& histogram, uint32_t pixel_count) {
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
  return {lo, hi, kSlopeNumerator / static_cast<uint32_t>(hi - lo)};
}

std::array<uint8_t, 256> ColorStretchTable(const ColorStretch& stretch) {
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) {
    if (v <= stretch.lo) {
      table[v] = 0;
    } else if (v >= stretch.hi) {
      table[v] = 255;
    } else {
      table[v] = static_cast<uint8_t>((static_cast<uint32_t>(v - stretch.lo) * stretch.slope) >> 16);
    }
  }
  return table;
}

std::array<uint8_t, 256> ColorStretchTable(const std::array<uint32_t, 256>& histogram,
                                           uint32_t pixel_count) {
  return ColorStretchTable(ColorStretchOf(histogram, pixel_count));
}

namespace {

#if defined(RECTIFIER_RGB_SSE2) || defined(RECTIFIER_RGB_NEON)
// The stretch in the lanes of one vector of packed bytes: byte i of the k-th
// vector of a 48-byte block holds channel (16 k + i) % 3. Between the cuts
// d = v - lo and d * slope < 2^24, so the product splits exactly into 16-bit
// pieces; at and above hi the lanes may wrap and are then set to 255.
struct StretchLanes {
#if defined(RECTIFIER_RGB_SSE2)
  // d * (slope >> 16) + ((d * (slope & 0xffff)) >> 16), which is below 256.
  __m128i lo, hi, slope_high[2], slope_low[2];
#else
  // (d * (slope >> 8) + ((d * (slope & 0xff)) >> 8)) >> 8, below 2^16 before
  // the last shift.
  uint8x16_t lo, hi, slope_byte;
  uint16x8_t slope_top[2];
#endif
};

void MakeStretchLanes(const ColorStretch stretch[3], StretchLanes lanes[3]) {
  for (int k = 0; k < 3; ++k) {
    alignas(16) uint8_t lo[16], hi[16], slope_byte[16];
    alignas(16) uint16_t slope_high[16], slope_low[16];
    for (int i = 0; i < 16; ++i) {
      const ColorStretch& s = stretch[(16 * k + i) % 3];
      lo[i] = static_cast<uint8_t>(s.lo);
      hi[i] = static_cast<uint8_t>(s.hi);
#if defined(RECTIFIER_RGB_SSE2)
      slope_high[i] = static_cast<uint16_t>(s.slope >> 16);
      slope_low[i] = static_cast<uint16_t>(s.slope & 0xffff);
#else
      slope_high[i] = static_cast<uint16_t>(s.slope >> 8);
      slope_byte[i] = static_cast<uint8_t>(s.slope & 0xff);
#endif
    }
#if defined(RECTIFIER_RGB_SSE2)
    lanes[k].lo = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
    lanes[k].hi = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
    for (int h = 0; h < 2; ++h) {
      lanes[k].slope_high[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(slope_high + 8 * h));
      lanes[k].slope_low[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(slope_low + 8 * h));
    }
    static_cast<void>(slope_byte);
#else
    lanes[k].lo = vld1q_u8(lo);
    lanes[k].hi = vld1q_u8(hi);
    lanes[k].slope_byte = vld1q_u8(slope_byte);
    for (int h = 0; h < 2; ++h) lanes[k].slope_top[h] = vld1q_u16(slope_high + 8 * h);
    static_cast<void>(slope_low);
#endif
  }
}

#if defined(RECTIFIER_RGB_SSE2)
inline __m128i StretchVector(__m128i v, const StretchLanes& s) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = _mm_subs_epu8(v, s.lo);  // 0 at and below lo
  const __m128i d0 = _mm_unpacklo_epi8(d, zero);
  const __m128i d1 = _mm_unpackhi_epi8(d, zero);
  const __m128i r0 =
      _mm_add_epi16(_mm_mullo_epi16(d0, s.slope_high[0]), _mm_mulhi_epu16(d0, s.slope_low[0]));
  const __m128i r1 =
      _mm_add_epi16(_mm_mullo_epi16(d1, s.slope_high[1]), _mm_mulhi_epu16(d1, s.slope_low[1]));
  const __m128i top = _mm_cmpeq_epi8(_mm_max_epu8(v, s.hi), v);  // v >= hi
  return _mm_or_si128(_mm_packus_epi16(r0, r1), top);
}
#else
inline uint8x16_t StretchVector(uint8x16_t v, const StretchLanes& s) {
  const uint8x16_t d = vqsubq_u8(v, s.lo);  // 0 at and below lo
  uint16x8_t x0 = vmulq_u16(vmovl_u8(vget_low_u8(d)), s.slope_top[0]);
  uint16x8_t x1 = vmulq_u16(vmovl_u8(vget_high_u8(d)), s.slope_top[1]);
  x0 = vsraq_n_u16(x0, vmull_u8(vget_low_u8(d), vget_low_u8(s.slope_byte)), 8);
  x1 = vsraq_n_u16(x1, vmull_u8(vget_high_u8(d), vget_high_u8(s.slope_byte)), 8);
  const uint8x16_t r = vcombine_u8(vshrn_n_u16(x0, 8), vshrn_n_u16(x1, 8));
  return vorrq_u8(r, vcgeq_u8(v, s.hi));
}
#endif
#endif

}  // namespace

void ApplyColorStretch(const uint8_t* src, int64_t pixel_count, const ColorStretch stretch[3],
                       uint8_t* dst) {
  const int64_t bytes = 3 * pixel_count;
  int64_t i = 0;
#if defined(RECTIFIER_RGB_SSE2) || defined(RECTIFIER_RGB_NEON)
  StretchLanes lanes[3];
  MakeStretchLanes(stretch, lanes);
  for (; i + 48 <= bytes; i += 48) {
    for (int k = 0; k < 3; ++k) {
#if defined(RECTIFIER_RGB_SSE2)
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16 * k), StretchVector(v, lanes[k]));
#else
      vst1q_u8(dst + i + 16 * k, StretchVector(vld1q_u8(src + i + 16 * k), lanes[k]));
#endif
    }
  }
  if (i == bytes) return;
#endif
  const std::array<uint8_t, 256> tr = ColorStretchTable(stretch[0]);
  const std::array<uint8_t, 256> tg = ColorStretchTable(stretch[1]);
  const std::array<uint8_t, 256> tb = ColorStretchTable(stretch[2]);
  for (; i < bytes; i += 3) {
    dst[i] = tr[src[i]];
    dst[i + 1] = tg[src[i + 1]];
    dst[i + 2] = tb[src[i + 2]];
  }
}

void OptimizeForColor(ImageView<RgbPixel> in, Image<RgbPixel>* out,
                      const Cancellation* cancel) {
  // The histograms are taken before any pixel is written and the table pass
  // reads each pixel before it writes it, so `out` may be `in`'s own image.
  if (out->width != in.width || out->height != in.height) out->Allocate(in.width, in.height);
  const uint32_t n = static_cast<uint32_t>(in.width) * static_cast<uint32_t>(in.height);
  const ImageView<RgbPixel> runs = AsRuns(in);
  // Four sets of the three histograms, one for each pixel of a group of four:
  // neighbouring pixels often share a value, and increments of one counter in
  // a row wait on each other.
  uint32_t histograms[4][3][256] = {};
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
      // Four pixels as three 32-bit words: a third of the loads of a byte loop.
      for (; i + 12 <= bytes; i += 12) {
        uint32_t a, b, c;
        std::memcpy(&a, src + i, 4);
        std::memcpy(&b, src + i + 4, 4);
        std::memcpy(&c, src + i + 8, 4);
        ++histograms[0][0][a & 255];
        ++histograms[0][1][(a >> 8) & 255];
        ++histograms[0][2][(a >> 16) & 255];
        ++histograms[1][0][a >> 24];
        ++histograms[1][1][b & 255];
        ++histograms[1][2][(b >> 8) & 255];
        ++histograms[2][0][(b >> 16) & 255];
        ++histograms[2][1][b >> 24];
        ++histograms[2][2][c & 255];
        ++histograms[3][0][(c >> 8) & 255];
        ++histograms[3][1][(c >> 16) & 255];
        ++histograms[3][2][c >> 24];
      }
#endif
      for (; i < bytes; i += 3) {
        ++histograms[0][0][src[i]];
        ++histograms[0][1][src[i + 1]];
        ++histograms[0][2][src[i + 2]];
      }
    }
  }
  ColorStretch stretch[3];
  for (int c = 0; c < 3; ++c) {
    std::array<uint32_t, 256> histogram;
    for (int v = 0; v < 256; ++v) {
      histogram[v] = histograms[0][c][v] + histograms[1][c][v] + histograms[2][c][v] +
                     histograms[3][c][v];
    }
    stretch[c] = ColorStretchOf(histogram, n);
  }
  // Pixel i of the runs is pixel i of the output.
  uint8_t* dst = reinterpret_cast<uint8_t*>(out->data);
  for (int32_t y = 0; y < runs.height; ++y) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(runs.Row(y));
    for (int64_t x = 0; x < runs.width; x += kCancelPollPixels) {
      const int64_t count = std::min<int64_t>(kCancelPollPixels, runs.width - x);
      if (poll.Stop(count)) return;
      ApplyColorStretch(src + 3 * x, count, stretch, dst + 3 * x);
    }
    dst += 3 * static_cast<size_t>(runs.width);
  }
}

void OptimizeForColor(ImageView<RgbPixel> in, Image<RgbPixel>* out) {
  OptimizeForColor(in, out, nullptr);
}

}  // namespace rectifier
