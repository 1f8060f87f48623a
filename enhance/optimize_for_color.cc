#include "enhance/optimize_for_color.h"

#include <algorithm>
#include <cstring>

#include "enhance/pixel_runs.h"
#include "util/simd.h"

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

// The stretch in the lanes of one vector of packed bytes: byte i of the k-th
// vector of a 48-byte block holds channel (16 k + i) % 3. Between the cuts
// d = v - lo and d * slope < 2^24, so the product splits exactly into 16-bit
// pieces; at and above hi the lanes may wrap and are then set to 255. Each
// body stretches whole blocks from the start and returns where it stopped.
#if defined(HAS_COLOR_STRETCH_SSE2)
namespace sse2 {

// d * (slope >> 16) + ((d * (slope & 0xffff)) >> 16), which is below 256.
struct StretchLanes {
  __m128i lo, hi, slope_high[2], slope_low[2];
};

// The lanes of the k-th vector of a block.
inline StretchLanes MakeStretchLanes(const ColorStretch stretch[3], int k) {
  alignas(16) uint8_t lo[16], hi[16];
  alignas(16) uint16_t slope_high[16], slope_low[16];
  for (int i = 0; i < 16; ++i) {
    const ColorStretch& s = stretch[(16 * k + i) % 3];
    lo[i] = static_cast<uint8_t>(s.lo);
    hi[i] = static_cast<uint8_t>(s.hi);
    slope_high[i] = static_cast<uint16_t>(s.slope >> 16);
    slope_low[i] = static_cast<uint16_t>(s.slope & 0xffff);
  }
  StretchLanes lanes;
  lanes.lo = _mm_load_si128(reinterpret_cast<const __m128i*>(lo));
  lanes.hi = _mm_load_si128(reinterpret_cast<const __m128i*>(hi));
  for (int h = 0; h < 2; ++h) {
    lanes.slope_high[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(slope_high + 8 * h));
    lanes.slope_low[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(slope_low + 8 * h));
  }
  return lanes;
}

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

inline int64_t Stretch(const uint8_t* src, int64_t bytes, const ColorStretch stretch[3],
                       uint8_t* dst) {
  StretchLanes lanes[3];
  for (int k = 0; k < 3; ++k) lanes[k] = MakeStretchLanes(stretch, k);
  int64_t i = 0;
  for (; i + 48 <= bytes; i += 48) {
#pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16 * k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 16 * k), StretchVector(v, lanes[k]));
    }
  }
  return i;
}

}  // namespace sse2
#endif  // HAS_COLOR_STRETCH_SSE2

#if defined(HAS_COLOR_STRETCH_NEON)
namespace neon {

// (d * (slope >> 8) + ((d * (slope & 0xff)) >> 8)) >> 8, below 2^16 before
// the last shift.
struct StretchLanes {
  uint8x16_t lo, hi, slope_byte;
  uint16x8_t slope_top[2];
};

inline StretchLanes MakeStretchLanes(const ColorStretch stretch[3], int k) {
  uint8_t lo[16], hi[16], slope_byte[16];
  uint16_t slope_top[16];
  for (int i = 0; i < 16; ++i) {
    const ColorStretch& s = stretch[(16 * k + i) % 3];
    lo[i] = static_cast<uint8_t>(s.lo);
    hi[i] = static_cast<uint8_t>(s.hi);
    slope_top[i] = static_cast<uint16_t>(s.slope >> 8);
    slope_byte[i] = static_cast<uint8_t>(s.slope & 0xff);
  }
  StretchLanes lanes;
  lanes.lo = vld1q_u8(lo);
  lanes.hi = vld1q_u8(hi);
  lanes.slope_byte = vld1q_u8(slope_byte);
  for (int h = 0; h < 2; ++h) lanes.slope_top[h] = vld1q_u16(slope_top + 8 * h);
  return lanes;
}

inline uint8x16_t StretchVector(uint8x16_t v, const StretchLanes& s) {
  const uint8x16_t d = vqsubq_u8(v, s.lo);  // 0 at and below lo
  uint16x8_t x0 = vmulq_u16(vmovl_u8(vget_low_u8(d)), s.slope_top[0]);
  uint16x8_t x1 = vmulq_u16(vmovl_u8(vget_high_u8(d)), s.slope_top[1]);
  x0 = vsraq_n_u16(x0, vmull_u8(vget_low_u8(d), vget_low_u8(s.slope_byte)), 8);
  x1 = vsraq_n_u16(x1, vmull_u8(vget_high_u8(d), vget_high_u8(s.slope_byte)), 8);
  const uint8x16_t r = vcombine_u8(vshrn_n_u16(x0, 8), vshrn_n_u16(x1, 8));
  return vorrq_u8(r, vcgeq_u8(v, s.hi));
}

inline int64_t Stretch(const uint8_t* src, int64_t bytes, const ColorStretch stretch[3],
                       uint8_t* dst) {
  StretchLanes lanes[3];
  for (int k = 0; k < 3; ++k) lanes[k] = MakeStretchLanes(stretch, k);
  int64_t i = 0;
  for (; i + 48 <= bytes; i += 48) {
#pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      vst1q_u8(dst + i + 16 * k, StretchVector(vld1q_u8(src + i + 16 * k), lanes[k]));
    }
  }
  return i;
}

}  // namespace neon
#endif  // HAS_COLOR_STRETCH_NEON

}  // namespace

