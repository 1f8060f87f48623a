// The black-and-white enhancement's NEON bodies.
#include <algorithm>

#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_bw_internal.h"
#include "util/simd.h"

namespace rectifier {
namespace bw {

#if defined(HAS_BW_ROWS_NEON)
namespace neon {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

// Computes 255 - 2 * (mean - gray), held to 0 ... 255. Gray at or above its mean gives d = 0 and
// so white; gray 100 under mean 199 gives d = 99 and 57. Subtracting d twice avoids doubling it,
// which could overflow a byte: d = 179 leaves 76, then 0.
inline void NormaliseSixteen(const uint8_t* gray, const uint8_t* mean, uint8_t* out) {
  const uint8x16_t d = vqsubq_u8(vld1q_u8(mean), vld1q_u8(gray));
  vst1q_u8(out, vqsubq_u8(vqsubq_u8(vdupq_n_u8(255), d), d));
}

inline void FinishSixteen(const uint8_t* value, const uint8_t* smooth, const uint8_t* gray,
                          uint8_t* out) {
  const uint8x16_t v = vld1q_u8(value);
  const uint8x16_t g = vld1q_u8(gray);
  // Saturates to 0 where the value is not above its smoothed one, so only the lighter side of an
  // edge can be lifted: 219 over 193 gives 26 and becomes 245.
  const uint8x16_t d = vqsubq_u8(v, vld1q_u8(smooth));
  const uint8x16_t brighten = vcgeq_u8(d, vdupq_n_u8(kBrighteningThreshold));
  const uint8x16_t brightened = vqaddq_u8(v, vandq_u8(brighten, d));
  // The dark test reads the original gray and overrides the brightening, so a dark pixel comes out
  // unchanged whatever its normalised value.
  vst1q_u8(out, vbslq_u8(vcleq_u8(g, vdupq_n_u8(kDarkLimit)), g, brightened));
}

}  // namespace

// Handles whole blocks of sixteen and returns the first index not written; the pixels from there
// on are left to the caller.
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
  // Each block reads from x - 2 to x + 17, so the last read must stay within count - 1. With count
  // = 20 one block fills out[2] ... out[17] and 18 is returned; with 19 nothing is written and 2
  // is returned. The first two outputs are never written here.
  for (; x + 15 <= count - 3; x += 16) {
    const uint8x16_t a = vminq_u8(vld1q_u8(in + x - 2), vld1q_u8(in + x - 1));
    const uint8x16_t b = vminq_u8(vld1q_u8(in + x + 1), vld1q_u8(in + x + 2));
    vst1q_u8(out + x, vminq_u8(vminq_u8(a, b), vld1q_u8(in + x)));
  }
  return x;
}

namespace {

// The lows of five rows l0 ... l4 at x (repeated where fewer exist).
inline bool FinishUnsmoothedSixteen(const uint8_t* value, const uint8_t* l0, const uint8_t* l1,
                                    const uint8_t* l2, const uint8_t* l3, const uint8_t* l4,
                                    const uint8_t* gray, uint8_t* out) {
  const uint8x16_t low = vminq_u8(vminq_u8(vminq_u8(vld1q_u8(l0), vld1q_u8(l1)),
                                           vminq_u8(vld1q_u8(l2), vld1q_u8(l3))),
                                  vld1q_u8(l4));
  const uint8x16_t v = vld1q_u8(value);
  const uint8x16_t g = vld1q_u8(gray);
  // A smoothed value is a weighted average and cannot lie below the least of its window. If even
  // value - low misses the threshold, value - smoothed must miss it too, and the smoothing can be
  // skipped.
  const uint8x16_t reaches = vcgeq_u8(vqsubq_u8(v, low), vdupq_n_u8(kBrighteningThreshold));
  const uint8x16_t dark = vcleq_u8(g, vdupq_n_u8(kDarkLimit));
  // White pixels cannot get any brighter and dark ones take their gray, so neither forces a block
  // to be smoothed.
  const uint8x16_t needs = vbicq_u8(reaches, vorrq_u8(vceqq_u8(v, vdupq_n_u8(255)), dark));
  const uint64x2_t lanes = vreinterpretq_u64_u8(needs);
  // Stored either way, without a branch: a block that needs the smoothing
  // is written again.
  vst1q_u8(out, vbslq_u8(dark, g, v));
  return (vgetq_lane_u64(lanes, 0) | vgetq_lane_u64(lanes, 1)) != 0;
}

}  // namespace

int64_t FinishUnsmoothedBlocks(const uint8_t* value, const uint8_t* const* lows, int row_count,
                               const uint8_t* gray, int64_t count, uint8_t* out,
                               int32_t* needing, int64_t* needing_count) {
  const uint8_t* l[5];
  // Repeating the last row leaves the minimum unchanged: three rows give the indices 0, 1, 2, 2,
  // 2. There must be at least one row.
  for (int k = 0; k < 5; ++k) l[k] = lows[std::min(k, row_count - 1)];
  int64_t x = 0;
  int64_t n = 0;
  for (; x + 16 <= count; x += 16) {
    // Written always, kept where the block needs the smoothing.
    needing[n] = static_cast<int32_t>(x / 16);
    // Advancing n keeps the index just stored; otherwise the next block overwrites it. If blocks 1
    // and 3 of four need smoothing, the list ends as 1, 3. It needs room for count / 16 entries,
    // since n never exceeds the blocks already done.
    n += FinishUnsmoothedSixteen(value + x, l[0] + x, l[1] + x, l[2] + x, l[3] + x, l[4] + x,
                                 gray + x, out + x)
             ? 1
             : 0;
  }
  *needing_count = n;
  return x;
}

}  // namespace neon
#endif  // HAS_BW_ROWS_NEON

