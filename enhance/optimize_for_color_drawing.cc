#include "enhance/optimize_for_color_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "enhance/channel_spread.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color_drawing_internal.h"
#include "enhance/pixel_runs.h"
#include "util/simd.h"

namespace rectifier {
namespace {

using namespace color_drawing_steps;  // NOLINT(build/namespaces): the steps and their constants

constexpr double kLumaWeightR = 0.2126;
constexpr double kLumaWeightG = 0.7152;
constexpr double kLumaWeightB = 0.0722;

// Pixels per chunk of the row helpers below.
constexpr int kChunk = 64;

// Luma709 in integers. Its real value is n / 10000 with
// n = 2126 r + 7152 g + 722 b, an integer below 2^22. The double evaluation
// differs from n / 10000 by less than 10^-12: each of the three weights, three
// products and two sums is rounded once, with a relative error of at most
// 2^-53 on values below 256, so the sum of the errors is under
// 8 * 256 * 2^-53 < 3 * 10^-13. Unless 10000 divides n, n / 10000 lies at
// least 10^-4 from every integer, so the double truncates to n / 10000
// rounded down, the integer quotient. Where 10000 divides n the double may
// land just below the integer (white gives 254, not 255), so those few
// triples take the double path itself. The test runs all 2^24 triples.
constexpr uint32_t kLumaScale = 10000;
constexpr uint32_t kLumaIntR = 2126;
constexpr uint32_t kLumaIntG = 7152;
constexpr uint32_t kLumaIntB = 722;

// Luma709 of one pixel: the integer quotient, or the double form itself
// where 10000 divides n.
inline uint32_t LumaOfPixel(uint8_t r, uint8_t g, uint8_t b) {
  const uint32_t n = kLumaIntR * r + kLumaIntG * g + kLumaIntB * b;
  const uint32_t q = n / kLumaScale;
  return q * kLumaScale == n ? Luma709(r, g, b) : q;
}

#if defined(HAS_COLOR_DRAWING_SSE41) || defined(HAS_COLOR_DRAWING_NEON)
// Bit v & 7 of byte v >> 3 is set where Luma709 (v, v, v) is v - 1 rather
// than v. A neutral pixel has n = 10000 v, so every one of them would take
// the double path, and pages are mostly neutral.
struct NeutralLumaBits {
  alignas(16) uint8_t bytes[32];
};

const NeutralLumaBits& NeutralLumaLow() {
  static const NeutralLumaBits bits = [] {
    NeutralLumaBits b{};
    for (int v = 0; v < 256; ++v) {
      const uint8_t c = static_cast<uint8_t>(v);
      if (Luma709(c, c, c) != static_cast<uint32_t>(v)) {
        b.bytes[v >> 3] = static_cast<uint8_t>(b.bytes[v >> 3] | (1u << (v & 7)));
      }
    }
    return b;
  }();
  return bits;
}
#endif

// A coloured pixel's channels scaled by the page's ratio as
// min(255, (c * multiplier) >> 20), where one multiplier gives every entry
// of the table (c * multiplier stays below 2^32); otherwise the table.
struct ChannelScaling {
  std::array<uint8_t, 256> table;
  bool in_lanes;
  uint32_t multiplier;
};

constexpr int kScaleShift = 20;

ChannelScaling MakeChannelScaling(double ratio) {
  ChannelScaling s;
  for (int c = 0; c < 256; ++c) s.table[c] = ScaleChannel(ratio, static_cast<uint8_t>(c));
  // The multipliers that give entry c lie in [k 2^20 / c, (k + 1) 2^20 / c)
  // (from k 2^20 / c up for a capped entry); the smallest of them all is
  // checked against the whole table.
  constexpr uint64_t kOne = uint64_t{1} << kScaleShift;
  uint64_t low = 0;
  uint64_t high = 0xffffffffu / 255;
  for (uint64_t c = 1; c < 256; ++c) {
    const uint64_t k = s.table[c];
    low = std::max(low, (k * kOne + c - 1) / c);
    if (k < 255) high = std::min(high, ((k + 1) * kOne + c - 1) / c - 1);
  }
  s.in_lanes = low <= high;
  s.multiplier = static_cast<uint32_t>(low);
  for (uint64_t c = 0; c < 256 && s.in_lanes; ++c) {
    s.in_lanes = std::min<uint64_t>(255, (c * low) >> kScaleShift) == s.table[c];
  }
  return s;
}

// Which pixels of the page keep their colour: bit i % 16 of the 16-bit word
// i / 16, word k in bytes 2 k and 2 k + 1 of `storage`. The pixels are set in
// order, each once, and a word is written whole once its last pixel is set,
// so `storage` may be the page's gray values that the pixels are made from:
// word k lands on those of pixels 2 k and 2 k + 1, which are read by then.
class ColourBits {
 public:
  explicit ColourBits(uint8_t* storage) : storage_(storage) {}
  // Bit j of `bits` for pixel `first` + j, j < count; `first` continues
  // where the previous call ended, and count is at most 16.
  void Set(int64_t first, uint32_t bits, int count) {
    const int64_t word = first / 16;
    const int shift = static_cast<int>(first % 16);
    if (word != word_) {
      Flush();
      word_ = word;
    }
    pending_ |= bits << shift;
    if (shift + count >= 16) {
      Flush();
      word_ = word + 1;
      pending_ >>= 16;
    }
  }
  // Writes the last word; then Word() reads them.
  void Finish() { Flush(); }
  uint32_t Word(int64_t k) const {
    uint16_t w;
    std::memcpy(&w, storage_ + 2 * k, 2);
    return w;
  }
  bool any() const { return any_; }

