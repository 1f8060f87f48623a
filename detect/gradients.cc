#include "detect/gradients.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "detect/gradients_internal.h"
#include "image/filters.h"
#include "util/simd.h"

namespace rectifier {
namespace {

using gradients::kBins;
// AddVote is handed &(*bins)[bin] with bins reduced modulo kBins and no bounds check, and
// AngleOfLargestBin reads kBins floats through a bare pointer, so the two sizes must agree.
static_assert(std::tuple_size<OrientationBins>::value == kBins, "one bin per degree");

// Pixels vote in two steps: the voting pixels of a row are packed first (the
// gradient pairs of about one pixel in six), then their bins and weights are
// computed four at a time and added in the row's order. Only the order of
// the votes within a bin matters for the float sums.
constexpr int kLanes = 4;

// A voting pixel's gradients: gx in the low 16 bits, gy in the high 16.
int32_t Pack(int16_t gx, int16_t gy) {
  // Going through uint16_t stops a negative gx from sign-extending over gy's half. For gx = -3, gy
  // = 5 the halves are 0xFFFD and 0x0005, giving 0x0005FFFD.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(gx)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(gy)) << 16));
}
// Narrowing to int16_t brings the sign back: the low half 0xFFFD reads as -3 again.
int32_t LowOf(int32_t pair) { return static_cast<int16_t>(pair & 0xFFFF); }
int32_t HighOf(int32_t pair) { return static_cast<int16_t>(static_cast<uint32_t>(pair) >> 16); }

// Packs the voting pixels of [i, w) into pairs from *count on.
void PackVotersPlain(const int16_t* gx, const int16_t* gy, int i, int w, int32_t* pairs,
                     int* count) {
  int k = *count;
  for (; i < w; ++i) {
    const int32_t x = gx[i], y = gy[i];
    // Every pixel is written, but k advances only past voters, so the next pixel overwrites a weak
    // one and no branch is needed. The test is strict: (30, 10) gives exactly 1000 and is dropped,
    // (30, 11) gives 1021 and stays.
    pairs[k] = Pack(gx[i], gy[i]);
    k += x * x + y * y > gradients::kMinSquaredMagnitude ? 1 : 0;
  }
  *count = k;
}

void AddVotesPlain(const int32_t* pairs, int j, int count, OrientationBins* bins) {
  for (; j < count; ++j) {
    const int32_t x = LowOf(pairs[j]), y = HighOf(pairs[j]);
    const int bin = gradients::DirectionBin(gradients::ApproximateDirection(x, y));
    gradients::AddVote(std::sqrt(static_cast<double>(x * x + y * y)), &(*bins)[bin]);
  }
}

#if defined(HAS_GRADIENT_VOTES_SSE41) || defined(HAS_GRADIENT_VOTES_NEON)
// The byte shuffle that moves the 32-bit lanes set in a 4-bit mask to the
// front, in order.
struct PackShuffles {
  uint8_t bytes[16][16];
};
constexpr PackShuffles MakePackShuffles() {
  PackShuffles t{};
  for (int mask = 0; mask < 16; ++mask) {
    int out = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
      if (((mask >> lane) & 1) == 0) continue;
      for (int b = 0; b < 4; ++b) t.bytes[mask][4 * out + b] = static_cast<uint8_t>(4 * lane + b);
      ++out;
    }
    for (int b = 4 * out; b < 16; ++b) t.bytes[mask][b] = 0x80;
  }
  return t;
}
constexpr PackShuffles kPackShuffles = MakePackShuffles();
#endif

// The vector bodies: each packs or votes whole vectors from the start and
// returns where it stopped, with the count of packed pairs in *count.
#if defined(HAS_GRADIENT_VOTES_SSE41)
namespace sse41 {

int PackVoters(const int16_t* gx, const int16_t* gy, int w, int32_t* pairs, int* count) {
  const __m128i min_m2 = _mm_set1_epi32(gradients::kMinSquaredMagnitude);
  int k = 0, i = 0;
  for (; i + 2 * kLanes <= w; i += 2 * kLanes) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gx + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gy + i));
    const __m128i pairs_of[2] = {_mm_unpacklo_epi16(x, y), _mm_unpackhi_epi16(x, y)};
    // x * x + y * y per lane, in 32 bits.
    const __m128i m2_of[2] = {_mm_madd_epi16(pairs_of[0], pairs_of[0]),
                              _mm_madd_epi16(pairs_of[1], pairs_of[1])};
    const __m128i voting_of[2] = {_mm_cmpgt_epi32(m2_of[0], min_m2),
                                  _mm_cmpgt_epi32(m2_of[1], min_m2)};
    // Most runs of eight pixels have no voter.
    if (_mm_movemask_epi8(_mm_or_si128(voting_of[0], voting_of[1])) == 0) continue;
    for (int half = 0; half < 2; ++half) {
      const __m128i pair = pairs_of[half];
      const int mask = _mm_movemask_ps(_mm_castsi128_ps(voting_of[half]));
      const __m128i shuffle =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPackShuffles.bytes[mask]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + k), _mm_shuffle_epi8(pair, shuffle));
      // A count instruction, not a table: the next store waits for k.
      k += _mm_popcnt_u32(static_cast<unsigned>(mask));
    }
  }
  *count = k;
  return i;
}

