#include "enhance/optimize_for_bw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "enhance/bw_steps.h"
#include "enhance/local_mean_sums.h"
#include "image/filters.h"

#include "enhance/rgb_lanes.h"

#if defined(__SSSE3__)
#include <tmmintrin.h>
#define RECTIFIER_GRAY_SSSE3 1
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#define RECTIFIER_BW_SSE41 1
#endif

namespace rectifier {
namespace {

using namespace bw_steps;  // NOLINT(build/namespaces): the steps and their constants

constexpr float kGrayWeightR = 0.299f;
constexpr float kGrayWeightG = 0.587f;
constexpr float kGrayWeightB = 0.114f;

// Rows smoothed per call of the shared filter, so that its single-precision
// intermediate stays small (4 bytes per pixel of a band, not of the page).
constexpr int32_t kSmoothBandRows = 128;
// The 5-tap kernel reaches this far along each axis.
constexpr int32_t kSmoothReach = 2;
// The filter leaves an axis shorter than this unsmoothed.
constexpr int32_t kSmoothMinRows = 4;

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

// Rows [from, to) that GaussianSmooth5 is given to smooth rows [y0, y1) of
// an image of h rows exactly as the whole image would be: two more rows on
// each side, rows beyond the image being the filter's own mirror, and at
// least kSmoothMinRows rows where the image has them. A band row uses the
// general formula once it is two rows from both band ends.
void SmoothBand(int32_t y0, int32_t y1, int32_t h, int32_t* from, int32_t* to) {
  *from = std::max(0, y0 - kSmoothReach);
  *to = std::min(h, y1 + kSmoothReach);
  while (*to - *from < kSmoothMinRows && (*from > 0 || *to < h)) {
    if (*from > 0) --*from;
    if (*to - *from < kSmoothMinRows && *to < h) ++*to;
  }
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

#if defined(RECTIFIER_BW_SSE41)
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

// Four means: window sums s over divisors d, from the estimate
// trunc(s * inverse), which is within one of the quotient, corrected by the
// sign of the remainder.
inline __m128i QuotientFour(__m128i s, __m128i d, __m128 inverse) {
  __m128i q = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), inverse));
  const __m128i rem = _mm_sub_epi32(s, _mm_mullo_epi32(q, d));
  q = _mm_add_epi32(q, _mm_cmplt_epi32(rem, _mm_setzero_si128()));
  return _mm_sub_epi32(q, _mm_cmpgt_epi32(rem, _mm_sub_epi32(d, _mm_set1_epi32(1))));
}
#elif defined(RECTIFIER_RGB_NEON)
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

inline int32x4_t QuotientFour(int32x4_t s, int32x4_t d, float32x4_t inverse) {
  int32x4_t q = vcvtq_s32_f32(vmulq_f32(vcvtq_f32_s32(s), inverse));
  const int32x4_t rem = vsubq_s32(s, vmulq_s32(q, d));
  q = vaddq_s32(q, vreinterpretq_s32_u32(vcltq_s32(rem, vdupq_n_s32(0))));
  return vsubq_s32(q, vreinterpretq_s32_u32(vcgeq_s32(rem, d)));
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
  uint32_t last = 0;
#if defined(RECTIFIER_BW_SSE41) || defined(RECTIFIER_RGB_NEON)
#if defined(RECTIFIER_BW_SSE41)
  __m128i carry = _mm_setzero_si128();
#else
  uint32x4_t carry = vdupq_n_u32(0);
#endif
  for (; x + 8 <= w; x += 8) RunningEight(col + x, &carry, run + x);
  if (x > 0) last = run[x - 1];
#endif
  for (; x < w; ++x) {
    last += col[x];
    run[x] = last;
  }
  for (int64_t k = 0; k < r; ++k) run[w + k] = last;

  const int32_t* len = lengths_.data();
  const uint32_t rows32 = static_cast<uint32_t>(rows);
  x = 0;
#if defined(RECTIFIER_BW_SSE41)
  const __m128 inverse_rows = _mm_set1_ps(1.0f / static_cast<float>(rows32));
  const __m128i rows_v = _mm_set1_epi32(static_cast<int32_t>(rows32));
  auto four = [&](int64_t i) {
    const __m128i s =
        _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i + r)),
                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i - r - 1)));
    const __m128i d =
        _mm_mullo_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(len + i)), rows_v);
    const __m128 inverse = _mm_mul_ps(_mm_loadu_ps(inverse_lengths_.data() + i), inverse_rows);
    return QuotientFour(s, d, inverse);
  };
  for (; x + 8 <= w; x += 8) {
    const __m128i q = _mm_packs_epi32(four(x), four(x + 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mean + x), _mm_packus_epi16(q, q));
  }