void ApplyColorStretch(const uint8_t* src, int64_t pixel_count, const ColorStretch stretch[3],
                       uint8_t* dst) {
  const int64_t bytes = 3 * pixel_count;
  int64_t i = 0;
#if defined(HAS_COLOR_STRETCH_SSE2)
  i = sse2::Stretch(src, bytes, stretch, dst);
#elif defined(HAS_COLOR_STRETCH_NEON)
  i = neon::Stretch(src, bytes, stretch, dst);
#endif
  if (i == bytes) return;
  const std::array<uint8_t, 256> tr = ColorStretchTable(stretch[0]);
  const std::array<uint8_t, 256> tg = ColorStretchTable(stretch[1]);
  const std::array<uint8_t, 256> tb = ColorStretchTable(stretch[2]);
  for (; i < bytes; i += 3) {
    dst[i] = tr[src[i]];
    dst[i + 1] = tg[src[i + 1]];
    dst[i + 2] = tb[src[i + 2]];
  }
}

namespace {

// The three histograms of every pixel; false when cancelled.
bool CountEveryValue(ImageView<RgbPixel> runs, CancelPoll* poll,
                     std::array<uint32_t, 256> histogram[3]) {
  // Four sets of the three histograms, one for each pixel of a group of four:
  // neighbouring pixels often share a value, and increments of one counter in
  // a row wait on each other.
  uint32_t sets[4][3][256] = {};
  // A packed image is one long run: it is counted in pieces of a few hundred
  // rows' worth, so that a cancellation is seen within it.
  const size_t piece_bytes = 3 * static_cast<size_t>(kCancelPollPixels);
  for (int32_t y = 0; y < runs.height; ++y) {
    for (size_t piece = 0, run_bytes = 3 * static_cast<size_t>(runs.width); piece < run_bytes;
         piece += piece_bytes) {
      if (poll->Stop(static_cast<int64_t>(std::min(piece_bytes, run_bytes - piece) / 3))) {
        return false;
      }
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
        ++sets[0][0][a & 255];
        ++sets[0][1][(a >> 8) & 255];
        ++sets[0][2][(a >> 16) & 255];
        ++sets[1][0][a >> 24];
        ++sets[1][1][b & 255];
        ++sets[1][2][(b >> 8) & 255];
        ++sets[2][0][(b >> 16) & 255];
        ++sets[2][1][b >> 24];
        ++sets[2][2][c & 255];
        ++sets[3][0][(c >> 8) & 255];
        ++sets[3][1][(c >> 16) & 255];
        ++sets[3][2][c >> 24];
      }
#endif
      for (; i < bytes; i += 3) {
        ++sets[0][0][src[i]];
        ++sets[0][1][src[i + 1]];
        ++sets[0][2][src[i + 2]];
      }
    }
  }
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      histogram[c][v] = sets[0][c][v] + sets[1][c][v] + sets[2][c][v] + sets[3][c][v];
    }
  }
  return true;
}

}  // namespace

