#include "image/filters.h"

#include <algorithm>
#include <vector>

#include "image/filters_internal.h"
#include "util/float_to_int.h"
#include "util/simd.h"

namespace rectifier {
namespace {

using namespace gaussian5;  // NOLINT(build/namespaces): the taps and their border sums

// The general formulas of both passes by hand where the target has vectors,
// every lane summing the same terms in the same order as Tap5Interior. In the
// horizontal pass the pairs of source bytes are added as integers, which is
// exact and what the float sum of two bytes gives. Each pass's body returns
// the first output it left to the portable loop.

#if defined(HAS_GAUSSIAN5_SSE2)
namespace sse2 {

// Four outputs from the integer sums of their pairs (m1 + p1, m2 + p2) and
// their centre bytes, in 32-bit lanes.
inline __m128 HorizontalFour(__m128i inner, __m128i centre, __m128i outer) {
  const __m128 a = _mm_mul_ps(_mm_cvtepi32_ps(inner), _mm_set1_ps(kTapInner));
  const __m128 c = _mm_mul_ps(_mm_cvtepi32_ps(centre), _mm_set1_ps(kTapCentre));
  const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(outer), _mm_set1_ps(kTapOuter));
  return _mm_add_ps(_mm_add_ps(a, c), b);
}

// Outputs x ... x + 7 of the horizontal pass, 2 <= x, x + 7 <= w - 3.
inline void HorizontalEight(const uint8_t* p, float* out) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [p, zero](int k) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k)), zero);
  };
  const __m128i m2 = load(-2), m1 = load(-1), c = load(0), p1 = load(1), p2 = load(2);
  const __m128i inner = _mm_add_epi16(m1, p1);
  const __m128i outer = _mm_add_epi16(m2, p2);
  _mm_storeu_ps(out, HorizontalFour(_mm_unpacklo_epi16(inner, zero), _mm_unpacklo_epi16(c, zero),
                                    _mm_unpacklo_epi16(outer, zero)));
  _mm_storeu_ps(out + 4, HorizontalFour(_mm_unpackhi_epi16(inner, zero),
                                        _mm_unpackhi_epi16(c, zero),
                                        _mm_unpackhi_epi16(outer, zero)));
}

// Outputs x ... x + 15, 2 <= x, x + 15 <= w - 3: one load per offset.
inline void HorizontalSixteen(const uint8_t* p, float* out) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
  const __m128i m2 = load(-2), m1 = load(-1), c = load(0), p1 = load(1), p2 = load(2);
  for (int half = 0; half < 2; ++half) {
    auto widen = [half, zero](__m128i v) {
      return half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
    };
    const __m128i inner = _mm_add_epi16(widen(m1), widen(p1));
    const __m128i outer = _mm_add_epi16(widen(m2), widen(p2));
    const __m128i centre = widen(c);
    float* o = out + 8 * half;
    _mm_storeu_ps(o, HorizontalFour(_mm_unpacklo_epi16(inner, zero),
                                    _mm_unpacklo_epi16(centre, zero),
                                    _mm_unpacklo_epi16(outer, zero)));
    _mm_storeu_ps(o + 4, HorizontalFour(_mm_unpackhi_epi16(inner, zero),
                                        _mm_unpackhi_epi16(centre, zero),
                                        _mm_unpackhi_epi16(outer, zero)));
  }
}

// Outputs x ... of the horizontal pass up to x + 7 <= last.
inline int Horizontal(const uint8_t* in, int x, int last, float* out) {
  for (; x + 15 <= last; x += 16) HorizontalSixteen(in + x, out + x);
  for (; x + 7 <= last; x += 8) HorizontalEight(in + x, out + x);
  return x;
}

inline __m128i VerticalFour(const float* const* r, int x) {
  const __m128 inner = _mm_add_ps(_mm_loadu_ps(r[1] + x), _mm_loadu_ps(r[3] + x));
  const __m128 outer = _mm_add_ps(_mm_loadu_ps(r[0] + x), _mm_loadu_ps(r[4] + x));
  const __m128 v =
      _mm_add_ps(_mm_add_ps(_mm_mul_ps(inner, _mm_set1_ps(kTapInner)),
                            _mm_mul_ps(_mm_loadu_ps(r[2] + x), _mm_set1_ps(kTapCentre))),
                 _mm_mul_ps(outer, _mm_set1_ps(kTapOuter)));
  return _mm_cvttps_epi32(_mm_add_ps(v, _mm_set1_ps(0.5f)));
}