#elif defined(RECTIFIER_RGB_NEON)
  const float32x4_t inverse_rows = vdupq_n_f32(1.0f / static_cast<float>(rows32));
  auto four = [&](int64_t i) {
    const int32x4_t s = vreinterpretq_s32_u32(vsubq_u32(vld1q_u32(run + i + r), vld1q_u32(run + i - r - 1)));
    const int32x4_t d = vmulq_n_s32(vld1q_s32(len + i), static_cast<int32_t>(rows32));
    const float32x4_t inverse = vmulq_f32(vld1q_f32(inverse_lengths_.data() + i), inverse_rows);
    return QuotientFour(s, d, inverse);
  };
  for (; x + 8 <= w; x += 8) {
    const uint16x8_t q = vcombine_u16(vqmovun_s32(four(x)), vqmovun_s32(four(x + 4)));
    vst1_u8(mean + x, vmovn_u16(q));
  }
#endif
  for (; x < w; ++x) {
    const uint32_t sum = run[x + r] - run[x - r - 1];
    mean[x] = static_cast<uint8_t>(sum / (static_cast<uint32_t>(len[x]) * rows32));
  }
}

}  // namespace local_mean

void GaussianSmooth5Band(ImageView<uint8_t> src, int32_t y0, int32_t y1, int32_t* first,
                         Image<uint8_t>* smoothed) {
  int32_t to;
  SmoothBand(y0, y1, src.height, first, &to);
  GaussianSmooth5(src.Rows(*first, to - *first), smoothed);
}

void GaussianSmooth5InBands(ImageView<uint8_t> src, int32_t band_rows, Image<uint8_t>* dst) {
  const int32_t w = src.width;
  const int32_t h = src.height;
  dst->Allocate(w, h);
  band_rows = std::max(band_rows, 1);
  Image<uint8_t> smoothed;
  for (int32_t y0 = 0; y0 < h; y0 += band_rows) {
    const int32_t y1 = std::min(h, y0 + band_rows);
    int32_t first;
    GaussianSmooth5Band(src, y0, y1, &first, &smoothed);
    if (w > 0) {
      std::memcpy(dst->Row(y0), smoothed.Row(y0 - first), static_cast<size_t>(w) * (y1 - y0));
    }
  }
}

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
constexpr int kGrayBlock = rgb_lanes::kBlock;

#if defined(RECTIFIER_GRAY_SSSE3)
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
#elif defined(RECTIFIER_RGB_NEON)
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
#endif

}  // namespace

void RgbToGrayRow(const RgbPixel* in, int64_t count, uint8_t* out) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
  int64_t i = 0;
#if defined(RECTIFIER_GRAY_SSSE3) || defined(RECTIFIER_RGB_NEON)
  for (; i + kGrayBlock <= count; i += kGrayBlock) GrayBlock(p + 3 * i, out + i);
#else
  // The channels are first split into separate arrays a chunk at a time: the
  // vectoriser handles the float arithmetic on plain arrays but not on
  // interleaved bytes.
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
#endif
  for (; i < count; ++i) out[i] = RgbToGray(in[i].r, in[i].g, in[i].b);
}

namespace {

// True when each of the `n` bytes at p exceeds `limit`.
inline bool AllAbove(const uint8_t* p, int n, uint8_t limit) {
#if defined(RECTIFIER_RGB_SSE2)
  if (n == 3 * kGrayBlock) {
    auto load = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)); };
    const __m128i m = _mm_min_epu8(_mm_min_epu8(load(0), load(1)), load(2));
    const __m128i floor = _mm_set1_epi8(static_cast<char>(limit + 1));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(m, floor), m)) == 0xFFFF;
  }
#endif
  uint8_t m = 255;
  for (int i = 0; i < n; ++i) m = std::min(m, p[i]);
  return m > limit;
}

}  // namespace

void GrayForDarkTest(const RgbPixel* in, int64_t count, uint8_t* gray) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(in);
  int64_t x = 0;
  for (; x + kGrayBlock <= count; x += kGrayBlock) {
    if (AllAbove(p + 3 * x, 3 * kGrayBlock, bw_steps::kDarkLimit)) {
      std::memset(gray + x, 255, kGrayBlock);
    } else {
      RgbToGrayRow(in + x, kGrayBlock, gray + x);
    }
  }
  RgbToGrayRow(in + x, count - x, gray + x);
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