void AddColorCounts(const RgbPixel* pixels, int64_t count, std::array<uint32_t, 256> histogram[3]) {
  std::array<uint32_t, 256> counted[3];
  CancelPoll never(nullptr);
  CountEveryValue(ImageView<RgbPixel>(pixels, static_cast<int32_t>(count), 1, count), &never,
                  counted);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) histogram[c][v] += counted[c][v];
  }
}

namespace {

#if defined(HAS_COLOR_WINDOWS_SSE2) || defined(HAS_COLOR_WINDOWS_NEON)
// The cuts depend only on the counts of the darkest and the brightest
// values: lo on C[1 .. 239] below the tail, hi on C[16 .. 255] above N - tail.
// A sample of the page places two windows of values that should hold the
// cuts, [0, low] and [high, 255]; one pass in vector lanes counts just the
// values inside them, and the cuts follow exactly from those counts when
// they fall inside the windows. Otherwise every value is counted after all.
struct CountWindows {
  int low[3];
  int high[3];
};

// Pages smaller than this are counted whole.
constexpr uint32_t kWindowedPixels = 1 << 16;
// The sample: every 32nd group of 256 pixels of a packed page, every 32nd row
// of a padded one.
constexpr int64_t kSampleGroup = 256;
constexpr int kSampleEvery = 32;
// Each window should hold two tails by the sample's estimate.
constexpr int kWindowTails = 2;
// Past this share of the sample inside the windows, counting in them
// costs more than counting every value.
constexpr double kMaxWindowShare = 0.2;

// The windows by the sample's histograms; false when they would hold so much
// of the page that every value is better counted.
bool PlaceWindows(ImageView<RgbPixel> runs, CountWindows* windows) {
  // Four sets of counters, one per pixel of a group of four, as in
  // CountEveryValue: neighbours share values, and increments of one counter
  // in a row wait on each other.
  uint32_t sets[4][3][256] = {};
  uint64_t sampled = 0;
  const auto count = [&](const RgbPixel* p, int64_t pixels) {
    int64_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
#pragma GCC unroll 4
      for (int k = 0; k < 4; ++k) {
        ++sets[k][0][p[i + k].r];
        ++sets[k][1][p[i + k].g];
        ++sets[k][2][p[i + k].b];
      }
    }
    for (; i < pixels; ++i) {
      ++sets[0][0][p[i].r];
      ++sets[0][1][p[i].g];
      ++sets[0][2][p[i].b];
    }
    sampled += static_cast<uint64_t>(pixels);
  };
  if (runs.height == 1) {
    for (int64_t x = 0; x < runs.width; x += kSampleGroup * kSampleEvery) {
      count(runs.Row(0) + x, std::min<int64_t>(kSampleGroup, runs.width - x));
    }
  } else {
    for (int32_t y = 0; y < runs.height; y += kSampleEvery) count(runs.Row(y), runs.width);
  }
  std::array<uint32_t, 256> sample[3];
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      sample[c][v] = sets[0][c][v] + sets[1][c][v] + sets[2][c][v] + sets[3][c][v];
    }
  }
  const uint64_t target = std::max<uint64_t>(1, kWindowTails * sampled / 256);
  uint64_t inside = 0;
  for (int c = 0; c < 3; ++c) {
    uint64_t below = 0;
    int low = 0;
    for (; low < kMaxLowerCut; ++low) {
      below += sample[c][low];
      if (below >= target) break;
    }
    uint64_t above = 0;
    int high = 255;
    for (; high > kMinUpperCut; --high) {
      above += sample[c][high];
      if (above >= target) break;
    }
    windows->low[c] = low;
    windows->high[c] = high;
    for (int v = 0; v < 256; ++v) {
      if (v <= low || v >= high) inside += sample[c][v];
    }
  }
  return static_cast<double>(inside) <= kMaxWindowShare * 3.0 * static_cast<double>(sampled);
}