// Four lanes of ApproximateDirection and DirectionBin: the same correctly
// rounded operations in the same order, the branches as blends.
int AddVotes(const int32_t* pairs, int count, OrientationBins* bins) {
  const __m128i zero = _mm_setzero_si128();
  const __m128 factor = _mm_set1_ps(gradients::kAtanFactor);
  const __m128 guard = _mm_set1_ps(gradients::kDivisionGuard);
  const __m128 half_pi = _mm_set1_ps(gradients::kHalfPiF);
  const __m128 three_halves_pi = _mm_set1_ps(gradients::kThreeHalvesPiF);
  const __m128 pi = _mm_set1_ps(gradients::kPiF);
  const __m128 two_pi = _mm_set1_ps(gradients::kTwoPiF);
  const __m128 degrees = _mm_set1_ps(gradients::kDegreesPerHalfTurn);
  const __m128i bins90 = _mm_set1_epi32(kBins), bins180 = _mm_set1_epi32(2 * kBins);
  const __m128i below90 = _mm_set1_epi32(kBins - 1), below180 = _mm_set1_epi32(2 * kBins - 1);
  int j = 0;
  for (; j + kLanes <= count; j += kLanes) {
    const __m128i pair = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + j));
    const __m128i x = _mm_srai_epi32(_mm_slli_epi32(pair, 16), 16);
    const __m128i y = _mm_srai_epi32(pair, 16);
    const __m128i xx = _mm_mullo_epi32(x, x), yy = _mm_mullo_epi32(y, y);
    const __m128i m2 = _mm_add_epi32(xx, yy);
    const __m128 fxx = _mm_cvtepi32_ps(xx), fyy = _mm_cvtepi32_ps(yy);
    const __m128 fxy = _mm_cvtepi32_ps(_mm_mullo_epi32(x, y));
    const __m128 steep = _mm_castsi128_ps(_mm_cmpgt_epi32(yy, xx));
    const __m128 y_negative = _mm_castsi128_ps(_mm_cmpgt_epi32(zero, y));
    const __m128 x_negative = _mm_castsi128_ps(_mm_cmpgt_epi32(zero, x));
    const __m128 larger = _mm_blendv_ps(fxx, fyy, steep);
    const __m128 smaller = _mm_blendv_ps(fyy, fxx, steep);
    const __m128 q =
        _mm_div_ps(fxy, _mm_add_ps(_mm_add_ps(larger, _mm_mul_ps(smaller, factor)), guard));
    const __m128 steep_base = _mm_blendv_ps(half_pi, three_halves_pi, y_negative);
    const __m128 flat_base = _mm_blendv_ps(_mm_and_ps(two_pi, y_negative), pi, x_negative);
    const __m128 a = _mm_blendv_ps(_mm_add_ps(flat_base, q), _mm_sub_ps(steep_base, q), steep);
    // a lies in [0, 2 pi], its whole degrees in [0, 360]: three steps of the
    // remainder.
    __m128i bin = _mm_cvttps_epi32(_mm_div_ps(_mm_mul_ps(a, degrees), pi));
    bin = _mm_sub_epi32(bin, _mm_and_si128(_mm_cmpgt_epi32(bin, below180), bins180));
    bin = _mm_sub_epi32(bin, _mm_and_si128(_mm_cmpgt_epi32(bin, below90), bins90));
    bin = _mm_sub_epi32(bin, _mm_and_si128(_mm_cmpgt_epi32(bin, below90), bins90));
    alignas(16) int32_t lane_bins[kLanes];
    alignas(16) double weights[kLanes];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane_bins), bin);
    _mm_store_pd(weights, _mm_sqrt_pd(_mm_cvtepi32_pd(m2)));
    _mm_store_pd(weights + 2, _mm_sqrt_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(m2, m2))));
    for (int l = 0; l < kLanes; ++l) gradients::AddVote(weights[l], &(*bins)[lane_bins[l]]);
  }
  return j;
}

}  // namespace sse41
#endif  // HAS_GRADIENT_VOTES_SSE41

