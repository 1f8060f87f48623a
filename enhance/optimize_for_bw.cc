#include "enhance/optimize_for_bw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "enhance/optimize_for_bw_internal.h"
#include "image/filters.h"
#include "util/simd.h"

namespace rectifier {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

constexpr float kGrayWeightR = 0.299f;
constexpr float kGrayWeightG = 0.587f;
constexpr float kGrayWeightB = 0.114f;

// floor(s / d) as (s * m) >> kShift with m = ceil(2^kShift / d), for every
// s <= 255 d (a sum of d bytes) and d < 2^kMaxDivisorBits. Proof: write
// s = q d + p with 0 <= p < d and m d = 2^kShift + e with 0 <= e < d. Then
// s m / 2^kShift = q + (p + s e / 2^kShift) / d, and s e < 255 d^2 < 2^kShift,
// so the bracket lies below p + 1 <= d: the floor is q. The product is below
// 255 d (2^kShift / d + 1) < 2^57, inside 64 bits. Larger divisors divide.
constexpr int kShift = 48;
constexpr int kMaxDivisorBits = 20;

struct ByteMeanDivider {
  uint64_t divisor;
  uint64_t multiplier;  // 0: divide

  explicit ByteMeanDivider(uint64_t d)
      : divisor(d),
        multiplier(d < (uint64_t{1} << kMaxDivisorBits)
                       ? ((uint64_t{1} << kShift) + d - 1) / d
                       : 0) {}
};

// The running box sums of LocalMean. For each row y, in order, calls
// row_done(y, original, mean) with the row's values before any change and
// its w means; row_done may overwrite image row y, which is read no more.
// False when `poll` (if given) stopped it before the last row.
template <typename RowDone>
bool ForEachMeanRow(ImageView<uint8_t> image, int radius, RowDone row_done,
                    CancelPoll* poll = nullptr) {
  const int64_t w = image.width;
  const int64_t h = image.height;
  if (w == 0 || h == 0) return true;
  const int64_t r = std::max(radius, 0);
  local_mean::ColumnSums columns(image, r);
  std::vector<uint8_t> mean(static_cast<size_t>(w));
  const uint64_t* col = columns.sums();
  // Columns whose window reaches neither border: x in [r, w - 1 - r].
  const int64_t inner_begin = std::min(r, w);
  const int64_t inner_end = std::max(inner_begin, w - r);

  for (int64_t y = 0; y < h; ++y) {
    if (poll != nullptr && poll->Stop(w)) return false;
    const uint8_t* original = columns.Keep(y);
    const uint64_t rows = columns.Rows(y);
    local_mean::RowSum row_sum(col, r, w);
    int64_t x = 0;
    for (; x < inner_begin; ++x) {
      mean[x] = row_sum.Mean(x, rows);
      row_sum.Slide(x);
    }
    // Here the window is 2r + 1 columns wide; the last inner column has no
    // column entering on its right.
    const ByteMeanDivider divide(static_cast<uint64_t>(2 * r + 1) * rows);
    uint64_t sum = row_sum.sum;
    auto inner = [&](auto mean_of) {
      for (; x + 1 < inner_end; ++x) {
        mean[x] = mean_of(sum);
        sum += col[x + r + 1];
        sum -= col[x - r];
      }
    };
    // One loop per way of dividing, so that the choice is not made per pixel.
    if (divide.multiplier != 0) {
      inner([m = divide.multiplier](uint64_t s) { return static_cast<uint8_t>((s * m) >> kShift); });
    } else {
      inner([d = divide.divisor](uint64_t s) { return static_cast<uint8_t>(s / d); });
    }
    row_sum.sum = sum;
    for (; x < w; ++x) {
      mean[x] = row_sum.Mean(x, rows);
      row_sum.Slide(x);
    }

    row_done(y, original, static_cast<const uint8_t*>(mean.data()));
    columns.Slide(y);
  }
  return true;
}

}  // namespace