 private:
  void Flush() {
    if (word_ < 0) return;
    const uint16_t w = static_cast<uint16_t>(pending_);
    std::memcpy(storage_ + 2 * word_, &w, 2);
    any_ = any_ || w != 0;
    pending_ &= ~uint32_t{0xffff};
    word_ = -1;
  }

  uint8_t* storage_;
  int64_t word_ = -1;  // the word being gathered, -1 for none
  uint32_t pending_ = 0;
  bool any_ = false;
};

// The first pass on one pixel of gray value v: the output pixel, gray or its
// photographed colour, and *colour_path true for the latter. Returns its
// luminance.
inline uint32_t DrawPixel(const uint8_t* p, uint8_t v, uint32_t threshold, uint8_t* o,
                          bool* colour_path) {
  const uint8_t r = p[0], g = p[1], b = p[2];
  const uint32_t luma = LumaOfPixel(r, g, b);
  const bool colour = v < threshold && IsColoured(ChannelSpread<uint32_t>(r, g, b), luma);
  if (colour) {
    o[0] = r;
    o[1] = g;
    o[2] = b;
  } else {
    o[0] = o[1] = o[2] = v;
  }
  *colour_path = colour;
  return luma;
}

// The vector bodies, sixteen pixels a block: LumaBytesBlock, DrawBlock
// (DrawPixel on a block) and ScaleBlock (the second pass on a block), with
// the lanes that DrawBlock carries from block to block.
#if defined(HAS_COLOR_DRAWING_SSE41)
namespace sse41 {

// Byte shuffles between 48 packed bytes (three vectors) and the sixteen
// values of each channel: lane j of channel c comes from byte 3 j + c.
struct SplitMasks {
  // [channel][source vector]: the lanes that the vector supplies, others -1.
  alignas(16) int8_t split[3][3][16];
  // [output vector]: the pixel whose value each byte repeats.
  alignas(16) int8_t triple[3][16];
};

constexpr SplitMasks MakeSplitMasks() {
  SplitMasks m{};
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 3; ++v) {
      for (int j = 0; j < 16; ++j) {
        const int byte = 3 * j + c;
        m.split[c][v][j] = static_cast<int8_t>(byte / 16 == v ? byte % 16 : -1);
      }
    }
  }
  for (int v = 0; v < 3; ++v) {
    for (int i = 0; i < 16; ++i) m.triple[v][i] = static_cast<int8_t>((16 * v + i) / 3);
  }
  return m;
}

inline constexpr SplitMasks kSplitMasks = MakeSplitMasks();

inline __m128i Mask(const int8_t* m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m)); }

// Channel c of sixteen packed pixels held in a, b, d.
inline __m128i SplitChannel(__m128i a, __m128i b, __m128i d, int c) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, Mask(kSplitMasks.split[c][0])),
                                   _mm_shuffle_epi8(b, Mask(kSplitMasks.split[c][1]))),
                      _mm_shuffle_epi8(d, Mask(kSplitMasks.split[c][2])));
}

// Sixteen bytes each repeated three times, as 48 bytes in out[0 .. 2]: a
// gray value as a pixel, or a per-pixel mask as a per-byte one.
inline void Triple(__m128i x, __m128i* out) {
  for (int v = 0; v < 3; ++v) out[v] = _mm_shuffle_epi8(x, Mask(kSplitMasks.triple[v]));
}

// Sixteen pixels' Luma709 and colour spread as bytes, with their channels.
// n = 2126 r + 7152 g + 722 b and n + 0.5 are exact in single precision, and
// (n + 0.5) * (1 / 10000) lies within 2.4e-5 of n / 10000 + 5e-5, whose
// fraction is in [5e-5, 0.99995]: its truncation is the quotient
// n / 10000 rounded down. That is Luma709 unless 10000 divides n; those
// lanes take the double form's value: from a bit table for neutral pixels,
// one by one for the few others.
struct PixelLanes {
  __m128i luma, spread, red;
};