// Outputs x ... x + 15 of the vertical pass of a row at least two rows from
// both ends. The values lie in 0 ... 255, which the saturating packs keep.
inline void VerticalSixteen(const float* const* r, int x, uint8_t* out) {
  const __m128i lo = _mm_packs_epi32(VerticalFour(r, x), VerticalFour(r, x + 4));
  const __m128i hi = _mm_packs_epi32(VerticalFour(r, x + 8), VerticalFour(r, x + 12));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
}

inline int Vertical(const float* const* r, int x, int end, uint8_t* out) {
  for (; x + 16 <= end; x += 16) VerticalSixteen(r, x, out);
  return x;
}

}  // namespace sse2
#endif  // HAS_GAUSSIAN5_SSE2

#if defined(HAS_GAUSSIAN5_NEON)
namespace neon {

inline float32x4_t HorizontalFour(uint16x4_t inner, uint16x4_t centre, uint16x4_t outer) {
  const float32x4_t a = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(inner)), kTapInner);
  const float32x4_t c = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(centre)), kTapCentre);
  const float32x4_t b = vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(outer)), kTapOuter);
  return vaddq_f32(vaddq_f32(a, c), b);
}

inline void HorizontalEight(const uint8_t* p, float* out) {
  const uint16x8_t inner = vaddl_u8(vld1_u8(p - 1), vld1_u8(p + 1));
  const uint16x8_t outer = vaddl_u8(vld1_u8(p - 2), vld1_u8(p + 2));
  const uint16x8_t c = vmovl_u8(vld1_u8(p));
  vst1q_f32(out, HorizontalFour(vget_low_u16(inner), vget_low_u16(c), vget_low_u16(outer)));
  vst1q_f32(out + 4,
            HorizontalFour(vget_high_u16(inner), vget_high_u16(c), vget_high_u16(outer)));
}

inline int Horizontal(const uint8_t* in, int x, int last, float* out) {
  for (; x + 7 <= last; x += 8) HorizontalEight(in + x, out + x);
  return x;
}

inline uint16x4_t VerticalFour(const float* const* r, int x) {
  const float32x4_t inner = vaddq_f32(vld1q_f32(r[1] + x), vld1q_f32(r[3] + x));
  const float32x4_t outer = vaddq_f32(vld1q_f32(r[0] + x), vld1q_f32(r[4] + x));
  const float32x4_t v = vaddq_f32(
      vaddq_f32(vmulq_n_f32(inner, kTapInner), vmulq_n_f32(vld1q_f32(r[2] + x), kTapCentre)),
      vmulq_n_f32(outer, kTapOuter));
  return vmovn_u32(vcvtq_u32_f32(vaddq_f32(v, vdupq_n_f32(0.5f))));
}

inline void VerticalSixteen(const float* const* r, int x, uint8_t* out) {
  const uint8x8_t lo = vmovn_u16(vcombine_u16(VerticalFour(r, x), VerticalFour(r, x + 4)));
  const uint8x8_t hi = vmovn_u16(vcombine_u16(VerticalFour(r, x + 8), VerticalFour(r, x + 12)));
  vst1q_u8(out + x, vcombine_u8(lo, hi));
}

inline int Vertical(const float* const* r, int x, int end, uint8_t* out) {
  for (; x + 16 <= end; x += 16) VerticalSixteen(r, x, out);
  return x;
}

}  // namespace neon
#endif  // HAS_GAUSSIAN5_NEON

}  // namespace

