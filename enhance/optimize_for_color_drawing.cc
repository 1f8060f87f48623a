#include "enhance/optimize_for_color_drawing.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "enhance/optimize_for_bw.h"
#include "enhance/channel_spread.h"
#include "enhance/color_drawing_steps.h"
#include "enhance/pixel_runs.h"
#include "enhance/rgb_lanes.h"

namespace rectifier {
namespace {

using namespace color_drawing_steps;  // NOLINT(build/namespaces): the steps and their constants

constexpr double kLumaWeightR = 0.2126;
constexpr double kLumaWeightG = 0.7152;
constexpr double kLumaWeightB = 0.0722;

// Pixels per chunk of the row helpers below: the channels are split into
// plain arrays first, which the vectoriser handles, unlike packed pixels.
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

// Splits `count` (<= kChunk) pixels into channel arrays.
void SplitChannels(const RgbPixel* __restrict pixels, int count, uint32_t* __restrict r,
                   uint32_t* __restrict g, uint32_t* __restrict b) {
  const uint8_t* __restrict q = reinterpret_cast<const uint8_t*>(pixels);
  for (int k = 0; k < count; ++k) {
    r[k] = q[3 * k];
    g[k] = q[3 * k + 1];
    b[k] = q[3 * k + 2];
  }
}

// Luma709 of `count` (<= kChunk) pixels given as channel arrays; with
// `spread`, also their colour spread.
template <bool kWithSpread>
void LumaOfChannels(const uint32_t* __restrict r, const uint32_t* __restrict g,
                    const uint32_t* __restrict b, int count, uint32_t* __restrict luma,
                    uint32_t* __restrict spread) {
  uint32_t on_integer = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t n = kLumaIntR * r[k] + kLumaIntG * g[k] + kLumaIntB * b[k];
    const uint32_t q = n / kLumaScale;
    luma[k] = q;
    on_integer |= static_cast<uint32_t>(q * kLumaScale == n);
    if (kWithSpread) {
      spread[k] = ChannelSpread(r[k], g[k], b[k]);
    }
  }
  if (on_integer == 0) return;
  for (int k = 0; k < count; ++k) {
    const uint32_t n = kLumaIntR * r[k] + kLumaIntG * g[k] + kLumaIntB * b[k];
    if (luma[k] * kLumaScale == n) {
      luma[k] = Luma709(static_cast<uint8_t>(r[k]), static_cast<uint8_t>(g[k]),
                        static_cast<uint8_t>(b[k]));
    }
  }
}

#if defined(RECTIFIER_RGB_SSE2) || defined(RECTIFIER_RGB_NEON)
constexpr int kLumaBlock = rgb_lanes::kBlock;

// Luma709 of sixteen pixels in vector lanes, and with `spread` their colour
// spread. n = 2126 r + 7152 g + 722 b is below 2^22, so its products and
// sums in single precision are exact; n * (1 / 10000) in single precision is
// within 255 * 2^-23 of n / 10000, so its truncation q is off by at most one,
// which the exact remainder n - 10000 q tells and corrects. The lanes where
// 10000 divides n take the double path, as LumaOfChannels does.
template <bool kWithSpread>
void LumaBlock(const uint8_t* p, uint32_t* luma, uint32_t* spread) {
  const float scale = static_cast<float>(kLumaScale);
  const float inverse = 1.0f / scale;
  uint32_t on_integer = 0;
#if defined(RECTIFIER_RGB_SSE2)
  __m128 red[4], green[4], blue[4];
  rgb_lanes::SplitBlock(p, red, green, blue);
  const __m128 vscale = _mm_set1_ps(scale), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  for (int k = 0; k < 4; ++k) {
    const __m128 n = _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(red[k], _mm_set1_ps(static_cast<float>(kLumaIntR))),
                   _mm_mul_ps(green[k], _mm_set1_ps(static_cast<float>(kLumaIntG)))),
        _mm_mul_ps(blue[k], _mm_set1_ps(static_cast<float>(kLumaIntB))));
    __m128 q = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(n, _mm_set1_ps(inverse))));
    const __m128 remainder = _mm_sub_ps(n, _mm_mul_ps(q, vscale));
    q = _mm_sub_ps(q, _mm_and_ps(_mm_cmplt_ps(remainder, zero), one));
    q = _mm_add_ps(q, _mm_and_ps(_mm_cmpge_ps(remainder, vscale), one));
    const __m128 exact = _mm_cmpeq_ps(_mm_sub_ps(n, _mm_mul_ps(q, vscale)), zero);
    on_integer |= static_cast<uint32_t>(_mm_movemask_ps(exact)) << (4 * k);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + 4 * k), _mm_cvttps_epi32(q));
    if (kWithSpread) {
      const __m128 hi = _mm_max_ps(red[k], _mm_max_ps(green[k], blue[k]));
      const __m128 lo = _mm_min_ps(red[k], _mm_min_ps(green[k], blue[k]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(spread + 4 * k),
                       _mm_cvttps_epi32(_mm_sub_ps(hi, lo)));
    }
  }