// The channel of each byte of a 48-byte block.
constexpr uint8_t kChannelOf[48] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,
                                    1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1,
                                    2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};

// The bodies count whole 48-byte blocks from the start and return where they
// stopped. A byte is counted where v - past_low is at least `between`, modulo
// 256, per byte of the block.
#if defined(HAS_COLOR_WINDOWS_SSE2)
namespace sse2 {

inline size_t CountInWindows(const uint8_t* src, size_t bytes, const uint8_t* past_low,
                             const uint8_t* between, std::array<uint32_t, 256> histogram[3]) {
  __m128i past_lows[3], betweens[3];
  for (int k = 0; k < 3; ++k) {
    past_lows[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(past_low + 16 * k));
    betweens[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(between + 16 * k));
  }
  size_t i = 0;
  const auto inside = [&](size_t at, int k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + at + 16 * k));
    const __m128i d = _mm_sub_epi8(v, past_lows[k]);
    const __m128i in = _mm_cmpeq_epi8(_mm_max_epu8(d, betweens[k]), d);
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(in))) << (16 * k);
  };
  for (; i + 48 <= bytes; i += 48) {
    uint64_t bits = inside(i, 0) | inside(i, 1) | inside(i, 2);
    while (bits != 0) {
      const int j = __builtin_ctzll(bits);
      bits &= bits - 1;
      ++histogram[kChannelOf[j]][src[i + j]];
    }
  }
  return i;
}

}  // namespace sse2
#endif  // HAS_COLOR_WINDOWS_SSE2

#if defined(HAS_COLOR_WINDOWS_NEON)
namespace neon {

inline size_t CountInWindows(const uint8_t* src, size_t bytes, const uint8_t* past_low,
                             const uint8_t* between, std::array<uint32_t, 256> histogram[3]) {
  uint8x16_t past_lows[3], betweens[3];
  for (int k = 0; k < 3; ++k) {
    past_lows[k] = vld1q_u8(past_low + 16 * k);
    betweens[k] = vld1q_u8(between + 16 * k);
  }
  size_t i = 0;
  for (; i + 48 <= bytes; i += 48) {
    for (int k = 0; k < 3; ++k) {
      const uint8x16_t v = vld1q_u8(src + i + 16 * k);
      const uint8x16_t in = vcgeq_u8(vsubq_u8(v, past_lows[k]), betweens[k]);
      const uint64x2_t w = vreinterpretq_u64_u8(in);
      if ((vgetq_lane_u64(w, 0) | vgetq_lane_u64(w, 1)) == 0) continue;
      uint8_t flags[16];
      vst1q_u8(flags, in);
      for (int j = 0; j < 16; ++j) {
        if (flags[j] != 0) ++histogram[kChannelOf[16 * k + j]][src[i + 16 * k + j]];
      }
    }
  }
  return i;
}

}  // namespace neon
#endif  // HAS_COLOR_WINDOWS_NEON

// Adds to `histogram` the values of `bytes` packed channel bytes that lie in
// their channel's windows.
void CountInWindows(const uint8_t* src, size_t bytes, const CountWindows& windows,
                    std::array<uint32_t, 256> histogram[3]) {
  // v lies between the windows when v - (low + 1), modulo 256, is below
  // high - low - 1 (0 when the windows meet: nothing lies between).
  alignas(16) uint8_t past_low[48], between[48];
  for (int i = 0; i < 48; ++i) {
    const int c = kChannelOf[i];
    past_low[i] = static_cast<uint8_t>(windows.low[c] + 1);
    between[i] = static_cast<uint8_t>(std::max(0, windows.high[c] - windows.low[c] - 1));
  }
#if defined(HAS_COLOR_WINDOWS_SSE2)
  size_t i = sse2::CountInWindows(src, bytes, past_low, between, histogram);
#else
  size_t i = neon::CountInWindows(src, bytes, past_low, between, histogram);
#endif
  for (; i < bytes; ++i) {
    const int c = kChannelOf[i % 3];
    if (src[i] <= windows.low[c] || src[i] >= windows.high[c]) ++histogram[c][src[i]];
  }
}