void GaussianSmooth5HorizontalSpan(const uint8_t* in, int w, int from, int to, float* out) {
  if (w < kMinSmoothedLength) {
    for (int x = from; x < to; ++x) out[x] = static_cast<float>(in[x]);
    return;
  }
  auto at = [in](int i) { return static_cast<float>(in[i]); };
  int x = from;
  for (; x < std::min(to, 2); ++x) out[x] = Tap5(x, w, at);
  // The general formula up to column `last`, the mirrored ones after it.
  const int last = std::min(to, w - 2) - 1;
#if defined(HAS_GAUSSIAN5_SSE2)
  x = sse2::Horizontal(in, x, last, out);
#elif defined(HAS_GAUSSIAN5_NEON)
  x = neon::Horizontal(in, x, last, out);
#endif
  for (; x <= last; ++x) {
    out[x] = Tap5Interior(at(x - 2), at(x - 1), at(x), at(x + 1), at(x + 2));
  }
  for (; x < to; ++x) out[x] = Tap5(x, w, at);
}

void GaussianSmooth5Horizontal(const uint8_t* in, int w, float* out) {
  GaussianSmooth5HorizontalSpan(in, w, 0, w, out);
}

void GaussianSmooth5VerticalSpan(const float* const* r, int y, int h, int from, int to,
                                 uint8_t* out) {
  if (h < kMinSmoothedLength) {
    const float* row = r[2];
    for (int x = from; x < to; ++x) out[x] = RoundSmoothed(row[x]);
    return;
  }
  if (y >= 2 && y <= h - 3) {
    int x = from;
#if defined(HAS_GAUSSIAN5_SSE2)
    x = sse2::Vertical(r, x, to, out);
#elif defined(HAS_GAUSSIAN5_NEON)
    x = neon::Vertical(r, x, to, out);
#endif
    const float* __restrict r0 = r[0];
    const float* __restrict r1 = r[1];
    const float* __restrict r2 = r[2];
    const float* __restrict r3 = r[3];
    const float* __restrict r4 = r[4];
    for (; x < to; ++x) {
      out[x] = RoundSmoothed(Tap5Interior(r0[x], r1[x], r2[x], r3[x], r4[x]));
    }
    return;
  }
  // The four border rows, where the mirrored formulas apply.
  for (int x = from; x < to; ++x) {
    auto at = [r, y, x](int row) { return r[row - y + 2][x]; };
    out[x] = RoundSmoothed(Tap5(y, h, at));
  }
}

void GaussianSmooth5Vertical(const float* const* r, int y, int h, int w, uint8_t* out) {
  GaussianSmooth5VerticalSpan(r, y, h, 0, w, out);
}

// Five rows of the horizontal pass in a ring instead of the whole image: a
// 12-megapixel page needs 80 KB of floats, not 48 MB. Output row y is written
// once rows up to y + 2 have been read, and later output rows read no source
// row at or above y, so dst may still be src.
// An axis shorter than kMinSmoothedLength is copied unsmoothed.
void GaussianSmooth5(ImageView<uint8_t> src, MutableImageView<uint8_t> dst) {
  const int w = src.width, h = src.height;
  if (dst.width != w || dst.height != h || w == 0 || h == 0) return;
  constexpr int kRing = 5;
  std::vector<float> ring(static_cast<size_t>(kRing) * w);
  auto ring_row = [&](int y) { return ring.data() + static_cast<size_t>(y % kRing) * w; };
  int next = 0;  // the next source row to pass horizontally
  for (int y = 0; y < h; ++y) {
    for (; next <= y + 2 && next < h; ++next) GaussianSmooth5Horizontal(src.Row(next), w, ring_row(next));
    const float* rows[kRing];
    for (int k = 0; k < kRing; ++k) {
      const int row = y - 2 + k;
      rows[k] = row >= 0 && row < h ? ring_row(row) : nullptr;
    }
    GaussianSmooth5Vertical(rows, y, h, w, dst.Row(y));
  }
}

void GaussianSmooth5(ImageView<uint8_t> src, Image<uint8_t>* dst) {
  EnsureSameSize(src, dst);
  GaussianSmooth5(src, dst->MutableView());
}