namespace local_mean {

ColumnSums::ColumnSums(ImageView<uint8_t> image, int64_t radius)
    : image_(image),
      radius_(radius),
      ring_rows_(std::min<int64_t>(radius + 1, image.height)),
      ring_(static_cast<size_t>(ring_rows_ * image.width)),
      sums_(static_cast<size_t>(image.width), 0) {
  for (int32_t y = 0; y <= std::min<int64_t>(radius, image.height - 1); ++y) Add(image.Row(y));
}

const uint8_t* ColumnSums::Keep(int64_t y) {
  uint8_t* kept = RingRow(y);
  std::memcpy(kept, image_.Row(static_cast<int32_t>(y)), static_cast<size_t>(image_.width));
  return kept;
}

void ColumnSums::Slide(int64_t y) {
  if (y + radius_ + 1 < image_.height) Add(image_.Row(static_cast<int32_t>(y + radius_ + 1)));
  if (y - radius_ >= 0) Subtract(RingRow(y - radius_));
}

void ColumnSums::Add(const uint8_t* __restrict entering) {
  uint64_t* __restrict col = sums_.data();
  const int64_t w = image_.width;
  for (int64_t x = 0; x < w; ++x) col[x] += entering[x];
}

void ColumnSums::Subtract(const uint8_t* __restrict leaving) {
  uint64_t* __restrict col = sums_.data();
  const int64_t w = image_.width;
  for (int64_t x = 0; x < w; ++x) col[x] -= leaving[x];
}

namespace {

// The box means' vector bodies. RunningSums takes the running sums of whole
// groups of eight column sums from the start and returns where it stopped.
// A Quotients holds what the quotients of the running sums' differences
// need: BorderFour divides by each column's own divisor, InnerFour and
// InnerFourFloat by the inner columns' common one, and StoreEight stores
// eight means. The estimate may come from any inverse close to the divisor's:
// the correction makes every quotient exact.
#if defined(HAS_BOX_MEANS_SSE41)
namespace sse41 {

// Running sums of eight column sums onto `carry`, which becomes the last.
inline void RunningEight(const uint16_t* columns, __m128i* carry, uint32_t* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns));
  __m128i halves[2] = {_mm_cvtepu16_epi32(v), _mm_cvtepu16_epi32(_mm_srli_si128(v, 8))};
  for (int k = 0; k < 2; ++k) {
    __m128i t = halves[k];
    t = _mm_add_epi32(t, _mm_slli_si128(t, 4));
    t = _mm_add_epi32(t, _mm_slli_si128(t, 8));
    t = _mm_add_epi32(t, *carry);
    *carry = _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), t);
  }
}

inline int64_t RunningSums(const uint16_t* col, int64_t w, uint32_t* run) {
  __m128i carry = _mm_setzero_si128();
  int64_t x = 0;
  for (; x + 8 <= w; x += 8) RunningEight(col + x, &carry, run + x);
  return x;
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
        inner_inverse_(_mm_set1_ps(1.0f / static_cast<float>(inner_divisor))) {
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
};

}  // namespace sse41
#endif  // HAS_BOX_MEANS_SSE41

#if defined(HAS_BOX_MEANS_NEON)
namespace neon {

inline void RunningEight(const uint16_t* columns, uint32x4_t* carry, uint32_t* out) {
  const uint16x8_t v = vld1q_u16(columns);
  const uint32x4_t zero = vdupq_n_u32(0);
  uint32x4_t halves[2] = {vmovl_u16(vget_low_u16(v)), vmovl_u16(vget_high_u16(v))};
  for (int k = 0; k < 2; ++k) {
    uint32x4_t t = halves[k];
    t = vaddq_u32(t, vextq_u32(zero, t, 3));
    t = vaddq_u32(t, vextq_u32(zero, t, 2));
    t = vaddq_u32(t, *carry);
    *carry = vdupq_n_u32(vgetq_lane_u32(t, 3));
    vst1q_u32(out + 4 * k, t);
  }
}

inline int64_t RunningSums(const uint16_t* col, int64_t w, uint32_t* run) {
  uint32x4_t carry = vdupq_n_u32(0);
  int64_t x = 0;
  for (; x + 8 <= w; x += 8) RunningEight(col + x, &carry, run + x);
  return x;
}

inline int32x4_t QuotientFour(int32x4_t s, int32x4_t d, float32x4_t inverse) {
  int32x4_t q = vcvtq_s32_f32(vmulq_f32(vcvtq_f32_s32(s), inverse));
  const int32x4_t rem = vsubq_s32(s, vmulq_s32(q, d));
  q = vaddq_s32(q, vreinterpretq_s32_u32(vcltq_s32(rem, vdupq_n_s32(0))));
  return vsubq_s32(q, vreinterpretq_s32_u32(vcgeq_s32(rem, d)));
}

class Quotients {
 public:
  Quotients(const uint32_t* run, const int32_t* len, const float* inverse_lengths, int64_t r,
            uint32_t rows, uint32_t inner_divisor)
      : run_(run),
        len_(len),
        inverse_lengths_(inverse_lengths),
        r_(r),
        rows_(rows),
        inverse_rows_(vdupq_n_f32(1.0f / static_cast<float>(rows))),
        inner_d_(vdupq_n_s32(static_cast<int32_t>(inner_divisor))),
        inner_inverse_(vdupq_n_f32(1.0f / static_cast<float>(inner_divisor))) {}