// ARM64 only: the lanes divide, and the weights are square roots in double
// precision.
#if defined(HAS_GRADIENT_VOTES_NEON)
namespace neon {

int PackVoters(const int16_t* gx, const int16_t* gy, int w, int32_t* pairs, int* count) {
  const int32x4_t min_m2 = vdupq_n_s32(gradients::kMinSquaredMagnitude);
  const uint32x4_t lane_bit = {1, 2, 4, 8};
  int k = 0, i = 0;
  for (; i + kLanes <= w; i += kLanes) {
    const int16x4_t x = vld1_s16(gx + i), y = vld1_s16(gy + i);
    const int16x4x2_t zipped = vzip_s16(x, y);
    const int16x8_t pair16 = vcombine_s16(zipped.val[0], zipped.val[1]);
    const int32x4_t m2 = vmlal_s16(vmull_s16(x, x), y, y);
    const uint32x4_t voting = vcgtq_s32(m2, min_m2);
    const int mask = static_cast<int>(vaddvq_u32(vandq_u32(voting, lane_bit)));
    if (mask == 0) continue;  // as most runs of pixels
    const uint8x16_t shuffle = vld1q_u8(kPackShuffles.bytes[mask]);
    vst1q_u8(reinterpret_cast<uint8_t*>(pairs + k),
             vqtbl1q_u8(vreinterpretq_u8_s16(pair16), shuffle));
    // Counted from the lanes, not from a table: the next store waits for k.
    k += static_cast<int>(vaddvq_u32(vshrq_n_u32(voting, 31)));
  }
  *count = k;
  return i;
}

int AddVotes(const int32_t* pairs, int count, OrientationBins* bins) {
  const float32x4_t factor = vdupq_n_f32(gradients::kAtanFactor);
  const float32x4_t guard = vdupq_n_f32(gradients::kDivisionGuard);
  const float32x4_t half_pi = vdupq_n_f32(gradients::kHalfPiF);
  const float32x4_t three_halves_pi = vdupq_n_f32(gradients::kThreeHalvesPiF);
  const float32x4_t pi = vdupq_n_f32(gradients::kPiF);
  const float32x4_t two_pi = vdupq_n_f32(gradients::kTwoPiF);
  const float32x4_t zero = vdupq_n_f32(0.0f);
  const float32x4_t degrees = vdupq_n_f32(gradients::kDegreesPerHalfTurn);
  const int32x4_t bins90 = vdupq_n_s32(kBins), bins180 = vdupq_n_s32(2 * kBins);
  int j = 0;
  for (; j + kLanes <= count; j += kLanes) {
    const int32x4_t pair = vld1q_s32(pairs + j);
    const int32x4_t x = vshrq_n_s32(vshlq_n_s32(pair, 16), 16);
    const int32x4_t y = vshrq_n_s32(pair, 16);
    const int32x4_t xx = vmulq_s32(x, x), yy = vmulq_s32(y, y);
    const int32x4_t m2 = vaddq_s32(xx, yy);
    const float32x4_t fxx = vcvtq_f32_s32(xx), fyy = vcvtq_f32_s32(yy);
    const float32x4_t fxy = vcvtq_f32_s32(vmulq_s32(x, y));
    const uint32x4_t steep = vcgtq_s32(yy, xx);
    const uint32x4_t y_negative = vcltzq_s32(y);
    const uint32x4_t x_negative = vcltzq_s32(x);
    const float32x4_t larger = vbslq_f32(steep, fyy, fxx);
    const float32x4_t smaller = vbslq_f32(steep, fxx, fyy);
    const float32x4_t q =
        vdivq_f32(fxy, vaddq_f32(vaddq_f32(larger, vmulq_f32(smaller, factor)), guard));
    const float32x4_t steep_base = vbslq_f32(y_negative, three_halves_pi, half_pi);
    const float32x4_t flat_base = vbslq_f32(x_negative, pi, vbslq_f32(y_negative, two_pi, zero));
    const float32x4_t a = vbslq_f32(steep, vsubq_f32(steep_base, q), vaddq_f32(flat_base, q));
    int32x4_t bin = vcvtq_s32_f32(vdivq_f32(vmulq_f32(a, degrees), pi));
    bin = vsubq_s32(bin, vandq_s32(vreinterpretq_s32_u32(vcgeq_s32(bin, bins180)), bins180));
    bin = vsubq_s32(bin, vandq_s32(vreinterpretq_s32_u32(vcgeq_s32(bin, bins90)), bins90));
    bin = vsubq_s32(bin, vandq_s32(vreinterpretq_s32_u32(vcgeq_s32(bin, bins90)), bins90));
    int32_t lane_bins[kLanes];
    double weights[kLanes];
    vst1q_s32(lane_bins, bin);
    vst1q_f64(weights, vsqrtq_f64(vcvtq_f64_s64(vmovl_s32(vget_low_s32(m2)))));
    vst1q_f64(weights + 2, vsqrtq_f64(vcvtq_f64_s64(vmovl_s32(vget_high_s32(m2)))));
    for (int l = 0; l < kLanes; ++l) gradients::AddVote(weights[l], &(*bins)[lane_bins[l]]);
  }
  return j;
}

}  // namespace neon
#endif  // HAS_GRADIENT_VOTES_NEON