// The lanes of LumaLanes where 10000 divides n, given as `exact`.
PixelLanes LumaOnInteger(PixelLanes l, __m128i exact, const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i red = l.red;
  const __m128i neutral = _mm_cmpeq_epi8(l.spread, zero);
  const NeutralLumaBits& bits = NeutralLumaLow();
  // Byte v >> 3 of the table (below 32, so the shuffles take its low four
  // bits) and bit v & 7 of it.
  const __m128i index = _mm_and_si128(_mm_srli_epi16(red, 3), _mm_set1_epi8(31));
  const __m128i byte = _mm_blendv_epi8(
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(bits.bytes)), index),
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(bits.bytes + 16)), index),
      _mm_cmpgt_epi8(index, _mm_set1_epi8(15)));
  const __m128i bit = _mm_shuffle_epi8(
      _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128),
      _mm_and_si128(red, _mm_set1_epi8(7)));
  const __m128i lowered = _mm_cmpeq_epi8(_mm_and_si128(byte, bit), bit);  // -1 or 0
  l.luma = _mm_blendv_epi8(l.luma, _mm_add_epi8(red, lowered), _mm_and_si128(exact, neutral));
  int others = _mm_movemask_epi8(_mm_andnot_si128(neutral, exact));
  if (others != 0) {
    alignas(16) uint8_t luma[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(luma), l.luma);
    while (others != 0) {
      const int i = __builtin_ctz(static_cast<unsigned>(others));
      others &= others - 1;
      luma[i] = static_cast<uint8_t>(Luma709(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
    }
    l.luma = _mm_load_si128(reinterpret_cast<const __m128i*>(luma));
  }
  return l;
}

inline PixelLanes LumaLanes(__m128i a, __m128i b, __m128i d, const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i red = SplitChannel(a, b, d, 0);
  const __m128i green = SplitChannel(a, b, d, 1);
  const __m128i blue = SplitChannel(a, b, d, 2);
  PixelLanes l;
  l.red = red;
  l.spread = _mm_sub_epi8(_mm_max_epu8(red, _mm_max_epu8(green, blue)),
                          _mm_min_epu8(red, _mm_min_epu8(green, blue)));
  const __m128i weights_rg = _mm_set1_epi32(static_cast<int>(kLumaIntR | (kLumaIntG << 16)));
  const __m128i weight_b = _mm_set1_epi32(static_cast<int>(kLumaIntB));
  const __m128i scale = _mm_set1_epi32(static_cast<int>(kLumaScale));
  const __m128 inverse = _mm_set1_ps(1.0f / static_cast<float>(kLumaScale));
  const __m128 half = _mm_set1_ps(0.5f);
  __m128i q[4], on_integer[4];
  for (int h = 0; h < 2; ++h) {
    const __m128i r16 = h == 0 ? _mm_unpacklo_epi8(red, zero) : _mm_unpackhi_epi8(red, zero);
    const __m128i g16 = h == 0 ? _mm_unpacklo_epi8(green, zero) : _mm_unpackhi_epi8(green, zero);
    const __m128i b16 = h == 0 ? _mm_unpacklo_epi8(blue, zero) : _mm_unpackhi_epi8(blue, zero);
    for (int k = 0; k < 2; ++k) {
      const __m128i rg = k == 0 ? _mm_unpacklo_epi16(r16, g16) : _mm_unpackhi_epi16(r16, g16);
      const __m128i b32 = k == 0 ? _mm_unpacklo_epi16(b16, zero) : _mm_unpackhi_epi16(b16, zero);
      const __m128i n = _mm_add_epi32(_mm_madd_epi16(rg, weights_rg), _mm_madd_epi16(b32, weight_b));
      const __m128i quotient =
          _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(n), half), inverse));
      on_integer[2 * h + k] = _mm_cmpeq_epi32(_mm_madd_epi16(quotient, scale), n);
      q[2 * h + k] = quotient;
    }
  }
  l.luma = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
  const __m128i exact = _mm_packs_epi16(_mm_packs_epi32(on_integer[0], on_integer[1]),
                                        _mm_packs_epi32(on_integer[2], on_integer[3]));
  if (_mm_movemask_epi8(exact) == 0) return l;
  return LumaOnInteger(l, exact, p);
}

inline void LumaBytesBlock(const uint8_t* p, uint8_t* luma, uint8_t* spread) {
  const PixelLanes l =
      LumaLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), p);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(luma), l.luma);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(spread), l.spread);
}

struct DrawLanes {
  __m128i threshold;  // the white threshold, at most 255
  __m128i reachable;  // all ones unless the threshold is above 255
  __m128i luma_sum;   // two 64-bit halves
};