  int32x4_t BorderFour(int64_t i) const {
    const int32x4_t d = vmulq_n_s32(vld1q_s32(len_ + i), static_cast<int32_t>(rows_));
    const float32x4_t inverse = vmulq_f32(vld1q_f32(inverse_lengths_ + i), inverse_rows_);
    return QuotientFour(Sums(i), d, inverse);
  }

  int32x4_t InnerFour(int64_t i) const { return QuotientFour(Sums(i), inner_d_, inner_inverse_); }

  int32x4_t InnerFourFloat(int64_t i) const {
    const float32x4_t v = vaddq_f32(vcvtq_f32_s32(Sums(i)), vdupq_n_f32(0.5f));
    return vcvtq_s32_f32(vmulq_f32(v, inner_inverse_));
  }

  static void StoreEight(uint8_t* mean, int32x4_t lo, int32x4_t hi) {
    vst1_u8(mean, vmovn_u16(vcombine_u16(vqmovun_s32(lo), vqmovun_s32(hi))));
  }

 private:
  int32x4_t Sums(int64_t i) const {
    return vreinterpretq_s32_u32(vsubq_u32(vld1q_u32(run_ + i + r_), vld1q_u32(run_ + i - r_ - 1)));
  }

  const uint32_t* run_;
  const int32_t* len_;
  const float* inverse_lengths_;
  int64_t r_;
  uint32_t rows_;
  float32x4_t inverse_rows_;
  int32x4_t inner_d_;
  float32x4_t inner_inverse_;
};

}  // namespace neon
#endif  // HAS_BOX_MEANS_NEON

#if defined(HAS_BOX_MEANS_SSE41) || defined(HAS_BOX_MEANS_NEON)
#if defined(HAS_BOX_MEANS_SSE41)
namespace box_lanes = sse41;
#else
namespace box_lanes = neon;
#endif

// The means of [0, w) in groups of eight, each range's last few by `scalar`.
template <typename Scalar>
void VectorMeans(const box_lanes::Quotients& q, int64_t inner_begin, int64_t inner_end, int64_t w,
                 uint32_t inner_divisor, uint8_t* mean, const Scalar& scalar) {
  auto vectors = [&](int64_t from, int64_t to, auto four) {
    int64_t i = from;
    for (; i + 8 <= to; i += 8) box_lanes::Quotients::StoreEight(mean + i, four(i), four(i + 4));
    scalar(i, to);
  };
  vectors(0, inner_begin, [&q](int64_t i) { return q.BorderFour(i); });
  // (s + 1/2) / d lies at least 1/(2d) from every integer and below 256, and
  // s + 1/2 < 2^23 is exact in single precision: the product by the rounded
  // inverse, two roundings of relative 2^-24 each, is off by less than
  // 256 * 2^-23 < 1/(2d) while d < 2^14, so its truncation is the quotient.
  if (inner_divisor < (1u << 14)) {
    vectors(inner_begin, inner_end, [&q](int64_t i) { return q.InnerFourFloat(i); });
  } else {
    vectors(inner_begin, inner_end, [&q](int64_t i) { return q.InnerFour(i); });
  }
  vectors(inner_end, w, [&q](int64_t i) { return q.BorderFour(i); });
}
#endif

}  // namespace