#if defined(HAS_GRAY_ROW_NEON)
namespace neon {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

constexpr int kGrayBlock = 16;

inline float32x4_t Products(uint16x4_t channel, float weight) {
  return vmulq_n_f32(vcvtq_f32_u32(vmovl_u16(channel)), weight);
}

inline uint16x4_t GrayOfFour(uint16x4_t r, uint16x4_t g, uint16x4_t b) {
  // Green, red, blue, with each product and sum rounded separately: another order or a fused
  // multiply-add could round differently and truncate to another gray than RgbToGray.
  const float32x4_t t = vaddq_f32(vaddq_f32(Products(g, kGrayWeightG), Products(r, kGrayWeightR)),
                                  Products(b, kGrayWeightB));
  return vmovn_u32(vcvtq_u32_f32(t));
}

inline void GrayBlock(const uint8_t* p, uint8_t* out) {
  // Reads 48 bytes and splits them into one register per channel.
  const uint8x16x3_t rgb = vld3q_u8(p);
  const uint16x8_t r[2] = {vmovl_u8(vget_low_u8(rgb.val[0])), vmovl_u8(vget_high_u8(rgb.val[0]))};
  const uint16x8_t g[2] = {vmovl_u8(vget_low_u8(rgb.val[1])), vmovl_u8(vget_high_u8(rgb.val[1]))};
  const uint16x8_t b[2] = {vmovl_u8(vget_low_u8(rgb.val[2])), vmovl_u8(vget_high_u8(rgb.val[2]))};
  uint8x8_t halves[2];
  for (int h = 0; h < 2; ++h) {
    const uint16x4_t lo = GrayOfFour(vget_low_u16(r[h]), vget_low_u16(g[h]), vget_low_u16(b[h]));
    const uint16x4_t hi =
        GrayOfFour(vget_high_u16(r[h]), vget_high_u16(g[h]), vget_high_u16(b[h]));
    // Plain narrowing drops the high bits, which is harmless because a gray never exceeds 255.
    halves[h] = vmovn_u16(vcombine_u16(lo, hi));
  }
  vst1q_u8(out, vcombine_u8(halves[0], halves[1]));
}

}  // namespace

int64_t GrayBlocks(const uint8_t* p, int64_t count, uint8_t* out) {
  int64_t i = 0;
  for (; i + kGrayBlock <= count; i += kGrayBlock) GrayBlock(p + 3 * i, out + i);
  return i;
}

}  // namespace neon
#endif  // HAS_GRAY_ROW_NEON