inline DrawLanes MakeDrawLanes(uint32_t threshold) {
  DrawLanes d;
  d.threshold = _mm_set1_epi8(static_cast<char>(std::min<uint32_t>(threshold, 255)));
  d.reachable = threshold <= 255 ? _mm_set1_epi8(-1) : _mm_setzero_si128();
  d.luma_sum = _mm_setzero_si128();
  return d;
}

// DrawPixel on sixteen pixels; returns bit k set for pixel k on the colour
// path.
inline uint32_t DrawBlock(const uint8_t* p, const uint8_t* gray, uint8_t* o, DrawLanes* d) {
  const __m128i zero = _mm_setzero_si128();
  __m128i in[3];
  for (int k = 0; k < 3; ++k) in[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray));
  const PixelLanes l = LumaLanes(in[0], in[1], in[2], p);
  d->luma_sum = _mm_add_epi64(d->luma_sum, _mm_sad_epu8(l.luma, zero));
  // Luminance * 13 > spread * 100 (both below 2^15) marks the uncoloured.
  const __m128i thirteen = _mm_set1_epi16(kColorSpreadPercent), hundred = _mm_set1_epi16(100);
  const __m128i plain0 =
      _mm_cmpgt_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(l.luma, zero), thirteen),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(l.spread, zero), hundred));
  const __m128i plain1 =
      _mm_cmpgt_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(l.luma, zero), thirteen),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(l.spread, zero), hundred));
  const __m128i light =
      _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, d->threshold), v), d->reachable);
  const __m128i gray_path = _mm_or_si128(_mm_packs_epi16(plain0, plain1), light);
  const __m128i colour = _mm_andnot_si128(gray_path, _mm_set1_epi8(-1));
  const uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(colour));
  __m128i out[3];
  Triple(v, out);
  if (bits != 0) {
    __m128i mask[3];
    Triple(colour, mask);
    for (int k = 0; k < 3; ++k) out[k] = _mm_blendv_epi8(out[k], in[k], mask[k]);
  }
  for (int k = 0; k < 3; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * k), out[k]);
  return bits;
}

inline uint64_t LumaSumOf(const DrawLanes& d) {
  return static_cast<uint64_t>(_mm_cvtsi128_si64(d.luma_sum)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(d.luma_sum, d.luma_sum)));
}

// min(255, (c * multiplier) >> 20) on sixteen bytes: the product splits as
// c * (m >> 16) + ((c * (m & 0xffff)) >> 16), exactly, and is below 2^16
// before the last shift.
inline __m128i ScaleLanes(__m128i x, __m128i high, __m128i low) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i x0 = _mm_unpacklo_epi8(x, zero), x1 = _mm_unpackhi_epi8(x, zero);
  const __m128i y0 = _mm_add_epi16(_mm_mullo_epi16(x0, high), _mm_mulhi_epu16(x0, low));
  const __m128i y1 = _mm_add_epi16(_mm_mullo_epi16(x1, high), _mm_mulhi_epu16(x1, low));
  return _mm_packus_epi16(_mm_srli_epi16(y0, kScaleShift - 16), _mm_srli_epi16(y1, kScaleShift - 16));
}

// Scales in place the pixels among sixteen whose bits are set; `bits` is
// not 0 and the scaling in lanes.
inline void ScaleBlock(uint8_t* o, uint32_t bits, const ChannelScaling& s) {
  // Bit k of `bits` as lane k: the low byte for lanes 0 to 7, the high for
  // the rest, each lane testing its own bit.
  const __m128i bit = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i spread_bytes = _mm_shuffle_epi8(
      _mm_cvtsi32_si128(static_cast<int>(bits)),
      _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
  const __m128i colour = _mm_cmpeq_epi8(_mm_and_si128(spread_bytes, bit), bit);
  const __m128i high = _mm_set1_epi16(static_cast<int16_t>(s.multiplier >> 16));
  const __m128i low = _mm_set1_epi16(static_cast<int16_t>(s.multiplier & 0xffff));
  __m128i mask[3];
  Triple(colour, mask);
  for (int k = 0; k < 3; ++k) {
    __m128i* q = reinterpret_cast<__m128i*>(o + 16 * k);
    const __m128i x = _mm_loadu_si128(q);
    _mm_storeu_si128(q, _mm_blendv_epi8(x, ScaleLanes(x, high, low), mask[k]));
  }
}

}  // namespace sse41
#endif  // HAS_COLOR_DRAWING_SSE41