NarrowBoxMeans::NarrowBoxMeans(int64_t width, int64_t radius)
    : width_(width),
      radius_(radius),
      columns_(static_cast<size_t>(width), 0),
      running_(static_cast<size_t>(width + 2 * radius + 1), 0),
      lengths_(static_cast<size_t>(width)),
      inverse_lengths_(static_cast<size_t>(width)) {
  for (int64_t x = 0; x < width; ++x) {
    lengths_[x] = static_cast<int32_t>(WindowLength(x, radius, width));
    inverse_lengths_[x] = 1.0f / static_cast<float>(lengths_[x]);
  }
}

void NarrowBoxMeans::Add(const uint8_t* __restrict row) {
  uint16_t* __restrict col = columns_.data();
  for (int64_t x = 0; x < width_; ++x) col[x] = static_cast<uint16_t>(col[x] + row[x]);
}

void NarrowBoxMeans::Subtract(const uint8_t* __restrict row) {
  uint16_t* __restrict col = columns_.data();
  for (int64_t x = 0; x < width_; ++x) col[x] = static_cast<uint16_t>(col[x] - row[x]);
}

void NarrowBoxMeans::Means(uint64_t rows, uint8_t* __restrict mean) {
  const int64_t w = width_;
  const int64_t r = radius_;
  const uint16_t* col = columns_.data();
  uint32_t* run = running_.data() + r + 1;
  int64_t x = 0;
#if defined(HAS_BOX_MEANS_SSE41) || defined(HAS_BOX_MEANS_NEON)
  x = box_lanes::RunningSums(col, w, run);
#endif
  uint32_t last = x > 0 ? run[x - 1] : 0;
  for (; x < w; ++x) {
    last += col[x];
    run[x] = last;
  }
  for (int64_t k = 0; k < r; ++k) run[w + k] = last;

  const int32_t* len = lengths_.data();
  const uint32_t rows32 = static_cast<uint32_t>(rows);
  auto scalar = [&](int64_t from, int64_t to) {
    for (int64_t i = from; i < to; ++i) {
      const uint32_t sum = run[i + r] - run[i - r - 1];
      mean[i] = static_cast<uint8_t>(sum / (static_cast<uint32_t>(len[i]) * rows32));
    }
  };
#if defined(HAS_BOX_MEANS_SSE41) || defined(HAS_BOX_MEANS_NEON)
  // Columns whose window reaches neither border share one divisor.
  const int64_t inner_begin = std::min(r, w);
  const int64_t inner_end = std::max(inner_begin, w - r);
  const uint32_t inner_divisor = static_cast<uint32_t>(2 * r + 1) * rows32;
  const box_lanes::Quotients q(run, len, inverse_lengths_.data(), r, rows32, inner_divisor);
  VectorMeans(q, inner_begin, inner_end, w, inner_divisor, mean, scalar);
#else
  scalar(0, w);
#endif
}

}  // namespace local_mean

uint8_t RgbToGray(uint8_t r, uint8_t g, uint8_t b) {
  float t = static_cast<float>(g) * kGrayWeightG;
  t = t + static_cast<float>(r) * kGrayWeightR;
  t = t + static_cast<float>(b) * kGrayWeightB;
  // t lies in [0, 255]: the weights add up to 1 within one rounding.
  return static_cast<uint8_t>(t);
}
namespace {

// Sixteen pixels at a time by hand where the target has vectors: the
// vectoriser does not split interleaved bytes into channels. Every lane does
// RgbToGray's arithmetic in its order, with products and sums rounded to
// single precision one by one (never fused), and truncates.
// Each body returns the first pixel it left to the portable loop.
constexpr int kGrayBlock = 16;

#if defined(HAS_GRAY_ROW_SSSE3)
namespace ssse3 {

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

inline int64_t GrayBlocks(const uint8_t* p, int64_t count, uint8_t* out) {
  int64_t i = 0;
  for (; i + kGrayBlock <= count; i += kGrayBlock) GrayBlock(p + 3 * i, out + i);
  return i;
}

}  // namespace ssse3
#endif  // HAS_GRAY_ROW_SSSE3

#if defined(HAS_GRAY_ROW_NEON)
namespace neon {

inline float32x4_t Products(uint16x4_t channel, float weight) {
  return vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(channel)), weight);
}

