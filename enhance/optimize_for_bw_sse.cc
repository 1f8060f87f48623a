// The black-and-white enhancement's SSE2, SSSE3 and SSE4.1 bodies.
#include <algorithm>

#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_bw_internal.h"
#include "util/simd.h"

namespace rectifier {
namespace bw {

#if defined(HAS_BW_ROWS_SSE2)
namespace sse2 {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

// Sixteen pixels at a time in bytes: with d = mean - gray (0 where the gray
// is not below its mean), 255 - d - d saturating at 0 is Normalise; with
// d = value - smoothed (0 where not above it), value + d saturating at 255 is
// the brightened value.
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline void NormaliseSixteen(const uint8_t* gray, const uint8_t* mean, uint8_t* out) {
  const __m128i d = _mm_subs_epu8(Load16(mean), Load16(gray));
  const __m128i v = _mm_subs_epu8(_mm_subs_epu8(_mm_set1_epi8(-1), d), d);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

inline void FinishSixteen(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray,
                          uint8_t* out) {
  const __m128i v = Load16(value);
  const __m128i g = Load16(gray);
  const __m128i d = _mm_subs_epu8(v, Load16(smooth));
  const __m128i threshold = _mm_set1_epi8(kBrighteningThreshold);
  const __m128i brighten = _mm_cmpeq_epi8(_mm_max_epu8(d, threshold), d);
  const __m128i brightened = _mm_adds_epu8(v, _mm_and_si128(brighten, d));
  const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(g, _mm_set1_epi8(kDarkLimit)), g);
  const __m128i result = _mm_or_si128(_mm_and_si128(dark, g), _mm_andnot_si128(dark, brightened));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
}

}  // namespace

int64_t NormaliseBlocks(const uint8_t* gray, const uint8_t* mean, int64_t count, uint8_t* out) {
  int64_t x = 0;
  for (; x + 16 <= count; x += 16) NormaliseSixteen(gray + x, mean + x, out + x);
  return x;
}

int64_t FinishBlocks(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray,
                     int64_t count, uint8_t* out) {
  int64_t x = 0;
  for (; x + 16 <= count; x += 16) {
    FinishSixteen(value + x, smooth + x, gray + x, out + x);
  }
  return x;
}

int64_t MinOfFiveBlocks(const uint8_t* in, int64_t count, uint8_t* out) {
  int64_t x = 2;
  for (; x + 15 <= count - 3; x += 16) {
    const __m128i a = _mm_min_epu8(Load16(in + x - 2), Load16(in + x - 1));
    const __m128i b = _mm_min_epu8(Load16(in + x + 1), Load16(in + x + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_min_epu8(_mm_min_epu8(a, b), Load16(in + x)));
  }
  return x;
}

namespace {

// The lows of five rows l0 ... l4 at x (repeated where fewer exist).
inline bool FinishUnsmoothedSixteen(const uint8_t* value, const uint8_t* l0, const uint8_t* l1,
                                    const uint8_t* l2, const uint8_t* l3, const uint8_t* l4,
                                    const uint8_t* gray, uint8_t* out) {
  const __m128i low = _mm_min_epu8(_mm_min_epu8(_mm_min_epu8(Load16(l0), Load16(l1)),
                                                _mm_min_epu8(Load16(l2), Load16(l3))),
                                   Load16(l4));
  const __m128i v = Load16(value);
  const __m128i g = Load16(gray);
  // The value is never below its low: the difference is exact.
  const __m128i rise = _mm_subs_epu8(v, low);
  const __m128i threshold = _mm_set1_epi8(kBrighteningThreshold);
  const __m128i reaches = _mm_cmpeq_epi8(_mm_max_epu8(rise, threshold), rise);
  const __m128i white = _mm_cmpeq_epi8(v, _mm_set1_epi8(-1));
  const __m128i dark = _mm_cmpeq_epi8(_mm_min_epu8(g, _mm_set1_epi8(kDarkLimit)), g);
  const __m128i needs = _mm_andnot_si128(_mm_or_si128(white, dark), reaches);
  // Stored either way, without a branch: a block that needs the smoothing
  // is written again.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_or_si128(_mm_and_si128(dark, g), _mm_andnot_si128(dark, v)));
  return _mm_movemask_epi8(needs) != 0;
}

}  // namespace

int64_t FinishUnsmoothedBlocks(const uint8_t* value, const uint8_t* const* lows, int row_count,
                               const uint8_t* gray, int64_t count, uint8_t* out,
                               int32_t* needing, int64_t* needing_count) {
  const uint8_t* l[5];
  for (int k = 0; k < 5; ++k) l[k] = lows[std::min(k, row_count - 1)];
  int64_t x = 0;
  int64_t n = 0;
  for (; x + 16 <= count; x += 16) {
    // Written always, kept where the block needs the smoothing.
    needing[n] = static_cast<int32_t>(x / 16);
    n += FinishUnsmoothedSixteen(value + x, l[0] + x, l[1] + x, l[2] + x, l[3] + x, l[4] + x,
                                 gray + x, out + x)
             ? 1
             : 0;
  }
  *needing_count = n;
  return x;
}

}  // namespace sse2
#endif  // HAS_BW_ROWS_SSE2

#if defined(HAS_GRAY_ROW_SSSE3)
namespace ssse3 {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

// Sixteen pixels at a time by hand where the target has vectors: the
// vectoriser does not split interleaved bytes into channels. Every lane does
// RgbToGray's arithmetic in its order, with products and sums rounded to
// single precision one by one (never fused), and truncates.
constexpr int kGrayBlock = 16;

// Four pixels in bytes 0 ... 11 of `q`: each channel's bytes are spread to
// 32-bit lanes by one byte shuffle, then weighted and summed.
inline __m128i GrayOfFour(__m128i q) {
  const __m128i red = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m128i green = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m128i blue = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m128 r = _mm_cvtepi32_ps(_mm_shuffle_epi8(q, red));
  const __m128 g = _mm_cvtepi32_ps(_mm_shuffle_epi8(q, green));
  const __m128 b = _mm_cvtepi32_ps(_mm_shuffle_epi8(q, blue));
  __m128 t = _mm_mul_ps(g, _mm_set1_ps(kGrayWeightG));
  t = _mm_add_ps(t, _mm_mul_ps(r, _mm_set1_ps(kGrayWeightR)));
  t = _mm_add_ps(t, _mm_mul_ps(b, _mm_set1_ps(kGrayWeightB)));
  return _mm_cvttps_epi32(t);
}

inline void GrayBlock(const uint8_t* p, uint8_t* out) {
  const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  // Pixels 4k ... 4k + 3 start at byte 12k.
  const __m128i g0 = GrayOfFour(v0);
  const __m128i g1 = GrayOfFour(_mm_alignr_epi8(v1, v0, 12));
  const __m128i g2 = GrayOfFour(_mm_alignr_epi8(v2, v1, 8));
  const __m128i g3 = GrayOfFour(_mm_srli_si128(v2, 4));
  // Values lie in [0, 255]: the saturating packs keep them.
  const __m128i gray = _mm_packus_epi16(_mm_packs_epi32(g0, g1), _mm_packs_epi32(g2, g3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), gray);
}

}  // namespace

int64_t GrayBlocks(const uint8_t* p, int64_t count, uint8_t* out) {
  int64_t i = 0;
  for (; i + kGrayBlock <= count; i += kGrayBlock) GrayBlock(p + 3 * i, out + i);
  return i;
}

}  // namespace ssse3
#endif  // HAS_GRAY_ROW_SSSE3

#if defined(HAS_BOX_MEANS_SSE41)
namespace sse41 {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

// The box means' vector bodies. RunningSums takes the running sums of whole
// groups of eight column sums from the start and returns where it stopped.
// A Quotients holds what the quotients of the running sums' differences
// need: BorderFour divides by each column's own divisor, InnerFour and
// InnerFourFloat by the inner columns' common one, and StoreEight stores
// eight means. The estimate may come from any inverse close to the divisor's:
// the correction makes every quotient exact.
// Running sums of eight column sums onto `carry`, which becomes the last.
// Only the one addition of the group's total waits on the previous group.
inline void RunningEight(const uint16_t* columns, __m128i* carry, uint32_t* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns));
  __m128i lo = _mm_cvtepu16_epi32(v);
  __m128i hi = _mm_cvtepu16_epi32(_mm_srli_si128(v, 8));
  lo = _mm_add_epi32(lo, _mm_slli_si128(lo, 4));
  hi = _mm_add_epi32(hi, _mm_slli_si128(hi, 4));
  lo = _mm_add_epi32(lo, _mm_slli_si128(lo, 8));
  hi = _mm_add_epi32(hi, _mm_slli_si128(hi, 8));
  hi = _mm_add_epi32(hi, _mm_shuffle_epi32(lo, _MM_SHUFFLE(3, 3, 3, 3)));
  const __m128i total = _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 3, 3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi32(lo, *carry));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_add_epi32(hi, *carry));
  *carry = _mm_add_epi32(*carry, total);
}