#if defined(HAS_COLOR_DRAWING_NEON)
namespace neon {

inline bool AnyLane(uint8x16_t m) {
  const uint64x2_t w = vreinterpretq_u64_u8(m);
  return (vgetq_lane_u64(w, 0) | vgetq_lane_u64(w, 1)) != 0;
}

// As in the SSE form: the truncated single-precision quotient is exact
// unless 10000 divides n, and those lanes take the double form's value.
struct PixelLanes {
  uint8x16_t luma, spread;
};

inline PixelLanes LumaLanes(const uint8x16x3_t& rgb, const uint8_t* p) {
  const uint8x16_t red = rgb.val[0], green = rgb.val[1], blue = rgb.val[2];
  PixelLanes l;
  l.spread = vsubq_u8(vmaxq_u8(red, vmaxq_u8(green, blue)), vminq_u8(red, vminq_u8(green, blue)));
  const float32x4_t inverse = vdupq_n_f32(1.0f / static_cast<float>(kLumaScale));
  const float32x4_t half = vdupq_n_f32(0.5f);
  uint16x8_t q16[2], exact16[2];
  for (int h = 0; h < 2; ++h) {
    const uint16x8_t r16 = vmovl_u8(h == 0 ? vget_low_u8(red) : vget_high_u8(red));
    const uint16x8_t g16 = vmovl_u8(h == 0 ? vget_low_u8(green) : vget_high_u8(green));
    const uint16x8_t b16 = vmovl_u8(h == 0 ? vget_low_u8(blue) : vget_high_u8(blue));
    uint16x4_t q4[2], exact4[2];
    for (int k = 0; k < 2; ++k) {
      uint32x4_t n = vmull_n_u16(k == 0 ? vget_low_u16(r16) : vget_high_u16(r16),
                                 static_cast<uint16_t>(kLumaIntR));
      n = vmlal_n_u16(n, k == 0 ? vget_low_u16(g16) : vget_high_u16(g16),
                      static_cast<uint16_t>(kLumaIntG));
      n = vmlal_n_u16(n, k == 0 ? vget_low_u16(b16) : vget_high_u16(b16),
                      static_cast<uint16_t>(kLumaIntB));
      const uint32x4_t quotient =
          vcvtq_u32_f32(vmulq_f32(vaddq_f32(vcvtq_f32_u32(n), half), inverse));
      q4[k] = vmovn_u32(quotient);
      exact4[k] = vmovn_u32(vceqq_u32(vmulq_n_u32(quotient, kLumaScale), n));
    }
    q16[h] = vcombine_u16(q4[0], q4[1]);
    exact16[h] = vcombine_u16(exact4[0], exact4[1]);
  }
  l.luma = vcombine_u8(vmovn_u16(q16[0]), vmovn_u16(q16[1]));
  const uint8x16_t exact = vcombine_u8(vmovn_u16(exact16[0]), vmovn_u16(exact16[1]));
  if (!AnyLane(exact)) return l;
  const uint8x16_t neutral = vceqq_u8(l.spread, vdupq_n_u8(0));
  const NeutralLumaBits& bits = NeutralLumaLow();
  uint8x8x4_t table;
  for (int t = 0; t < 4; ++t) table.val[t] = vld1_u8(bits.bytes + 8 * t);
  const uint8x16_t index = vshrq_n_u8(red, 3);
  const uint8x16_t byte =
      vcombine_u8(vtbl4_u8(table, vget_low_u8(index)), vtbl4_u8(table, vget_high_u8(index)));
  const uint8x16_t bit =
      vshlq_u8(vdupq_n_u8(1), vreinterpretq_s8_u8(vandq_u8(red, vdupq_n_u8(7))));
  const uint8x16_t lowered = vtstq_u8(byte, bit);  // all ones or 0
  l.luma = vbslq_u8(vandq_u8(exact, neutral), vaddq_u8(red, lowered), l.luma);
  const uint8x16_t others = vbicq_u8(exact, neutral);
  if (AnyLane(others)) {
    uint8_t luma[16], flags[16];
    vst1q_u8(luma, l.luma);
    vst1q_u8(flags, others);
    for (int i = 0; i < 16; ++i) {
      if (flags[i] != 0) luma[i] = static_cast<uint8_t>(Luma709(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
    }
    l.luma = vld1q_u8(luma);
  }
  return l;
}

inline void LumaBytesBlock(const uint8_t* p, uint8_t* luma, uint8_t* spread) {
  const PixelLanes l = LumaLanes(vld3q_u8(p), p);
  vst1q_u8(luma, l.luma);
  vst1q_u8(spread, l.spread);
}

struct DrawLanes {
  uint8x16_t threshold;  // the white threshold, at most 255
  uint8x16_t reachable;  // all ones unless the threshold is above 255
  uint32x4_t luma_sum;   // flushed into `luma_total` before it can overflow
  uint64_t luma_total;
  int blocks;
};

inline DrawLanes MakeDrawLanes(uint32_t threshold) {
  DrawLanes d;
  d.threshold = vdupq_n_u8(static_cast<uint8_t>(std::min<uint32_t>(threshold, 255)));
  d.reachable = vdupq_n_u8(threshold <= 255 ? 0xff : 0);
  d.luma_sum = vdupq_n_u32(0);
  d.luma_total = 0;
  d.blocks = 0;
  return d;
}

inline uint64_t LumaSumOf(const DrawLanes& d) {
  return d.luma_total + vgetq_lane_u32(d.luma_sum, 0) + vgetq_lane_u32(d.luma_sum, 1) +
         vgetq_lane_u32(d.luma_sum, 2) + vgetq_lane_u32(d.luma_sum, 3);
}

// Lane k's bit as bit k (lanes all ones or 0).
inline uint32_t LaneBits(uint8x16_t lanes) {
  static const uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(lanes, vld1q_u8(kBits));
  uint8x8_t sum = vpadd_u8(vget_low_u8(bits), vget_high_u8(bits));
  sum = vpadd_u8(sum, sum);
  sum = vpadd_u8(sum, sum);
  return vget_lane_u8(sum, 0) | (static_cast<uint32_t>(vget_lane_u8(sum, 1)) << 8);
}

inline uint32_t DrawBlock(const uint8_t* p, const uint8_t* gray, uint8_t* o, DrawLanes* d) {
  const uint8x16x3_t rgb = vld3q_u8(p);
  const uint8x16_t v = vld1q_u8(gray);
  const PixelLanes l = LumaLanes(rgb, p);
  // Each lane gains at most 4 * 254 a block.
  d->luma_sum = vpadalq_u16(d->luma_sum, vpaddlq_u8(l.luma));
  if (++d->blocks == 1 << 20) {
    d->luma_total = LumaSumOf(*d);
    d->luma_sum = vdupq_n_u32(0);
    d->blocks = 0;
  }
  const uint8x8_t thirteen = vdup_n_u8(kColorSpreadPercent), hundred = vdup_n_u8(100);
  const uint16x8_t plain0 = vcgtq_u16(vmull_u8(vget_low_u8(l.luma), thirteen),
                                      vmull_u8(vget_low_u8(l.spread), hundred));
  const uint16x8_t plain1 = vcgtq_u16(vmull_u8(vget_high_u8(l.luma), thirteen),
                                      vmull_u8(vget_high_u8(l.spread), hundred));
  const uint8x16_t light = vandq_u8(vcgeq_u8(v, d->threshold), d->reachable);
  const uint8x16_t gray_path =
      vorrq_u8(vcombine_u8(vmovn_u16(plain0), vmovn_u16(plain1)), light);
  const uint8x16_t colour = vmvnq_u8(gray_path);
  uint8x16x3_t out;
  for (int c = 0; c < 3; ++c) out.val[c] = vbslq_u8(colour, rgb.val[c], v);
  vst3q_u8(o, out);
  return AnyLane(colour) ? LaneBits(colour) : 0;
}

// min(255, (c * multiplier) >> 20): c * (m >> 16) + ((c * (m & 0xffff)) >> 16)
// is exact and below 2^16.
inline uint8x16_t ScaleLanes(uint8x16_t x, uint16_t high, uint16_t low) {
  uint8x8_t half[2];
  for (int h = 0; h < 2; ++h) {
    const uint16x8_t x16 = vmovl_u8(h == 0 ? vget_low_u8(x) : vget_high_u8(x));
    const uint16x8_t fraction = vcombine_u16(vshrn_n_u32(vmull_n_u16(vget_low_u16(x16), low), 16),
                                             vshrn_n_u32(vmull_n_u16(vget_high_u16(x16), low), 16));
    half[h] = vqshrn_n_u16(vaddq_u16(vmulq_n_u16(x16, high), fraction), kScaleShift - 16);
  }
  return vcombine_u8(half[0], half[1]);
}

inline void ScaleBlock(uint8_t* o, uint32_t bits, const ChannelScaling& s) {
  static const uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t spread_bytes = vcombine_u8(vdup_n_u8(static_cast<uint8_t>(bits)),
                                              vdup_n_u8(static_cast<uint8_t>(bits >> 8)));
  const uint8x16_t colour = vtstq_u8(spread_bytes, vld1q_u8(kBits));
  const uint16_t high = static_cast<uint16_t>(s.multiplier >> 16);
  const uint16_t low = static_cast<uint16_t>(s.multiplier & 0xffff);
  uint8x16x3_t rgb = vld3q_u8(o);
  for (int c = 0; c < 3; ++c) {
    rgb.val[c] = vbslq_u8(colour, ScaleLanes(rgb.val[c], high, low), rgb.val[c]);
  }
  vst3q_u8(o, rgb);
}

}  // namespace neon
#endif  // HAS_COLOR_DRAWING_NEON

#if defined(HAS_COLOR_DRAWING_SSE41) || defined(HAS_COLOR_DRAWING_NEON)
#if defined(HAS_COLOR_DRAWING_SSE41)
namespace drawing_lanes = sse41;
#else
namespace drawing_lanes = neon;
#endif
#endif

// The sum of whole blocks of 16 bytes from the start into *sum; returns
// where it stopped.
#if defined(HAS_BYTE_SUM_SSE2)
namespace sse2 {
inline int64_t SumOfBytes(const uint8_t* p, int64_t count, uint64_t* sum) {
  int64_t i = 0;
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                          _mm_setzero_si128()));
  }
  *sum = static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
  return i;
}
}  // namespace sse2
#endif

