// The warp's NEON bodies, four pixels of a chunk at a time: the blend on
// ARM64 and ARMv7, the positions on ARM64 alone, with its vector division.
#include "rectify/warp_internal.h"
#include "util/simd.h"

namespace rectifier {
namespace warp_sample {
namespace neon {

#if defined(HAS_WARP_POSITIONS_NEON)
// Every step is one IEEE operation in each lane, as the scalar code does it,
// and fcvtzs truncates as the exact conversion does: saturating, NaN to 0.
int Positions(const Matrix3x3& m, const Projection& row, int32_t x0, int count, ChunkScratch* s,
              PositionRange* range) {
  const float32x4_t m00 = vdupq_n_f32(m.m00), m01 = vdupq_n_f32(m.m01);
  const float32x4_t m02 = vdupq_n_f32(m.m02);
  const float32x4_t row_u = vdupq_n_f32(row.u), row_v = vdupq_n_f32(row.v);
  const float32x4_t row_w = vdupq_n_f32(row.w);
  const float32x4_t scale = vdupq_n_f32(kSubpixelScale), half = vdupq_n_f32(0.5f);
  const int32_t lanes[4] = {0, 1, 2, 3};
  int32x4_t x = vaddq_s32(vdupq_n_s32(x0), vld1q_s32(lanes));
  int32x4_t least = vdupq_n_s32(range->least);
  int32x4_t greatest_x = vdupq_n_s32(range->greatest_x);
  int32x4_t greatest_y = vdupq_n_s32(range->greatest_y);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const float32x4_t fx = vcvtq_f32_s32(x);
    x = vaddq_s32(x, vdupq_n_s32(4));
    const float32x4_t u = vaddq_f32(row_u, vmulq_f32(m00, fx));
    const float32x4_t v = vaddq_f32(row_v, vmulq_f32(m01, fx));
    const float32x4_t w = vaddq_f32(row_w, vmulq_f32(m02, fx));
    const uint32x4_t k_bits =
        vbicq_u32(vreinterpretq_u32_f32(vdivq_f32(scale, w)), vceqzq_f32(w));
    const float32x4_t k = vreinterpretq_f32_u32(k_bits);
    const int32x4_t xf = vcvtq_s32_f32(vaddq_f32(vmulq_f32(u, k), half));
    const int32x4_t yf = vcvtq_s32_f32(vaddq_f32(vmulq_f32(v, k), half));
    vst1q_s32(s->xs + i, xf);
    vst1q_s32(s->ys + i, yf);
    least = vminq_s32(least, vminq_s32(xf, yf));
    greatest_x = vmaxq_s32(greatest_x, xf);
    greatest_y = vmaxq_s32(greatest_y, yf);
  }
  *range = {vminvq_s32(least), vmaxvq_s32(greatest_x), vmaxvq_s32(greatest_y)};
  return i;
}
#endif  // HAS_WARP_POSITIONS_NEON

#if defined(HAS_WARP_BLEND_NEON)
namespace {

// Four pixels of the chunk in 16- and 32-bit lanes: a block's eight bytes of
// each row (R G B of the left pixel, R G B of the right one, two more) are
// blended between the rows with (64 - a, a), then the left three lanes with
// the right three with (64 - b, b), rounded by vrshrn: the same integers as
// BlendChannel, summed between rows first, which distributivity allows.
// Nothing overflows: a column is below 64 * 256.
struct BlendLayout {};

class FourBlender {
 public:
  FourBlender(const uint8_t* source_bytes, size_t stride)
      : source_(source_bytes), stride_(stride) {}

  // The blend reads the positions themselves.
  static void Lay(const ChunkScratch&, int, BlendLayout*) {}