inline uint16x4_t GrayOfFour(uint16x4_t r, uint16x4_t g, uint16x4_t b) {
  const float32x4_t t = vaddq_f32(vaddq_f32(Products(g, kGrayWeightG), Products(r, kGrayWeightR)),
                                  Products(b, kGrayWeightB));
  return vmovn_u32(vcvtq_u32_f32(t));
}

inline void GrayBlock(const uint8_t* p, uint8_t* out) {
  const uint8x16x3_t rgb = vld3q_u8(p);
  const uint16x8_t r[2] = {vmovl_u8(vget_low_u8(rgb.val[0])), vmovl_u8(vget_high_u8(rgb.val[0]))};
  const uint16x8_t g[2] = {vmovl_u8(vget_low_u8(rgb.val[1])), vmovl_u8(vget_high_u8(rgb.val[1]))};
  const uint16x8_t b[2] = {vmovl_u8(vget_low_u8(rgb.val[2])), vmovl_u8(vget_high_u8(rgb.val[2]))};
  uint8x8_t halves[2];
  for (int h = 0; h < 2; ++h) {
    const uint16x4_t lo = GrayOfFour(vget_low_u16(r[h]), vget_low_u16(g[h]), vget_low_u16(b[h]));
    const uint16x4_t hi =
        GrayOfFour(vget_high_u16(r[h]), vget_high_u16(g[h]), vget_high_u16(b[h]));
    halves[h] = vmovn_u16(vcombine_u16(lo, hi));
  }
  vst1q_u8(out, vcombine_u8(halves[0], halves[1]));
}

inline int64_t GrayBlocks(const uint8_t* p, int64_t count, uint8_t* out) {
  int64_t i = 0;
  for (; i + kGrayBlock <= count; i += kGrayBlock) GrayBlock(p + 3 * i, out + i);
  return i;
}

}  // namespace neon
#endif  // HAS_GRAY_ROW_NEON

// The portable loop's whole chunks. The channels are first split into
// separate arrays a chunk at a time: the vectoriser handles the float
// arithmetic on plain arrays but not on interleaved bytes.
[[maybe_unused]] int64_t GrayChunks(const uint8_t* p, int64_t count, uint8_t* out) {
  int64_t i = 0;
  constexpr int kChunk = 64;
  int32_t r[kChunk], g[kChunk], b[kChunk];
  for (; i + kChunk <= count; i += kChunk) {
    const uint8_t* q = p + 3 * i;
    for (int k = 0; k < kChunk; ++k) {
      r[k] = q[3 * k];
      g[k] = q[3 * k + 1];
      b[k] = q[3 * k + 2];
    }
    uint8_t* __restrict o = out + i;
    for (int k = 0; k < kChunk; ++k) {
      float t = static_cast<float>(g[k]) * kGrayWeightG;
      t = t + static_cast<float>(r[k]) * kGrayWeightR;
      t = t + static_cast<float>(b[k]) * kGrayWeightB;
      o[k] = static_cast<uint8_t>(static_cast<int32_t>(t));
    }
  }
  return i;
}

}  // namespace

void RgbToGrayRow(const RgbPixel* in, int64_t count, uint8_t* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
#if defined(HAS_GRAY_ROW_SSSE3)
  int64_t i = ssse3::GrayBlocks(p, count, out);
#elif defined(HAS_GRAY_ROW_NEON)
  int64_t i = neon::GrayBlocks(p, count, out);
#else
  int64_t i = GrayChunks(p, count, out);
#endif
  for (; i < count; ++i) out[i] = RgbToGray(in[i].r, in[i].g, in[i].b);
}