#if defined(HAS_BYTE_SUM_NEON)
namespace neon {
inline int64_t SumOfBytes(const uint8_t* p, int64_t count, uint64_t* sum) {
  int64_t i = 0;
  uint64x2_t acc = vdupq_n_u64(0);
  for (; i + 16 <= count; i += 16) acc = vpadalq_u32(acc, vpaddlq_u16(vpaddlq_u8(vld1q_u8(p + i))));
  *sum = vgetq_lane_u64(acc, 0) + vgetq_lane_u64(acc, 1);
  return i;
}
}  // namespace neon
#endif

uint64_t SumOfBytes(const uint8_t* p, int64_t count) {
  int64_t i = 0;
  uint64_t sum = 0;
#if defined(HAS_BYTE_SUM_SSE2)
  i = sse2::SumOfBytes(p, count, &sum);
#elif defined(HAS_BYTE_SUM_NEON)
  i = neon::SumOfBytes(p, count, &sum);
#endif
  for (; i < count; ++i) sum += p[i];
  return sum;
}

// The first pass on `count` pixels, the first of them pixel `first` of the
// page; returns their luminance sum.
uint64_t DrawRun(const uint8_t* src, int64_t count, const uint8_t* gray, uint32_t threshold,
                 uint8_t* dst, int64_t first, ColourBits* colour) {
  int64_t i = 0;
  uint64_t luma_sum = 0;
#if defined(HAS_COLOR_DRAWING_SSE41) || defined(HAS_COLOR_DRAWING_NEON)
  drawing_lanes::DrawLanes lanes = drawing_lanes::MakeDrawLanes(threshold);
  for (; i + 16 <= count; i += 16) {
    colour->Set(first + i, drawing_lanes::DrawBlock(src + 3 * i, gray + i, dst + 3 * i, &lanes),
                16);
  }
  luma_sum = drawing_lanes::LumaSumOf(lanes);
#endif
  for (; i < count; ++i) {
    bool colour_path;
    luma_sum += DrawPixel(src + 3 * i, gray[i], threshold, dst + 3 * i, &colour_path);
    colour->Set(first + i, colour_path ? 1u : 0u, 1);
  }
  return luma_sum;
}