#else
  const uint8x16x3_t rgb = vld3q_u8(p);
  const uint8x16_t spreads = vsubq_u8(vmaxq_u8(rgb.val[0], vmaxq_u8(rgb.val[1], rgb.val[2])),
                                      vminq_u8(rgb.val[0], vminq_u8(rgb.val[1], rgb.val[2])));
  const float32x4_t vscale = vdupq_n_f32(scale), one = vdupq_n_f32(1.0f), zero = vdupq_n_f32(0.0f);
  for (int h = 0; h < 2; ++h) {
    const uint16x8_t r16 = vmovl_u8(h == 0 ? vget_low_u8(rgb.val[0]) : vget_high_u8(rgb.val[0]));
    const uint16x8_t g16 = vmovl_u8(h == 0 ? vget_low_u8(rgb.val[1]) : vget_high_u8(rgb.val[1]));
    const uint16x8_t b16 = vmovl_u8(h == 0 ? vget_low_u8(rgb.val[2]) : vget_high_u8(rgb.val[2]));
    const uint16x8_t s16 = vmovl_u8(h == 0 ? vget_low_u8(spreads) : vget_high_u8(spreads));
    for (int k = 0; k < 2; ++k) {
      const uint16x4_t r = k == 0 ? vget_low_u16(r16) : vget_high_u16(r16);
      const uint16x4_t g = k == 0 ? vget_low_u16(g16) : vget_high_u16(g16);
      const uint16x4_t b = k == 0 ? vget_low_u16(b16) : vget_high_u16(b16);
      // The integer n directly: below 2^22 in 32-bit lanes.
      uint32x4_t n32 = vmull_n_u16(r, static_cast<uint16_t>(kLumaIntR));
      n32 = vmlal_n_u16(n32, g, static_cast<uint16_t>(kLumaIntG));
      n32 = vmlal_n_u16(n32, b, static_cast<uint16_t>(kLumaIntB));
      const float32x4_t n = vcvtq_f32_u32(n32);
      float32x4_t q = vcvtq_f32_u32(vcvtq_u32_f32(vmulq_n_f32(n, inverse)));
      const float32x4_t remainder = vsubq_f32(n, vmulq_f32(q, vscale));
      q = vbslq_f32(vcltq_f32(remainder, zero), vsubq_f32(q, one), q);
      q = vbslq_f32(vcgeq_f32(remainder, vscale), vaddq_f32(q, one), q);
      const uint32x4_t exact = vceqq_f32(vsubq_f32(n, vmulq_f32(q, vscale)), zero);
      const int lane0 = 8 * h + 4 * k;
      vst1q_u32(luma + lane0, vcvtq_u32_f32(q));
      uint32_t flags[4];
      vst1q_u32(flags, exact);
      for (int i = 0; i < 4; ++i) on_integer |= (flags[i] & 1u) << (lane0 + i);
      if (kWithSpread) {
        vst1q_u32(spread + lane0,
                  vmovl_u16(k == 0 ? vget_low_u16(s16) : vget_high_u16(s16)));
      }
    }
  }
#endif
  while (on_integer != 0) {
    const int i = __builtin_ctz(on_integer);
    on_integer &= on_integer - 1;
    luma[i] = Luma709(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  }
}
#endif

// Luma709 of `count` (<= kChunk) pixels, and with `spread` their colour
// spread: by vector blocks where the target has them, the rest split into
// channel arrays.
template <bool kWithSpread>
void LumaOfPixels(const RgbPixel* pixels, int count, uint32_t* luma, uint32_t* spread) {
  int i = 0;
#if defined(RECTIFIER_RGB_SSE2) || defined(RECTIFIER_RGB_NEON)
  const uint8_t* p = reinterpret_cast<const uint8_t*>(pixels);
  for (; i + kLumaBlock <= count; i += kLumaBlock) {
    LumaBlock<kWithSpread>(p + 3 * i, luma + i, kWithSpread ? spread + i : nullptr);
  }
#endif
  if (i == count) return;
  uint32_t r[kChunk], g[kChunk], b[kChunk];
  SplitChannels(pixels + i, count - i, r, g, b);
  LumaOfChannels<kWithSpread>(r, g, b, count - i, luma + i, kWithSpread ? spread + i : nullptr);
}