namespace {

// Source columns of ResizeNearestGray's destination, in groups of 8: a
// group whose columns lie within 16 bytes of its first (and whose 16 bytes
// lie within the row) is one shuffle of those bytes.
constexpr int kGroup = 8;
struct ResizeColumns {
  std::vector<int> col;
  std::vector<int> group_start;       // the group's first source column
  std::vector<uint8_t> group_offset;  // kGroup offsets from it per group
  int shuffled_groups = 0;            // the leading groups that shuffle
};

ResizeColumns ColumnsOf(int sw, int dw) {
  ResizeColumns c;
  c.col.resize(dw);
  const float step_x = static_cast<float>(sw) / static_cast<float>(dw);
  for (int x = 0; x < dw; ++x) {
    c.col[x] = NearestSource(step_x, x, sw);
  }
  const int groups = dw / kGroup;
  c.group_start.resize(groups);
  c.group_offset.resize(static_cast<size_t>(groups) * kGroup);
  for (int g = 0; g < groups; ++g) {
    const int first = c.col[g * kGroup], last = c.col[g * kGroup + kGroup - 1];
    // Columns grow with x, so the leading groups are the ones that fit.
    if (last - first >= 16 || first + 16 > sw) break;
    c.group_start[g] = first;
    for (int k = 0; k < kGroup; ++k) {
      c.group_offset[g * kGroup + k] = static_cast<uint8_t>(c.col[g * kGroup + k] - first);
    }
    c.shuffled_groups = g + 1;
  }
  return c;
}

// The leading groups that shuffle, each one byte shuffle of 16 source bytes;
// returns the first destination column left to the portable loop.
#if defined(HAS_RESIZE_GRAY_SSSE3)
namespace ssse3 {
inline int ShuffledGroups(const uint8_t* in, const ResizeColumns& c, uint8_t* out) {
  int x = 0;
  for (int g = 0; g < c.shuffled_groups; ++g, x += kGroup) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c.group_start[g]));
    const __m128i offsets =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&c.group_offset[g * kGroup]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_shuffle_epi8(bytes, offsets));
  }
  return x;
}
}  // namespace ssse3
#endif

#if defined(HAS_RESIZE_GRAY_NEON)
namespace neon {
inline int ShuffledGroups(const uint8_t* in, const ResizeColumns& c, uint8_t* out) {
  int x = 0;
  for (int g = 0; g < c.shuffled_groups; ++g, x += kGroup) {
    const uint8x16_t bytes = vld1q_u8(in + c.group_start[g]);
    const uint8x8_t offsets = vld1_u8(&c.group_offset[g * kGroup]);
    const uint8x8x2_t halves = {{vget_low_u8(bytes), vget_high_u8(bytes)}};
    vst1_u8(out + x, vtbl2_u8(halves, offsets));
  }
  return x;
}
}  // namespace neon
#endif

}  // namespace

void ResizeNearestGray(ImageView<uint8_t> src, float sx, float sy, Image<uint8_t>* dst) {
  int dw, dh;
  if (!ResizedSize(src.width, src.height, sx, sy, &dw, &dh)) {
    dst->Allocate(0, 0);
    return;
  }
  dst->Allocate(dw, dh);
  const ResizeColumns c = ColumnsOf(src.width, dw);
  const float step_y = static_cast<float>(src.height) / static_cast<float>(dh);
  // A camera frame is rarely in the cache, and rows that are skipped break
  // the processor's own prefetch: the source row a few rows ahead is asked
  // for while this one is copied.
  constexpr int kAhead = 8;
  const auto prefetch_row = [&](int y) {
    constexpr int kLineBytes = 64;
    if (y >= dh) return;
    const uint8_t* p = src.Row(NearestSource(step_y, y, src.height));
    for (int b = 0; b < src.width; b += kLineBytes) __builtin_prefetch(p + b);
    __builtin_prefetch(p + src.width - 1);
  };
  for (int y = 0; y < dh; ++y) {
    prefetch_row(y + kAhead);
    const int row = NearestSource(step_y, y, src.height);
    const uint8_t* in = src.Row(row);
    uint8_t* out = dst->Row(y);
    int x = 0;
#if defined(HAS_RESIZE_GRAY_SSSE3)
    x = ssse3::ShuffledGroups(in, c, out);
#elif defined(HAS_RESIZE_GRAY_NEON)
    x = neon::ShuffledGroups(in, c, out);
#endif
    for (; x < dw; ++x) out[x] = in[c.col[x]];
  }
}

}  // namespace rectifier
