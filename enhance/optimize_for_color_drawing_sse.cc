// The colour drawing's SSE2 and SSE4.1 bodies, sixteen pixels a block.
#include "enhance/optimize_for_color_drawing.h"
#include "enhance/optimize_for_color_drawing_internal.h"
#include "util/simd.h"

// The loops over a block's vectors are unrolled by pragma: -O2 leaves them
// rolled, with the vectors kept in memory.

namespace rectifier {
namespace color_drawing {

#if defined(HAS_BYTE_SUM_SSE2)
namespace sse2 {

int64_t SumOfBytes(const uint8_t* p, int64_t count, uint64_t* sum) {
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
#endif  // HAS_BYTE_SUM_SSE2

#if defined(HAS_COLOR_DRAWING_SSE41)
namespace sse41 {
namespace {

using namespace color_drawing_steps;  // NOLINT(build/namespaces): the steps and their constants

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
#pragma GCC unroll 4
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

// Inlined by force: -O2 calls it, and the call costs its callers a twentieth.
__attribute__((always_inline)) inline PixelLanes LumaLanes(__m128i a, __m128i b, __m128i d,
                                                           const uint8_t* p) {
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
#pragma GCC unroll 4
  for (int h = 0; h < 2; ++h) {
    const __m128i r16 = h == 0 ? _mm_unpacklo_epi8(red, zero) : _mm_unpackhi_epi8(red, zero);
    const __m128i g16 = h == 0 ? _mm_unpacklo_epi8(green, zero) : _mm_unpackhi_epi8(green, zero);
    const __m128i b16 = h == 0 ? _mm_unpacklo_epi8(blue, zero) : _mm_unpackhi_epi8(blue, zero);
#pragma GCC unroll 4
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
#pragma GCC unroll 4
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
#pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) out[k] = _mm_blendv_epi8(out[k], in[k], mask[k]);
  }
#pragma GCC unroll 4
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

}  // namespace

int64_t LumaBytes(const uint8_t* p, int64_t count, uint8_t* luma, uint8_t* spread) {
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) LumaBytesBlock(p + 3 * i, luma + i, spread + i);
  return i;
}

int64_t Draw(const uint8_t* src, int64_t count, const uint8_t* gray, uint32_t threshold,
             uint8_t* dst, int64_t first, ColourBits* colour, uint64_t* luma_sum) {
  DrawLanes lanes = MakeDrawLanes(threshold);
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    colour->Set(first + i, DrawBlock(src + 3 * i, gray + i, dst + 3 * i, &lanes), 16);
  }
  *luma_sum += LumaSumOf(lanes);
  return i;
}

namespace {

constexpr int64_t kScaleAhead = 16;

// The scaling's lanes and the masks that ScaleSixteen needs, made once.
struct ScaleLanesOf {
  explicit ScaleLanesOf(const ChannelScaling& s)
      : high(_mm_set1_epi16(static_cast<int16_t>(s.multiplier >> 16))),
        low(_mm_set1_epi16(static_cast<int16_t>(s.multiplier & 0xffff))),
        bit(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)),
        spread(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1)),
        triple{Mask(kSplitMasks.triple[0]), Mask(kSplitMasks.triple[1]),
               Mask(kSplitMasks.triple[2])} {}
  __m128i high, low, bit, spread;
  __m128i triple[3];
};

// Scales in place the pixels among sixteen whose bits are set; `bits` is
// not 0. A block of nothing but colour needs no blend.
inline void ScaleSixteen(uint8_t* o, uint32_t bits, const ScaleLanesOf& l) {
  __m128i* q = reinterpret_cast<__m128i*>(o);
  const __m128i x0 = _mm_loadu_si128(q), x1 = _mm_loadu_si128(q + 1);
  const __m128i x2 = _mm_loadu_si128(q + 2);
  const __m128i y0 = ScaleLanes(x0, l.high, l.low), y1 = ScaleLanes(x1, l.high, l.low);
  const __m128i y2 = ScaleLanes(x2, l.high, l.low);
  if (bits == 0xffff) {
    _mm_storeu_si128(q, y0);
    _mm_storeu_si128(q + 1, y1);
    _mm_storeu_si128(q + 2, y2);
    return;
  }
  // Bit k of `bits` as lane k: the low byte for lanes 0 to 7, the high for
  // the rest, each lane testing its own bit.
  const __m128i colour = _mm_cmpeq_epi8(
      _mm_and_si128(_mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), l.spread), l.bit),
      l.bit);
  _mm_storeu_si128(q, _mm_blendv_epi8(x0, y0, _mm_shuffle_epi8(colour, l.triple[0])));
  _mm_storeu_si128(q + 1, _mm_blendv_epi8(x1, y1, _mm_shuffle_epi8(colour, l.triple[1])));
  _mm_storeu_si128(q + 2, _mm_blendv_epi8(x2, y2, _mm_shuffle_epi8(colour, l.triple[2])));
}

}  // namespace

void ScaleBlocks(uint8_t* dst, const ColourBits& colour, int64_t first_word, int64_t end_word,
                 const ChannelScaling& s) {
  const ScaleLanesOf lanes(s);
  for (int64_t k = first_word; k < end_word; ++k) {
    // The page comes back from memory, in blocks the hardware may not
    // foresee when colour is sparse: the blocks a few ahead are fetched.
    if (k + kScaleAhead < end_word) __builtin_prefetch(dst + 48 * (k + kScaleAhead), 1);
    const uint32_t bits = colour.Word(k);
    if (bits != 0) ScaleSixteen(dst + 48 * k, bits, lanes);
  }
}

}  // namespace sse41
#endif  // HAS_COLOR_DRAWING_SSE41

}  // namespace color_drawing
}  // namespace rectifier