// Writes (v, v, v) for each of `count` gray values.
void WriteGray(const uint8_t* __restrict v, int count, uint8_t* __restrict o) {
  for (int k = 0; k < count; ++k) o[3 * k] = o[3 * k + 1] = o[3 * k + 2] = v[k];
}

}  // namespace

uint32_t Luma709(uint8_t r, uint8_t g, uint8_t b) {
  double t = static_cast<double>(g) * kLumaWeightG;
  t = t + static_cast<double>(r) * kLumaWeightR;
  t = t + static_cast<double>(b) * kLumaWeightB;
  return static_cast<uint32_t>(t);  // t lies in [0, 255).
}

void Luma709Row(const RgbPixel* pixels, int64_t count, uint32_t* luma) {
  for (int64_t i = 0; i < count; i += kChunk) {
    const int chunk = static_cast<int>(std::min<int64_t>(kChunk, count - i));
    LumaOfPixels<false>(pixels + i, chunk, luma + i, nullptr);
  }
}

void Luma709AndSpreadRow(const RgbPixel* pixels, int64_t count, uint32_t* luma,
                         uint32_t* spread) {
  for (int64_t i = 0; i < count; i += kChunk) {
    const int chunk = static_cast<int>(std::min<int64_t>(kChunk, count - i));
    LumaOfPixels<true>(pixels + i, chunk, luma + i, spread + i);
  }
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
  uint64_t luma_sum = 0;
  uint64_t gray_sum = 0;
  const uint8_t* __restrict gray = bw.data;
  for (int64_t i = 0; i < n; ++i) gray_sum += gray[i];
  uint32_t luma[kChunk], spread[kChunk];
  for (int32_t y = 0; y < runs.height; ++y) {
    for (int32_t x = 0; x < runs.width; x += kChunk) {
      const int count = std::min(kChunk, runs.width - x);
      if (poll.Stop(count)) return;
      LumaOfPixels<false>(runs.Row(y) + x, count, luma, nullptr);
      uint32_t chunk_sum = 0;  // below 64 * 256
      for (int k = 0; k < count; ++k) chunk_sum += luma[k];
      luma_sum += chunk_sum;
    }
  }
  const PageValues page =
      MakePageValues(static_cast<double>(luma_sum), static_cast<double>(gray_sum), n);
  // The ratio is one number for the page, so a channel's scaled value
  // depends on its value alone.
  std::array<uint8_t, 256> scaled;
  for (int c = 0; c < 256; ++c) scaled[c] = ScaleChannel(page.ratio, static_cast<uint8_t>(c));
  // The colour test matters only below the white threshold: it is made
  // again, from the luminance and the spread, just for the chunks that hold
  // such pixels (on a drawing, most of the page is paper above it).
  uint8_t* const out_bytes = reinterpret_cast<uint8_t*>(out->data);
  const uint32_t threshold = page.white_threshold;
  for (int32_t y = 0; y < runs.height; ++y) {
    const int64_t row_start = static_cast<int64_t>(y) * runs.width;
    const uint8_t* __restrict src = reinterpret_cast<const uint8_t*>(runs.Row(y));
    for (int32_t x = 0; x < runs.width; x += kChunk) {
      const int64_t i = row_start + x;
      const int count = std::min(kChunk, runs.width - x);
      if (poll.Stop(count)) return;
      const uint8_t* __restrict v = gray + i;
      uint8_t colour[kChunk];
      uint32_t any_dark = 0;
      for (int k = 0; k < count; ++k) {
        colour[k] = static_cast<uint8_t>(v[k] < threshold);
        any_dark |= colour[k];
      }
      uint32_t any_colour = 0;
      if (any_dark != 0) {
        LumaOfPixels<true>(runs.Row(y) + x, count, luma, spread);
        for (int k = 0; k < count; ++k) {
          colour[k] = static_cast<uint8_t>(colour[k] & IsColoured(spread[k], luma[k]));
          any_colour |= colour[k];
        }
      }
      uint8_t* o = out_bytes + 3 * i;
      const uint8_t* p = src + 3 * static_cast<int64_t>(x);
      if (any_colour != 0) {
        for (int k = 0; k < count; ++k) {
          if (colour[k]) {
            const uint8_t cr = p[3 * k], cg = p[3 * k + 1], cb = p[3 * k + 2];
            o[3 * k] = scaled[cr];
            o[3 * k + 1] = scaled[cg];
            o[3 * k + 2] = scaled[cb];
          } else {
            o[3 * k] = o[3 * k + 1] = o[3 * k + 2] = v[k];
          }
        }
      } else {
        WriteGray(v, count, o);
      }
    }
  }
}

void OptimizeForColorDrawing(ImageView<RgbPixel> in, Image<RgbPixel>* out) {
  OptimizeForColorDrawing(in, out, nullptr);
}

}  // namespace rectifier