// The last step of a row: `value` brightened against `smooth`, or the
// original `gray` for dark pixels, into `result`.
inline void FinishRow(const uint8_t* __restrict value, const uint8_t* __restrict smooth,
                      const uint8_t* __restrict gray, int32_t w, uint8_t* __restrict result) {
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t brightened = Brighten(value[x], smooth[x]);
    result[x] = gray[x] <= kDarkLimit ? gray[x] : brightened;
  }
}

// FinishRow with `row` both its value and its result: one pointer, so that
// the vectoriser sees that each element is read before it is written.
inline void FinishRowInPlace(uint8_t* row, const uint8_t* __restrict smooth,
                             const uint8_t* __restrict gray, int32_t w) {
  for (int32_t x = 0; x < w; ++x) {
    const uint8_t brightened = Brighten(row[x], smooth[x]);
    row[x] = gray[x] <= kDarkLimit ? gray[x] : brightened;
  }
}

}  // namespace

void OptimizeForBw(ImageView<RgbPixel> in, Image<uint8_t>* out, const Cancellation* cancel) {
  out->Allocate(in.width, in.height);
  const int32_t w = in.width;
  const int32_t h = in.height;
  if (w == 0 || h == 0) return;

  // Gray, then normalised against the local mean row by row in place.
  CancelPoll poll(cancel);
  for (int32_t y = 0; y < h; ++y) {
    if (poll.Stop(w)) return;
    RgbToGrayRow(in.Row(y), w, out->Row(y));
  }
  uint8_t* const out_data = out->data;
  if (!ForEachMeanRow(*out, kLocalMeanRadius,
                      [out_data, w](int64_t y, const uint8_t* __restrict gray,
                                    const uint8_t* __restrict mean) {
                        uint8_t* __restrict row = out_data + y * w;
                        for (int32_t x = 0; x < w; ++x) row[x] = Normalise(gray[x], mean[x]);
                      },
                      &poll)) {
    return;
  }

  // Brighten against the smoothed copy and restore the dark pixels, a band
  // at a time, each band smoothed where it lies in the output. The gray
  // values are worked out again from the input instead of being kept in a
  // full-size mask. The next band's smoothing reads the last few rows of
  // this one unchanged, so their results wait in `held` until it has; no
  // band reads further up, as kSmoothBandRows outgrows the filter's reach.
  static_assert(kSmoothBandRows > kSmoothMinRows, "bands must outgrow the filter's reach");
  Image<uint8_t> smoothed;
  Image<uint8_t> held;
  std::vector<uint8_t> gray(static_cast<size_t>(w));
  int32_t held_y0 = 0;
  int32_t held_rows = 0;
  for (int32_t y0 = 0; y0 < h; y0 += kSmoothBandRows) {
    const int32_t y1 = std::min(h, y0 + kSmoothBandRows);
    if (poll.Stop(int64_t{w} * (y1 - y0))) return;
    int32_t first;
    GaussianSmooth5Band(*out, y0, y1, &first, &smoothed);
    if (held_rows > 0) {
      std::memcpy(out->Row(held_y0), held.data, static_cast<size_t>(w) * held_rows);
    }
    // Rows [hold_from, y1) are read by the next band's smoothing.
    int32_t hold_from = y1;
    if (y1 < h) {
      int32_t next_to;
      SmoothBand(y1, std::min(h, y1 + kSmoothBandRows), h, &hold_from, &next_to);
    }
    held_y0 = hold_from;
    held_rows = y1 - hold_from;
    if (held.height < held_rows) held.Allocate(w, held_rows);
    for (int32_t y = y0; y < y1; ++y) {
      GrayForDarkTest(in.Row(y), w, gray.data());
      uint8_t* row = out->Row(y);
      const uint8_t* smooth = smoothed.Row(y - first);
      if (y < hold_from) {
        FinishRowInPlace(row, smooth, gray.data(), w);
      } else {
        FinishRow(row, smooth, gray.data(), w, held.Row(y - hold_from));
      }
    }
  }
}

void OptimizeForBw(ImageView<RgbPixel> in, Image<uint8_t>* out) {
  OptimizeForBw(in, out, nullptr);
}

}  // namespace rectifier