// The voting pixels of a row packed into pairs; returns how many.
int PackVoters(const int16_t* gx, const int16_t* gy, int w, int32_t* pairs) {
  int i = 0, k = 0;
#if defined(HAS_GRADIENT_VOTES_SSE41)
  i = sse41::PackVoters(gx, gy, w, pairs, &k);
#elif defined(HAS_GRADIENT_VOTES_NEON)
  i = neon::PackVoters(gx, gy, w, pairs, &k);
#endif
  PackVotersPlain(gx, gy, i, w, pairs, &k);
  return k;
}

void AddVotes(const int32_t* pairs, int count, OrientationBins* bins) {
  int j = 0;
#if defined(HAS_GRADIENT_VOTES_SSE41)
  j = sse41::AddVotes(pairs, count, bins);
#elif defined(HAS_GRADIENT_VOTES_NEON)
  j = neon::AddVotes(pairs, count, bins);
#endif
  AddVotesPlain(pairs, j, count, bins);
}

}  // namespace

// Splits the kernel in two: a horizontal difference into t, within +-255, then vertical weights 1,
// 2, 1, which bring the range to +-1020 and still fit int16_t.
void ComputeSobelX(ImageView<uint8_t> image, Image<int16_t>* gx) {
  EnsureSameSize(image, gx);
  const int w = image.width, h = image.height;
  if (w == 0 || h == 0) return;
  Image<int16_t> t(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = image.Row(y);
    int16_t* out = t.Row(y);
    // With one column both writes hit the same pixel and the loop below does not run, so the
    // derivative is 0 everywhere.
    out[0] = 0;
    out[w - 1] = 0;
    for (int x = 1; x <= w - 2; ++x) out[x] = static_cast<int16_t>(in[x + 1] - in[x - 1]);
  }
  for (int y = 0; y < h; ++y) {
    // The row outside is the mirror of the row inside; a single row is its
    // own neighbour.
    const int16_t* up = t.Row(y > 0 ? y - 1 : (h > 1 ? 1 : 0));
    const int16_t* mid = t.Row(y);
    const int16_t* down = t.Row(y < h - 1 ? y + 1 : (h > 1 ? h - 2 : 0));
    int16_t* out = gx->Row(y);
    for (int x = 0; x < w; ++x) out[x] = static_cast<int16_t>(up[x] + 2 * mid[x] + down[x]);
  }
}

// Smooths horizontally into t first, at most 4 * 255 = 1020, then subtracts the row above from the
// row below.
void ComputeSobelY(ImageView<uint8_t> image, Image<int16_t>* gy) {
  EnsureSameSize(image, gy);
  const int w = image.width, h = image.height;
  if (w == 0 || h == 0) return;
  Image<int16_t> t(w, h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* __restrict in = image.Row(y);
    int16_t* __restrict out = t.Row(y);
    // Handled apart because the border formulas below read in[1] and in[w - 2], which lie outside
    // a one-pixel row.
    if (w == 1) {  // the pixel is its own neighbour on both sides
      out[0] = static_cast<int16_t>(4 * in[0]);
      continue;
    }
    // The border columns mirror their one neighbour; the interior needs no
    // index tests.
    out[0] = static_cast<int16_t>(2 * (in[0] + in[1]));
    for (int x = 1; x <= w - 2; ++x) {
      out[x] = static_cast<int16_t>(in[x - 1] + 2 * in[x] + in[x + 1]);
    }
    out[w - 1] = static_cast<int16_t>(2 * (in[w - 2] + in[w - 1]));
  }
  for (int y = 0; y < h; ++y) {
    int16_t* __restrict out = gy->Row(y);
    // Mirroring makes the rows above and below a border row identical, so their difference is 0.
    // The early exit also keeps t.Row from being asked for row -1 or h.
    if (y == 0 || y == h - 1) {
      std::fill(out, out + w, 0);
      continue;
    }
    const int16_t* __restrict up = t.Row(y - 1);
    const int16_t* __restrict down = t.Row(y + 1);
    for (int x = 0; x < w; ++x) out[x] = static_cast<int16_t>(down[x] - up[x]);
  }
}