// The second pass on the pixels of words [first_word, end_word) of a page of
// `pixels` pixels: scales those whose bits are set.
void ScaleRun(uint8_t* dst, const ColourBits& colour, int64_t first_word, int64_t end_word,
              int64_t pixels, const ChannelScaling& s) {
  for (int64_t k = first_word; k < end_word; ++k) {
    uint32_t bits = colour.Word(k);
    if (bits == 0) continue;
    uint8_t* o = dst + 48 * k;
#if defined(HAS_COLOR_DRAWING_SSE41) || defined(HAS_COLOR_DRAWING_NEON)
    if (s.in_lanes && 16 * (k + 1) <= pixels) {
      drawing_lanes::ScaleBlock(o, bits, s);
      continue;
    }
#else
    static_cast<void>(pixels);
#endif
    while (bits != 0) {
      const int i = __builtin_ctz(bits);
      bits &= bits - 1;
      for (int c = 0; c < 3; ++c) o[3 * i + c] = s.table[o[3 * i + c]];
    }
  }
}

}  // namespace

uint32_t Luma709(uint8_t r, uint8_t g, uint8_t b) {
  double t = static_cast<double>(g) * kLumaWeightG;
  t = t + static_cast<double>(r) * kLumaWeightR;
  t = t + static_cast<double>(b) * kLumaWeightB;
  return static_cast<uint32_t>(t);  // t lies in [0, 255).
}