// Four means: window sums s over divisors d, from the estimate
// trunc(s * inverse), which is within one of the quotient, corrected by the
// sign of the remainder.
inline __m128i QuotientFour(__m128i s, __m128i d, __m128 inverse) {
  __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), inverse));
  const __m128i rem = _mm_sub_epi32(s, _mm_mullo_epi32(q, d));
  q = _mm_add_epi32(q, _mm_cmplt_epi32(rem, _mm_setzero_si128()));
  return _mm_sub_epi32(q, _mm_cmpgt_epi32(rem, _mm_sub_epi32(d, _mm_set1_epi32(1))));
}

class Quotients {
 public:
  Quotients(const uint32_t* run, const int32_t* len, const float* inverse_lengths, int64_t r,
            uint32_t rows, uint32_t inner_divisor)
      : run_(run),
        len_(len),
        inverse_lengths_(inverse_lengths),
        r_(r),
        inverse_rows_(_mm_set1_ps(1.0f / static_cast<float>(rows))),
        rows_(_mm_set1_epi32(static_cast<int32_t>(rows))),
        inner_inverse_(_mm_set1_ps(1.0f / static_cast<float>(inner_divisor))),
        inner_divisor_(inner_divisor) {
    // The inner quotients as (s * m) >> k, two lanes per 64-bit product: with
    // s = q d + p (p < d) and m d = 2^k + e (e < d), s m / 2^k = q + (p +
    // s e / 2^k) / d, and s e < 255 d (d - 1) < 2^k keeps the bracket below d.
    // k is the least such, so m < 2 * 255 * d < 2^32 fits a lane.
    int shift = 0;
    const uint64_t d64 = inner_divisor;
    while ((uint64_t{1} << shift) <= 255 * d64 * (d64 - 1)) ++shift;
    magic_ = _mm_set1_epi32(
        static_cast<int32_t>(static_cast<uint32_t>(((uint64_t{1} << shift) + d64 - 1) / d64)));
    shift_count_ = _mm_cvtsi32_si128(shift);
  }