// Only gx's size drives the loops, so gy must be at least as large. The bins are cleared once and
// then accumulate over the rows from top to bottom.
void OrientationHistogram(ImageView<int16_t> gx, ImageView<int16_t> gy, OrientationBins* bins) {
  bins->fill(0.0f);
  // A whole vector's store may reach past a row's last voter.
  std::vector<int32_t> pairs(static_cast<size_t>(gx.width) + 2 * kLanes);
  for (int row = 0; row < gx.height; ++row) {
    const int count = PackVoters(gx.Row(row), gy.Row(row), gx.width, pairs.data());
    AddVotes(pairs.data(), count, bins);
  }
}

float DominantOrientationAngle(ImageView<int16_t> gx, ImageView<int16_t> gy) {
  OrientationBins bins;
  OrientationHistogram(gx, gy, &bins);
  return DominantAngleOf(bins);
}

// Ties go to the lowest bin, and bins above 44 wrap to negative degrees before the sign flips: bin
// 10 gives -10 degrees, bin 50 becomes -40 and gives +40, in radians.
float DominantAngleOf(const OrientationBins& bins) {
  return gradients::AngleOfLargestBin(bins.data());
}

void ComputeGradients(ImageView<uint8_t> image, Image<int16_t>* gx, Image<int16_t>* gy,
                      OrientationBins* bins) {
  const int w = image.width, h = image.height;
  // The border columns below read two neighbouring pixels, so narrower or empty images take the
  // separate passes, which handle those sizes.
  if (w < 2 || h < 1) {
    ComputeSobelX(image, gx);
    ComputeSobelY(image, gy);
    OrientationHistogram(*gx, *gy, bins);
    return;
  }
  EnsureSameSize(image, gx);
  EnsureSameSize(image, gy);
  bins->fill(0.0f);
  // One scratch buffer serves all rows; each PackVoters call starts again at its front.
  std::vector<int32_t> pairs(static_cast<size_t>(w) + 2 * kLanes);
  for (int y = 0; y < h; ++y) {
    // The mirrored row outside makes the vertical derivative of the first and
    // last rows 0, and a single row its own neighbours.
    const uint8_t* __restrict up = image.Row(y > 0 ? y - 1 : (h > 1 ? 1 : 0));
    const uint8_t* __restrict mid = image.Row(y);
    const uint8_t* __restrict down = image.Row(y < h - 1 ? y + 1 : (h > 1 ? h - 2 : 0));
    int16_t* __restrict x_out = gx->Row(y);
    int16_t* __restrict y_out = gy->Row(y);
    x_out[0] = 0;
    x_out[w - 1] = 0;
    // The missing column mirrors its neighbour, turning the weights 1, 2, 1 into 2 and 2. With w =
    // 2 these two lines fill the whole row.
    y_out[0] = static_cast<int16_t>(2 * (down[0] + down[1]) - 2 * (up[0] + up[1]));
    y_out[w - 1] =
        static_cast<int16_t>(2 * (down[w - 2] + down[w - 1]) - 2 * (up[w - 2] + up[w - 1]));
    // Across a vertical edge from 0 to 10, `before` is 0 and `after` 40, so gx = 40 and gy = 0;
    // 1600 passes the threshold and adds 40 to bin 0.
    for (int x = 1; x <= w - 2; ++x) {
      const int before = up[x - 1] + 2 * mid[x - 1] + down[x - 1];
      const int after = up[x + 1] + 2 * mid[x + 1] + down[x + 1];
      const int above = up[x - 1] + 2 * up[x] + up[x + 1];
      const int below = down[x - 1] + 2 * down[x] + down[x + 1];
      x_out[x] = static_cast<int16_t>(after - before);
      y_out[x] = static_cast<int16_t>(below - above);
    }
    // Voting row by row, top to bottom, keeps OrientationHistogram's order, so the rounded float
    // sums agree with the separate passes.
    const int count = PackVoters(x_out, y_out, w, pairs.data());
    AddVotes(pairs.data(), count, bins);
  }
}

}  // namespace rectifier
