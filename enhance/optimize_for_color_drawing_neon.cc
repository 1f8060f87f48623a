// The colour drawing's NEON bodies, sixteen pixels a block.
#include "enhance/optimize_for_color_drawing.h"
#include "enhance/optimize_for_color_drawing_internal.h"
#include "util/simd.h"

// The loops over a block's vectors are unrolled by pragma: -O2 leaves them
// rolled, with the vectors kept in memory.

namespace rectifier {
namespace color_drawing {

#if defined(HAS_BYTE_SUM_NEON)
namespace neon {

// Assigns *sum, where Draw adds to its *luma_sum. The last count % 16 bytes are left to the
// caller, which goes on from the returned index.
int64_t SumOfBytes(const uint8_t* p, int64_t count, uint64_t* sum) {
  int64_t i = 0;
  uint64x2_t acc = vdupq_n_u64(0);
  // Each step widens as it adds pairs, 8 to 16 to 32 to 64 bits, so no lane can overflow: a block
  // adds at most 8 * 255 = 2040 to each 64-bit lane.
  for (; i + 16 <= count; i += 16) acc = vpadalq_u32(acc, vpaddlq_u16(vpaddlq_u8(vld1q_u8(p + i))));
  *sum = vgetq_lane_u64(acc, 0) + vgetq_lane_u64(acc, 1);
  return i;
}

}  // namespace neon
#endif  // HAS_BYTE_SUM_NEON

#if defined(HAS_COLOR_DRAWING_NEON)
namespace neon {
namespace {

using namespace color_drawing_steps;  // NOLINT(build/namespaces): the steps and their constants

inline bool AnyLane(uint8x16_t m) {
  const uint64x2_t w = vreinterpretq_u64_u8(m);
  return (vgetq_lane_u64(w, 0) | vgetq_lane_u64(w, 1)) != 0;
}

// As in the SSE form: the truncated single-precision quotient is exact
// unless 10000 divides n, and those lanes take the double form's value.
struct PixelLanes {
  uint8x16_t luma, spread;
};

// Inlined by force, as the SSE body's.
__attribute__((always_inline)) inline PixelLanes LumaLanes(const uint8x16x3_t& rgb,
                                                           const uint8_t* p) {
  // `p` must point at the 48 bytes that `rgb` was loaded from: the double path below reads its
  // pixels there again.
  const uint8x16_t red = rgb.val[0], green = rgb.val[1], blue = rgb.val[2];
  PixelLanes l;
  l.spread = vsubq_u8(vmaxq_u8(red, vmaxq_u8(green, blue)), vminq_u8(red, vminq_u8(green, blue)));
  const float32x4_t inverse = vdupq_n_f32(1.0f / static_cast<float>(kLumaScale));
  // The rounded inverse could put a multiple of 10000 just under its quotient. The half lifts it
  // clear: white's n = 2550000 gives about 255.00005 and truncates to 255. The rounding error,
  // about 3 * 10^-5 at most, is below 0.5 / 10000, so a remainder of 9999 does not reach the next
  // integer either.
  const float32x4_t half = vdupq_n_f32(0.5f);
  uint16x8_t q16[2], exact16[2];
#pragma GCC unroll 4
  for (int h = 0; h < 2; ++h) {
    const uint16x8_t r16 = vmovl_u8(h == 0 ? vget_low_u8(red) : vget_high_u8(red));
    const uint16x8_t g16 = vmovl_u8(h == 0 ? vget_low_u8(green) : vget_high_u8(green));
    const uint16x8_t b16 = vmovl_u8(h == 0 ? vget_low_u8(blue) : vget_high_u8(blue));
    uint16x4_t q4[2], exact4[2];
#pragma GCC unroll 4
    for (int k = 0; k < 2; ++k) {
      // n is at most 10000 * 255 = 2550000, which fits the 32-bit lanes and, with the half added,
      // is still exact in single precision.
      uint32x4_t n = vmull_n_u16(k == 0 ? vget_low_u16(r16) : vget_high_u16(r16),
                                 static_cast<uint16_t>(kLumaIntR));
      n = vmlal_n_u16(n, k == 0 ? vget_low_u16(g16) : vget_high_u16(g16),
                      static_cast<uint16_t>(kLumaIntG));
      n = vmlal_n_u16(n, k == 0 ? vget_low_u16(b16) : vget_high_u16(b16),
                      static_cast<uint16_t>(kLumaIntB));
      const uint32x4_t quotient =
          vcvtq_u32_f32(vmulq_f32(vaddq_f32(vcvtq_f32_u32(n), half), inverse));
      q4[k] = vmovn_u32(quotient);
      // All ones where 10000 divides n, the lanes whose quotient may be one above Luma709.
      // Narrowing keeps such a mask whole.
      exact4[k] = vmovn_u32(vceqq_u32(vmulq_n_u32(quotient, kLumaScale), n));
    }
    q16[h] = vcombine_u16(q4[0], q4[1]);
    exact16[h] = vcombine_u16(exact4[0], exact4[1]);
  }
  l.luma = vcombine_u8(vmovn_u16(q16[0]), vmovn_u16(q16[1]));
  const uint8x16_t exact = vcombine_u8(vmovn_u16(exact16[0]), vmovn_u16(exact16[1]));
  // A block with any neutral pixel goes on, since n = 10000 v there; only blocks without an exact
  // lane leave here.
  if (!AnyLane(exact)) return l;
  // A spread of 0 means r = g = b, so red alone gives v for the table lookup.
  const uint8x16_t neutral = vceqq_u8(l.spread, vdupq_n_u8(0));
  const NeutralLumaBits& bits = NeutralLumaLow();
  uint8x8x4_t table;
  for (int t = 0; t < 4; ++t) table.val[t] = vld1_u8(bits.bytes + 8 * t);
  // The index is 0 to 31, within the 32 bytes of the table, so no lookup falls outside it.
  const uint8x16_t index = vshrq_n_u8(red, 3);
  const uint8x16_t byte =
      vcombine_u8(vtbl4_u8(table, vget_low_u8(index)), vtbl4_u8(table, vget_high_u8(index)));
  const uint8x16_t bit =
      vshlq_u8(vdupq_n_u8(1), vreinterpretq_s8_u8(vandq_u8(red, vdupq_n_u8(7))));
  // All ones is -1 in byte arithmetic, so adding it to red below gives v - 1: white's 255 becomes
  // 254.
  const uint8x16_t lowered = vtstq_u8(byte, bit);  // all ones or 0
  l.luma = vbslq_u8(vandq_u8(exact, neutral), vaddq_u8(red, lowered), l.luma);
  // Exact lanes with unequal channels are not in the table, so each goes through Luma709 itself.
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

// What DrawBlock carries from block to block within one call of Draw.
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
  // A threshold of 256 is clamped to 255 above, and a gray of 255 would then pass as light. The
  // zero mask prevents that, so every gray value counts as below the threshold, as in DrawPixel.
  d.reachable = vdupq_n_u8(threshold <= 255 ? 0xff : 0);
  d.luma_sum = vdupq_n_u32(0);
  d.luma_total = 0;
  d.blocks = 0;
  return d;
}

inline uint64_t LumaSumOf(const DrawLanes& d) {
  // The 64-bit total comes first, so the lanes are added in 64 bits and their sum cannot wrap.
  return d.luma_total + vgetq_lane_u32(d.luma_sum, 0) + vgetq_lane_u32(d.luma_sum, 1) +
         vgetq_lane_u32(d.luma_sum, 2) + vgetq_lane_u32(d.luma_sum, 3);
}

// Lane k's bit as bit k (lanes all ones or 0).
inline uint32_t LaneBits(uint8x16_t lanes) {
  // Each half holds distinct powers of two, so three pairwise additions gather it into one byte
  // without carries. Lanes 0 and 9 set give bytes 1 and 2, thus 0x0201.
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
  // 2^20 blocks add at most 1016 * 2^20, about 1.07 * 10^9, to a lane, well below 2^32. LumaSumOf
  // includes the old total, hence the plain assignment.
  if (++d->blocks == 1 << 20) {
    d->luma_total = LumaSumOf(*d);
    d->luma_sum = vdupq_n_u32(0);
    d->blocks = 0;
  }
  const uint8x8_t thirteen = vdup_n_u8(kColorSpreadPercent), hundred = vdup_n_u8(100);
  // The opposite of IsColoured, so equality counts as coloured: luminance 100 with spread 13
  // compares 1300 with 1300 and is coloured, with spread 12 it is plain. A black pixel, 0 against
  // 0, is coloured too. The products stay within 16 bits, at most 25500.
  const uint16x8_t plain0 = vcgtq_u16(vmull_u8(vget_low_u8(l.luma), thirteen),
                                      vmull_u8(vget_low_u8(l.spread), hundred));
  const uint16x8_t plain1 = vcgtq_u16(vmull_u8(vget_high_u8(l.luma), thirteen),
                                      vmull_u8(vget_high_u8(l.spread), hundred));
  const uint8x16_t light = vandq_u8(vcgeq_u8(v, d->threshold), d->reachable);
  const uint8x16_t gray_path =
      vorrq_u8(vcombine_u8(vmovn_u16(plain0), vmovn_u16(plain1)), light);
  const uint8x16_t colour = vmvnq_u8(gray_path);
  uint8x16x3_t out;
#pragma GCC unroll 4
  for (int c = 0; c < 3; ++c) out.val[c] = vbslq_u8(colour, rgb.val[c], v);
  // Stored only after the block's last read of `p`, so `o` may be the same memory.
  vst3q_u8(o, out);
  return AnyLane(colour) ? LaneBits(colour) : 0;
}

// min(255, (c * multiplier) >> 20): c * (m >> 16) + ((c * (m & 0xffff)) >> 16)
// is exact and below 2^16.
inline uint8x16_t ScaleLanes(uint8x16_t x, uint16_t high, uint16_t low) {
  uint8x8_t half[2];
#pragma GCC unroll 4
  for (int h = 0; h < 2; ++h) {
    const uint16x8_t x16 = vmovl_u8(h == 0 ? vget_low_u8(x) : vget_high_u8(x));
    const uint16x8_t fraction = vcombine_u16(vshrn_n_u32(vmull_n_u16(vget_low_u16(x16), low), 16),
                                             vshrn_n_u32(vmull_n_u16(vget_high_u16(x16), low), 16));
    // The shift by the remaining 4 bits saturates, which is the min with 255. With multiplier 1.5
    // * 2^20, high is 24 and low 0: c = 100 gives 2400 >> 4 = 150, c = 200 gives 300, held at 255.
    half[h] = vqshrn_n_u16(vaddq_u16(vmulq_n_u16(x16, high), fraction), kScaleShift - 16);
  }
  return vcombine_u8(half[0], half[1]);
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
    // DrawBlock has loaded its sixteen gray values before Set can write a word, which matters when
    // the bits are stored over the gray page.
    colour->Set(first + i, DrawBlock(src + 3 * i, gray + i, dst + 3 * i, &lanes), 16);
  }
  *luma_sum += LumaSumOf(lanes);
  return i;
}


namespace {

// Scales in place the pixels among sixteen whose bits are set.
void ScaleBlock(uint8_t* o, uint32_t bits, const ChannelScaling& s) {
  static const uint8_t kBits[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t spread_bytes = vcombine_u8(vdup_n_u8(static_cast<uint8_t>(bits)),
                                              vdup_n_u8(static_cast<uint8_t>(bits >> 8)));
  // The reverse of LaneBits: the low byte of `bits` fills lanes 0 to 7, the high byte lanes 8 to
  // 15, and each lane tests its own bit.
  const uint8x16_t colour = vtstq_u8(spread_bytes, vld1q_u8(kBits));
  const uint16_t high = static_cast<uint16_t>(s.multiplier >> 16);
  const uint16_t low = static_cast<uint16_t>(s.multiplier & 0xffff);
  uint8x16x3_t rgb = vld3q_u8(o);
#pragma GCC unroll 4
  for (int c = 0; c < 3; ++c) {
    // Unselected pixels are written back unchanged, so the gray ones keep their value.
    rgb.val[c] = vbslq_u8(colour, ScaleLanes(rgb.val[c], high, low), rgb.val[c]);
  }
  vst3q_u8(o, rgb);
}

}  // namespace

// Each block is loaded and stored as 48 bytes, so a partial last block must stay out of the range;
// ScaleRun does it through the table.
void ScaleBlocks(uint8_t* dst, const ColourBits& colour, int64_t first_word, int64_t end_word,
                 const ChannelScaling& s) {
  constexpr int64_t kAhead = 16;
  for (int64_t k = first_word; k < end_word; ++k) {
    // The page comes back from memory, in blocks the hardware may not
    // foresee when colour is sparse: the blocks a few ahead are fetched.
    if (k + kAhead < end_word) __builtin_prefetch(dst + 48 * (k + kAhead), 1);
    const uint32_t bits = colour.Word(k);
    // A word without bits leaves its block of the page unread and unwritten.
    if (bits != 0) ScaleBlock(dst + 48 * k, bits, s);
  }
}

}  // namespace neon
#endif  // HAS_COLOR_DRAWING_NEON

}  // namespace color_drawing
}  // namespace rectifier