void Luma709Row(const RgbPixel* pixels, int64_t count, uint32_t* luma) {
  uint8_t luma_bytes[kChunk], spread_bytes[kChunk];
  for (int64_t i = 0; i < count; i += kChunk) {
    const int chunk = static_cast<int>(std::min<int64_t>(kChunk, count - i));
    Luma709AndSpreadBytesRow(pixels + i, chunk, luma_bytes, spread_bytes);
    for (int k = 0; k < chunk; ++k) luma[i + k] = luma_bytes[k];
  }
}

void Luma709AndSpreadBytesRow(const RgbPixel* pixels, int64_t count, uint8_t* luma,
                              uint8_t* spread) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pixels);
  int64_t i = 0;
#if defined(HAS_COLOR_DRAWING_SSE41) || defined(HAS_COLOR_DRAWING_NEON)
  for (; i + 16 <= count; i += 16) drawing_lanes::LumaBytesBlock(p + 3 * i, luma + i, spread + i);
#endif
  for (; i < count; ++i) {
    luma[i] = static_cast<uint8_t>(LumaOfPixel(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
    spread[i] = static_cast<uint8_t>(ChannelSpread<int>(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
  }
}

void ScaleChannelsRow(double ratio, RgbPixel* pixels, int64_t count) {
  std::vector<uint8_t> storage(static_cast<size_t>(2 * ((count + 15) / 16)));
  ColourBits colour(storage.data());
  for (int64_t i = 0; i < count; ++i) colour.Set(i, 1, 1);
  colour.Finish();
  ScaleRun(reinterpret_cast<uint8_t*>(pixels), colour, 0, (count + 15) / 16, count,
           MakeChannelScaling(ratio));
}

void OptimizeForColorDrawing(ImageView<RgbPixel> in, Image<RgbPixel>* out,
                             const Cancellation* cancel) {
  Image<uint8_t> bw;
  OptimizeForBw(in, &bw, cancel);
  if (CancelRequested(cancel)) return;
  CancelPoll poll(cancel);
  // Every pass below reads a pixel of `in` before it writes that pixel and no
  // other, so `out` may be the image that `in` views.
  if (out->width != in.width || out->height != in.height) out->Allocate(in.width, in.height);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;
  // Pixel i of the output, of `bw` and of the runs is pixel (i % w, i / w).
  const ImageView<RgbPixel> runs = AsRuns(in);
  // Integer sums: every term is a whole number below 256 and every partial
  // sum below 2^8 * 2^31 < 2^53, so the double sums are exact and equal to
  // these converted.
  const uint8_t* const gray = bw.data;
  const uint64_t gray_sum = SumOfBytes(gray, n);
  // The threshold needs the gray sum alone, so the first pass makes the
  // output but for the brightness ratio, which needs the luminance sum of the
  // whole page; it marks which pixels keep their colour, one bit each, and
  // the second pass scales just those.
  const double mean_gray_sum = static_cast<double>(gray_sum);
  const uint32_t threshold = WhiteThreshold(mean_gray_sum, n);
  uint8_t* const out_bytes = reinterpret_cast<uint8_t*>(out->data);
  uint64_t luma_sum = 0;
  // Two bytes for every 16 pixels fit into the page but for a single pixel.
  uint8_t one_word[2];
  ColourBits colour(n >= 2 ? bw.data : one_word);
  for (int32_t y = 0; y < runs.height; ++y) {
    const int64_t row_start = static_cast<int64_t>(y) * runs.width;
    const uint8_t* src = reinterpret_cast<const uint8_t*>(runs.Row(y));
    for (int64_t x = 0; x < runs.width; x += kCancelPollPixels) {
      const int64_t count = std::min<int64_t>(kCancelPollPixels, runs.width - x);
      if (poll.Stop(count)) return;
      luma_sum += DrawRun(src + 3 * x, count, gray + row_start + x, threshold,
                          out_bytes + 3 * (row_start + x), row_start + x, &colour);
    }
  }
  colour.Finish();
  if (!colour.any()) return;
  const PageValues page = MakePageValues(static_cast<double>(luma_sum), mean_gray_sum, n);
  const ChannelScaling scaling = MakeChannelScaling(page.ratio);
  bool identity = true;
  for (int c = 0; c < 256; ++c) identity = identity && scaling.table[c] == c;
  if (identity) return;
  const int64_t words = (n + 15) / 16;
  constexpr int64_t kPollWords = kCancelPollPixels / 16;
  for (int64_t k = 0; k < words; k += kPollWords) {
    if (poll.Stop(16 * std::min(kPollWords, words - k))) return;
    ScaleRun(out_bytes, colour, k, std::min(words, k + kPollWords), n, scaling);
  }
}

void OptimizeForColorDrawing(ImageView<RgbPixel> in, Image<RgbPixel>* out) {
  OptimizeForColorDrawing(in, out, nullptr);
}

}  // namespace rectifier