  uint32_t inner_divisor() const { return inner_divisor_; }

  __m128i BorderFour(int64_t i) const {
    const __m128i d =
        _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(len_ + i)), rows_);
    const __m128 inverse = _mm_mul_ps(_mm_loadu_ps(inverse_lengths_ + i), inverse_rows_);
    return QuotientFour(Sums(i), d, inverse);
  }

  __m128i InnerFour(int64_t i) const {
    const __m128i s = Sums(i);
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(s, magic_), shift_count_);
    const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(s, 32), magic_), shift_count_);
    return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
  }

  __m128i InnerFourFloat(int64_t i) const {
    const __m128 v = _mm_add_ps(_mm_cvtepi32_ps(Sums(i)), _mm_set1_ps(0.5f));
    return _mm_cvttps_epi32(_mm_mul_ps(v, inner_inverse_));
  }

  static void StoreEight(uint8_t* mean, __m128i lo, __m128i hi) {
    const __m128i q = _mm_packs_epi32(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mean), _mm_packus_epi16(q, q));
  }

 private:
  __m128i Sums(int64_t i) const {
    return _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run_ + i + r_)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(run_ + i - r_ - 1)));
  }

  const uint32_t* run_;
  const int32_t* len_;
  const float* inverse_lengths_;
  int64_t r_;
  __m128 inverse_rows_;
  __m128i rows_;
  __m128 inner_inverse_;
  __m128i magic_;
  __m128i shift_count_;
  uint32_t inner_divisor_;
};

}  // namespace

int64_t RunningSums(const uint16_t* col, int64_t w, uint32_t* run) {
  __m128i carry = _mm_setzero_si128();
  int64_t x = 0;
  for (; x + 8 <= w; x += 8) RunningEight(col + x, &carry, run + x);
  return x;
}

void Means(const uint32_t* run, const int32_t* len, const float* inverse_lengths, int64_t r,
           int64_t w, uint32_t rows, uint8_t* mean) {
  const uint32_t inner_divisor = static_cast<uint32_t>(2 * r + 1) * rows;
  VectorMeans(Quotients(run, len, inverse_lengths, r, rows, inner_divisor), run, len, r, w, rows,
              mean);
}

}  // namespace sse41
#endif  // HAS_BOX_MEANS_SSE41

}  // namespace bw
}  // namespace rectifier