namespace {

// LocalMean with the narrow sums, in place: row y's values are kept in a
// ring of r + 1 rows when its means overwrite it, for the window to remove
// them r + 1 rows later.
void NarrowLocalMean(MutableImageView<uint8_t> image, int64_t r) {
  const int64_t w = image.width;
  const int64_t h = image.height;
  local_mean::NarrowBoxMeans means(w, r);
  const int64_t ring_rows = std::min(r + 1, h);
  std::vector<uint8_t> ring(static_cast<size_t>(ring_rows * w));
  auto kept = [&](int64_t y) { return ring.data() + (y % ring_rows) * w; };
  for (int64_t y = 0; y < std::min(r, h); ++y) means.Add(image.Row(static_cast<int32_t>(y)));
  for (int64_t y = 0; y < h; ++y) {
    if (y - r - 1 >= 0) means.Subtract(kept(y - r - 1));
    if (y + r < h) means.Add(image.Row(static_cast<int32_t>(y + r)));
    uint8_t* row = image.Row(static_cast<int32_t>(y));
    std::memcpy(kept(y), row, static_cast<size_t>(w));
    means.Means(static_cast<uint64_t>(local_mean::WindowLength(y, r, h)), row);
  }
}

}  // namespace

void LocalMean(MutableImageView<uint8_t> image, int radius) {
  if (image.empty()) return;
  const int64_t r = std::max(radius, 0);
  if (r <= local_mean::kMaxNarrowRadius) {
    NarrowLocalMean(image, r);
    return;
  }
  ForEachMeanRow(image, radius, [image](int64_t y, const uint8_t*, const uint8_t* mean) {
    std::memcpy(image.Row(static_cast<int32_t>(y)), mean, static_cast<size_t>(image.width));
  });
}

namespace {

// Sixteen pixels at a time in bytes: with d = mean - gray (0 where the gray
// is not below its mean), 255 - d - d saturating at 0 is Normalise; with
// d = value - smoothed (0 where not above it), value + d saturating at 255 is
// the brightened value. Each row body returns the first pixel it left to the
// portable loop.
#if defined(HAS_BW_ROWS_SSE2)
namespace sse2 {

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

}  // namespace sse2
#endif  // HAS_BW_ROWS_SSE2

#if defined(HAS_BW_ROWS_NEON)
namespace neon {

inline void NormaliseSixteen(const uint8_t* gray, const uint8_t* mean, uint8_t* out) {
  const uint8x16_t d = vqsubq_u8(vld1q_u8(mean), vld1q_u8(gray));
  vst1q_u8(out, vqsubq_u8(vqsubq_u8(vdupq_n_u8(255), d), d));
}

inline void FinishSixteen(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray,
                          uint8_t* out) {
  const uint8x16_t v = vld1q_u8(value);
  const uint8x16_t g = vld1q_u8(gray);
  const uint8x16_t d = vqsubq_u8(v, vld1q_u8(smooth));
  const uint8x16_t brighten = vcgeq_u8(d, vdupq_n_u8(kBrighteningThreshold));
  const uint8x16_t brightened = vqaddq_u8(v, vandq_u8(brighten, d));
  vst1q_u8(out, vbslq_u8(vcleq_u8(g, vdupq_n_u8(kDarkLimit)), g, brightened));
}

}  // namespace neon
#endif  // HAS_BW_ROWS_NEON

#if defined(HAS_BW_ROWS_SSE2) || defined(HAS_BW_ROWS_NEON)
#if defined(HAS_BW_ROWS_SSE2)
namespace bw_lanes = sse2;
#else
namespace bw_lanes = neon;
#endif

inline int64_t NormaliseBlocks(const uint8_t* gray, const uint8_t* mean, int64_t count,
                               uint8_t* out) {
  int64_t x = 0;
  for (; x + 16 <= count; x += 16) bw_lanes::NormaliseSixteen(gray + x, mean + x, out + x);
  return x;
}

inline int64_t FinishBlocks(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray,
                            int64_t count, uint8_t* out) {
  int64_t x = 0;
  for (; x + 16 <= count; x += 16) {
    bw_lanes::FinishSixteen(value + x, smooth + x, gray + x, out + x);
  }
  return x;
}
#endif

}  // namespace

void NormaliseRow(const uint8_t* gray, const uint8_t* mean, int64_t count, uint8_t* out) {
  int64_t x = 0;
#if defined(HAS_BW_ROWS_SSE2) || defined(HAS_BW_ROWS_NEON)
  x = NormaliseBlocks(gray, mean, count, out);
#endif
  for (; x < count; ++x) out[x] = Normalise(gray[x], mean[x]);
}