#if defined(HAS_BOX_MEANS_NEON)
namespace neon {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

// Only the one addition of the group's total waits on the previous group.
inline void RunningEight(const uint16_t* columns, uint32x4_t* carry, uint32_t* out) {
  const uint16x8_t v = vld1q_u16(columns);
  const uint32x4_t zero = vdupq_n_u32(0);
  uint32x4_t lo = vmovl_u16(vget_low_u16(v));
  uint32x4_t hi = vmovl_u16(vget_high_u16(v));
  // Prefix sums in two steps: adding a copy moved up one lane, then one moved up two. 1, 2, 3, 4
  // becomes 1, 3, 5, 7 and then 1, 3, 6, 10.
  lo = vaddq_u32(lo, vextq_u32(zero, lo, 3));
  hi = vaddq_u32(hi, vextq_u32(zero, hi, 3));
  lo = vaddq_u32(lo, vextq_u32(zero, lo, 2));
  hi = vaddq_u32(hi, vextq_u32(zero, hi, 2));
  // The upper four still lack the sum of the lower four. The group's total is taken after this but
  // before the carry is added, as the carry is updated with it separately.
  hi = vaddq_u32(hi, vdupq_n_u32(vgetq_lane_u32(lo, 3)));
  const uint32x4_t total = vdupq_n_u32(vgetq_lane_u32(hi, 3));
  vst1q_u32(out, vaddq_u32(lo, *carry));
  vst1q_u32(out + 4, vaddq_u32(hi, *carry));
  *carry = vaddq_u32(*carry, total);
}

// Divides by multiplying with an approximate inverse, then repairs the estimate, which may be off
// by one at most. The masks are -1 where true: for 20 / 7 an estimate of 3 leaves -1 and drops to
// 2; for 21 / 7 an estimate of 2 leaves 7 and rises to 3.
inline int32x4_t QuotientFour(int32x4_t s, int32x4_t d, float32x4_t inverse) {
  int32x4_t q = vcvtq_s32_f32(vmulq_f32(vcvtq_f32_s32(s), inverse));
  const int32x4_t rem = vsubq_s32(s, vmulq_s32(q, d));
  q = vaddq_s32(q, vreinterpretq_s32_u32(vcltq_s32(rem, vdupq_n_s32(0))));
  return vsubq_s32(q, vreinterpretq_s32_u32(vcgeq_s32(rem, d)));
}

class Quotients {
 public:
  // Keeps the three array pointers without copying, so the arrays must outlive the object.
  Quotients(const uint32_t* run, const int32_t* len, const float* inverse_lengths, int64_t r,
            uint32_t rows, uint32_t inner_divisor)
      : run_(run),
        len_(len),
        inverse_lengths_(inverse_lengths),
        r_(r),
        rows_(rows),
        inverse_rows_(vdupq_n_f32(1.0f / static_cast<float>(rows))),
        inner_d_(vdupq_n_s32(static_cast<int32_t>(inner_divisor))),
        inner_inverse_(vdupq_n_f32(1.0f / static_cast<float>(inner_divisor))),
        inner_divisor_(inner_divisor) {}

  uint32_t inner_divisor() const { return inner_divisor_; }

  // For windows cut off by the row's ends: each column's divisor is its own window length times
  // the rows. The inverse is a product of rounded inverses, which the correction in QuotientFour
  // makes up for.
  int32x4_t BorderFour(int64_t i) const {
    const int32x4_t d = vmulq_n_s32(vld1q_s32(len_ + i), static_cast<int32_t>(rows_));
    const float32x4_t inverse = vmulq_f32(vld1q_f32(inverse_lengths_ + i), inverse_rows_);
    return QuotientFour(Sums(i), d, inverse);
  }

  int32x4_t InnerFour(int64_t i) const { return QuotientFour(Sums(i), inner_d_, inner_inverse_); }

  int32x4_t InnerFourFloat(int64_t i) const {
    // There is no correction here, so the half keeps exact multiples from rounding below their
    // quotient: for d = 7, 14 becomes 14.5 / 7 = 2.07 and 20 becomes 20.5 / 7 = 2.93. This relies
    // on divisors small enough for single precision.
    const float32x4_t v = vaddq_f32(vcvtq_f32_s32(Sums(i)), vdupq_n_f32(0.5f));
    return vcvtq_s32_f32(vmulq_f32(v, inner_inverse_));
  }

  static void StoreEight(uint8_t* mean, int32x4_t lo, int32x4_t hi) {
    vst1_u8(mean, vmovn_u16(vcombine_u16(vqmovun_s32(lo), vqmovun_s32(hi))));
  }

 private:
  int32x4_t Sums(int64_t i) const {
    // The running sums may wrap past 2^32, yet the unsigned difference is still the window's sum,
    // provided that fits a signed lane. Entries from i - r - 1 to i + r + 3 must be readable, even
    // beyond the row's ends.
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
  uint32_t inner_divisor_;
};

}  // namespace

int64_t RunningSums(const uint16_t* col, int64_t w, uint32_t* run) {
  uint32x4_t carry = vdupq_n_u32(0);
  int64_t x = 0;
  for (; x + 8 <= w; x += 8) RunningEight(col + x, &carry, run + x);
  return x;
}

void Means(const uint32_t* run, const int32_t* len, const float* inverse_lengths, int64_t r,
           int64_t w, uint32_t rows, uint8_t* mean) {
  // The divisor of a full window: r = 48 with 97 rows gives 97 * 97 = 9409.
  const uint32_t inner_divisor = static_cast<uint32_t>(2 * r + 1) * rows;
  VectorMeans(Quotients(run, len, inverse_lengths, r, rows, inner_divisor), run, len, r, w, rows,
              mean);
}

}  // namespace neon
#endif  // HAS_BOX_MEANS_NEON

}  // namespace bw
}  // namespace rectifier