  // R G B of pixels i ... i + 3 of the chunk in bytes 0-11.
  uint8x16_t Blend(const ChunkScratch& s, const BlendLayout&, int i) const {
    const uint32x4_t xf = vreinterpretq_u32_s32(vld1q_s32(s.xs + i));
    const uint32x4_t yf = vreinterpretq_u32_s32(vld1q_s32(s.ys + i));
    const uint32x4_t fraction = vdupq_n_u32(kSubpixelMask);
    const uint32x4_t one = vdupq_n_u32(1);
    const uint16x4_t a = vmovn_u32(vaddq_u32(vshlq_n_u32(vandq_u32(yf, fraction), 1), one));
    const uint16x4_t b = vmovn_u32(vaddq_u32(vshlq_n_u32(vandq_u32(xf, fraction), 1), one));
    const uint16x4_t centre = vdup_n_u16(kCentreSteps);
    const uint8x8_t a_bytes = vmovn_u16(vcombine_u16(a, a));
    const uint8x8_t a_rest = vmovn_u16(vcombine_u16(vsub_u16(centre, a), vsub_u16(centre, a)));
    const uint16x4_t b_rest = vsub_u16(centre, b);
    const uint16x8_t p01 = vcombine_u16(One<0>(s, i, a_bytes, a_rest, b, b_rest),
                                        One<1>(s, i, a_bytes, a_rest, b, b_rest));
    const uint16x8_t p23 = vcombine_u16(One<2>(s, i, a_bytes, a_rest, b, b_rest),
                                        One<3>(s, i, a_bytes, a_rest, b, b_rest));
    // R G B of the four pixels packed back to back, zero after them.
    static constexpr uint8_t kCompact[16] = {0, 1,  2,  4,  5,   6,   8,   9,
                                             10, 12, 13, 14, 255, 255, 255, 255};
    const uint8x16_t bytes = vcombine_u8(vmovn_u16(p01), vmovn_u16(p23));
#if defined(RECTIFIER_NEON_A64)
    return vqtbl1q_u8(bytes, vld1q_u8(kCompact));
#else
    const uint8x8x2_t halves = {{vget_low_u8(bytes), vget_high_u8(bytes)}};
    return vcombine_u8(vtbl2_u8(halves, vld1_u8(kCompact)),
                       vtbl2_u8(halves, vld1_u8(kCompact + 8)));
#endif
  }

 private:
  // Pixel i + j: R G B in 16-bit lanes 0-2.
  template <int j>
  uint16x4_t One(const ChunkScratch& s, int i, uint8x8_t a, uint8x8_t a_rest, uint16x4_t b,
                 uint16x4_t b_rest) const {
    const uint8_t* top = BlockOf(source_, stride_, s.xs[i + j], s.ys[i + j]);
    const uint16x8_t columns = vmlal_u8(vmull_u8(vld1_u8(top), vdup_lane_u8(a_rest, j)),
                                        vld1_u8(top + stride_), vdup_lane_u8(a, j));
    const uint16x4_t left = vget_low_u16(columns);
    const uint16x4_t right = vget_low_u16(vextq_u16(columns, columns, 3));
    return vrshrn_n_u32(vmlal_lane_u16(vmull_lane_u16(left, b_rest, j), right, b, j),
                        kWeightBits);
  }

  const uint8_t* source_;
  size_t stride_;
};

// Twelve bytes of `rgb` at p, or sixteen when `spill` allows four more.
inline void StoreFour(uint8x16_t rgb, uint8_t* p, bool spill) {
  if (spill) {
    vst1q_u8(p, rgb);
    return;
  }
  vst1_u8(p, vget_low_u8(rgb));
  const uint32_t last = vgetq_lane_u32(vreinterpretq_u32_u8(rgb), 2);
  std::memcpy(p + 8, &last, sizeof(last));
}

}  // namespace

int Blend(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s, int count,
          int32_t pixels_after, uint8_t* out) {
  const FourBlender blender(source_bytes, stride);
  const int groups = count - count % 4;
  BlendLayout layout;
  for (int i = 0; i < groups; i += 4) FourBlender::Lay(s, i, &layout);
  for (int i = 0; i < groups; i += 4) {
    StoreFour(blender.Blend(s, layout, i), out + 3 * i, MaySpill(i, count, pixels_after));
  }
  return groups;
}
#endif  // HAS_WARP_BLEND_NEON

}  // namespace neon
}  // namespace warp_sample
}  // namespace rectifier