void FinishBwRow(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray, int64_t count,
                 uint8_t* out) {
  int64_t x = 0;
#if defined(HAS_BW_ROWS_SSE2) || defined(HAS_BW_ROWS_NEON)
  x = FinishBlocks(value, smooth, gray, count, out);
#endif
  for (; x < count; ++x) out[x] = gray[x] <= kDarkLimit ? gray[x] : Brighten(value[x], smooth[x]);
}

// One pass down the page, each output row written once and last: the gray
// rows live in a ring as long as the local means need them (the window's
// 2r + 1 rows and the two that the smoothing waits for), the normalised rows
// and their horizontal smoothing passes in rings of the filter's five rows.
// Row m is normalised once gray row m + r is in; row m - 2 is then smoothed,
// brightened and restored.
void OptimizeForBw(ImageView<RgbPixel> in, Image<uint8_t>* out, const Cancellation* cancel) {
  out->Allocate(in.width, in.height);
  const int64_t w = in.width;
  const int64_t h = in.height;
  if (w == 0 || h == 0) return;
  constexpr int64_t r = kLocalMeanRadius;
  static_assert(r <= local_mean::kMaxNarrowRadius, "the window must suit the narrow sums");
  const int64_t gray_slots = std::min(h, 2 * r + 3);
  constexpr int64_t kSmoothRows = 5;
  std::vector<uint8_t> gray_ring(static_cast<size_t>(gray_slots * w));
  std::vector<uint8_t> normalised(static_cast<size_t>(kSmoothRows * w));
  std::vector<float> passes(static_cast<size_t>(kSmoothRows * w));
  std::vector<uint8_t> mean(static_cast<size_t>(w));
  std::vector<uint8_t> smooth(static_cast<size_t>(w));
  auto gray_row = [&](int64_t y) { return gray_ring.data() + (y % gray_slots) * w; };
  auto normalised_row = [&](int64_t y) { return normalised.data() + (y % kSmoothRows) * w; };
  auto pass_row = [&](int64_t y) { return passes.data() + (y % kSmoothRows) * w; };
  const int iw = static_cast<int>(w);
  const int ih = static_cast<int>(h);

  local_mean::NarrowBoxMeans means(w, r);
  auto add_gray = [&](int64_t y) {
    uint8_t* gray = gray_row(y);
    RgbToGrayRow(in.Row(static_cast<int32_t>(y)), w, gray);
    means.Add(gray);
  };
  auto finish = [&](int64_t f) {
    const float* rows[kSmoothRows];
    for (int64_t k = 0; k < kSmoothRows; ++k) {
      const int64_t row = f - 2 + k;
      rows[k] = row >= 0 && row < h ? pass_row(row) : nullptr;
    }
    GaussianSmooth5Vertical(rows, static_cast<int>(f), ih, iw, smooth.data());
    FinishBwRow(normalised_row(f), smooth.data(), gray_row(f), w,
                out->Row(static_cast<int32_t>(f)));
  };

  CancelPoll poll(cancel);
  for (int64_t y = 0; y < std::min(r, h); ++y) {
    if (poll.Stop(w)) return;
    add_gray(y);
  }
  for (int64_t m = 0; m < h; ++m) {
    if (poll.Stop(w)) return;
    if (m - r - 1 >= 0) means.Subtract(gray_row(m - r - 1));
    if (m + r < h) add_gray(m + r);
    means.Means(static_cast<uint64_t>(local_mean::WindowLength(m, r, h)), mean.data());
    uint8_t* norm = normalised_row(m);
    NormaliseRow(gray_row(m), mean.data(), w, norm);
    GaussianSmooth5Horizontal(norm, iw, pass_row(m));
    if (m >= 2) finish(m - 2);
  }
  for (int64_t f = std::max<int64_t>(0, h - 2); f < h; ++f) finish(f);
}

void OptimizeForBw(ImageView<RgbPixel> in, Image<uint8_t>* out) {
  OptimizeForBw(in, out, nullptr);
}

}  // namespace rectifier