// The stretch from counts of the values in [0, low] and [high, 255] alone;
// false when a cut may lie between the windows.
bool StretchFromWindows(const std::array<uint32_t, 256>& histogram, int low, int high,
                        uint32_t pixel_count, ColorStretch* stretch) {
  const uint32_t tail = pixel_count >> 8;
  // C[k] for k up to low, the lower cut below it.
  const int lower_end = std::min(low, kMaxLowerCut);
  uint32_t cumulative = histogram[0];
  int lo = 0;
  for (int k = 1; k <= lower_end; ++k) {
    cumulative += histogram[k];
    if (cumulative < tail) lo = k;
  }
  if (lower_end < kMaxLowerCut && cumulative < tail) return false;
  // C[k] = N - (values above k) for k from high - 1 up.
  const int upper_end = std::max(high - 1, kMinUpperCut);
  uint32_t above = 0;
  int hi = 255;
  for (int k = 255; k >= upper_end; --k) {
    if (above < tail) hi = k;
    above += histogram[k];
  }
  if (upper_end > kMinUpperCut && hi == upper_end) return false;
  if (hi <= lo) hi = lo + 1;
  *stretch = {lo, hi, kSlopeNumerator / static_cast<uint32_t>(hi - lo)};
  return true;
}

// The stretches by the windows; false when cancelled. *found is false when a
// cut fell outside them.
bool StretchByWindows(ImageView<RgbPixel> runs, uint32_t n, CancelPoll* poll,
                      ColorStretch stretch[3], bool* found) {
  *found = false;
  CountWindows windows;
  if (n < kWindowedPixels || !PlaceWindows(runs, &windows)) return true;
  std::array<uint32_t, 256> histogram[3] = {};
  const size_t piece_bytes = 3 * static_cast<size_t>(kCancelPollPixels);
  for (int32_t y = 0; y < runs.height; ++y) {
    for (size_t piece = 0, run_bytes = 3 * static_cast<size_t>(runs.width); piece < run_bytes;
         piece += piece_bytes) {
      const size_t bytes = std::min(piece_bytes, run_bytes - piece);
      if (poll->Stop(static_cast<int64_t>(bytes / 3))) return false;
      CountInWindows(reinterpret_cast<const uint8_t*>(runs.Row(y)) + piece, bytes, windows,
                     histogram);
    }
  }
  for (int c = 0; c < 3; ++c) {
    if (!StretchFromWindows(histogram[c], windows.low[c], windows.high[c], n, &stretch[c])) {
      return true;
    }
  }
  *found = true;
  return true;
}
#endif

}  // namespace

void OptimizeForColor(ImageView<RgbPixel> in, Image<RgbPixel>* out,
                      const Cancellation* cancel) {
  // The histograms are taken before any pixel is written and the table pass
  // reads each pixel before it writes it, so `out` may be `in`'s own image.
  if (out->width != in.width || out->height != in.height) out->Allocate(in.width, in.height);
  const uint32_t n = static_cast<uint32_t>(in.width) * static_cast<uint32_t>(in.height);
  const ImageView<RgbPixel> runs = AsRuns(in);
  CancelPoll poll(cancel);
  ColorStretch stretch[3];
  bool found = false;
#if defined(HAS_COLOR_WINDOWS_SSE2) || defined(HAS_COLOR_WINDOWS_NEON)
  if (!StretchByWindows(runs, n, &poll, stretch, &found)) return;
#endif
  if (!found) {
    std::array<uint32_t, 256> histogram[3];
    if (!CountEveryValue(runs, &poll, histogram)) return;
    for (int c = 0; c < 3; ++c) stretch[c] = ColorStretchOf(histogram[c], n);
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
