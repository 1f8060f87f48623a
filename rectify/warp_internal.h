// The pieces of the warp that the fast loop and the plain loop that defines
// its result share: where an output pixel looks in the source, and what it
// takes from there; then the fast loop's pieces that its vector bodies
// (warp_sse.cc, warp_neon.cc) share, and those bodies. Internal to the warp
// and its reference.
#ifndef RECTIFIER_RECTIFY_WARP_INTERNAL_H_
#define RECTIFIER_RECTIFY_WARP_INTERNAL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "image/image.h"
#include "rectify/homography.h"
#include "rectify/warp.h"
#include "util/simd.h"

namespace rectifier {
namespace warp_sample {

inline constexpr RgbPixel kBlack{0, 0, 0};
inline constexpr float kSubpixelScale = static_cast<float>(kSubpixelSteps);

// The homogeneous source position [u v w] = [x y 1] * M of an output pixel.
struct Projection {
  float u;
  float v;
  float w;
};

// The part that depends on the output row alone, y * M's second row plus the third.
inline Projection ProjectRow(const Matrix3x3& m, int32_t y) {
  const float fy = static_cast<float>(y);
  return {m.m20 + m.m10 * fy, m.m21 + m.m11 * fy, m.m22 + m.m12 * fy};
}

// Column x of the row that `row` started.
inline Projection ProjectColumn(const Matrix3x3& m, const Projection& row, int32_t x) {
  const float fx = static_cast<float>(x);
  return {row.u + m.m00 * fx, row.v + m.m01 * fx, row.w + m.m02 * fx};
}

// A coordinate of the projection in 1/32 pixel, before the truncation to an
// integer; `k` is kSubpixelScale / w, or 0 where w is 0.
inline float FixedPointCoordinate(float coordinate, float k) { return coordinate * k + 0.5f; }

// The output pixel for the source position (x, y) in units of 1/32 pixel:
// `blend(index, top_left, top_right, bottom_left, bottom_right)` of each
// channel where the 2 x 2 block lies inside the source (index: fractions y,
// x as fy * kSubpixelSteps + fx), a copy in the last column or row, black
// outside.
template <typename Blend>
RgbPixel Sample(ImageView<RgbPixel> source, const Blend& blend, int32_t x, int32_t y) {
  if (x < 0) return kBlack;
  const int32_t xi = x >> kSubpixelBits;
  const int32_t yi = y >> kSubpixelBits;
  if (xi < source.width - 1 && y >= 0 && yi < source.height - 1) {
    const int32_t index = (y & kSubpixelMask) * kSubpixelSteps + (x & kSubpixelMask);
    const RgbPixel* top = source.Row(yi) + xi;
    const RgbPixel* bottom = source.Row(yi + 1) + xi;
    return {blend(index, top[0].r, top[1].r, bottom[0].r, bottom[1].r),
            blend(index, top[0].g, top[1].g, bottom[0].g, bottom[1].g),
            blend(index, top[0].b, top[1].b, bottom[0].b, bottom[1].b)};
  }
  if (xi < source.width && y >= 0 && yi < source.height) return source.At(xi, yi);
  return kBlack;
}

// Every weight of the reference's table is k / 4096 for an integer k below
// 4096: the product of the two bin centres (2 fy + 1) / 64 and (2 fx + 1) / 64.
inline constexpr int kWeightBits = 2 * (kSubpixelBits + 1);
inline constexpr int32_t kWeightHalf = 1 << (kWeightBits - 1);
// A bin centre in 1/64 pixel is 2 f + 1; its complement is 64 minus that.
inline constexpr int32_t kCentreSteps = 2 * kSubpixelSteps;

// The same blend in integers, with no table. With A = 2 fy + 1 and
// B = 2 fx + 1, the table holds exactly (every step of its making is exact in float)
//   top-left (64 - A)(64 - B), top-right (64 - A) B,
//   bottom-left A (64 - B),    bottom-right A B       (in 1/4096),
// so the exact float sum times 4096 is the integer
//   (64 - A)(64 - B) TL + (64 - A) B TR + A (64 - B) BL + A B BR
//   = (64 - A) ((64 - B) TL + B TR) + A ((64 - B) BL + B BR),
// by distributivity alone. Every term is below 2^21, nothing overflows, and
// adding 2048 and shifting by 12 is the float's "+ 0.5, truncate". The first
// stage blends along a row, the second between the two rows.
inline uint32_t BlendChannel(uint32_t a, uint32_t b, uint32_t top_left, uint32_t top_right,
                             uint32_t bottom_left, uint32_t bottom_right) {
  const uint32_t top = (kCentreSteps - b) * top_left + b * top_right;
  const uint32_t bottom = (kCentreSteps - b) * bottom_left + b * bottom_right;
  return ((kCentreSteps - a) * top + a * bottom + kWeightHalf) >> kWeightBits;
}

// The bin centre of a fixed-point coordinate's fraction, in 1/64.
inline uint32_t BinCentre(int32_t fixed) {
  return 2 * static_cast<uint32_t>(fixed & kSubpixelMask) + 1;
}

// Source positions are found a chunk of output pixels at a time, in loops of
// their own, and blended in another.
inline constexpr int kChunk = 64;

// util::TruncateToInt<int32_t> without branches, so that the loop around it
// vectorises: NaN gives 0, the rest saturates. No float lies strictly
// between kBelowMax and 2^31, so clamping to it loses nothing.
inline int32_t TruncateToInt32(float v) {
  constexpr float kLowest = -2147483648.0f;
  constexpr float kAboveMax = 2147483648.0f;
  constexpr float kBelowMax = 2147483520.0f;
  const float number = (v == v) ? v : 0.0f;
  const int32_t truncated = static_cast<int32_t>(std::min(std::max(number, kLowest), kBelowMax));
  return number >= kAboveMax ? std::numeric_limits<int32_t>::max() : truncated;
}

// The quotient where w != 0, else +0. As a mask on the bits rather than a
// choice between two floats: the vectoriser, which must not move a division
// into a branch that it cannot remove, then divides in every lane.
inline float ScaleOrZero(float quotient, bool keep) {
  uint32_t bits;
  std::memcpy(&bits, &quotient, sizeof(bits));
  bits &= keep ? ~0u : 0u;
  float k;
  std::memcpy(&k, &bits, sizeof(k));
  return k;
}

// Bytes of a 32-bit word loaded from memory, in memory order, as shifts.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr int kByteShift[4] = {24, 16, 8, 0};
#else
inline constexpr int kByteShift[4] = {0, 8, 16, 24};
#endif

inline uint32_t ByteOf(uint32_t word, int i) { return (word >> kByteShift[i]) & 0xFFu; }

inline uint32_t LoadWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof(word));
  return word;
}

// The fixed-point source positions of a chunk.
struct ChunkScratch {
  int32_t xs[kChunk], ys[kChunk];
};

// The extremes of a chunk's fixed-point positions: the least of X and Y
// together, the greatest X and the greatest Y.
struct PositionRange {
  int32_t least = std::numeric_limits<int32_t>::max();
  int32_t greatest_x = std::numeric_limits<int32_t>::min();
  int32_t greatest_y = std::numeric_limits<int32_t>::min();
};

// The fixed-point position of output column x in `row`, exactly as the
// reference finds it.
inline void Position(const Matrix3x3& m, const Projection& row, int32_t x, int32_t* xf,
                     int32_t* yf) {
  const Projection p = ProjectColumn(m, row, x);
  const float k = ScaleOrZero(kSubpixelScale / p.w, p.w != 0.0f);
  *xf = TruncateToInt32(FixedPointCoordinate(p.u, k));
  *yf = TruncateToInt32(FixedPointCoordinate(p.v, k));
}

// A block's top-left corner in the source, for fixed-point positions inside.
inline const uint8_t* BlockOf(const uint8_t* source_bytes, size_t stride, int32_t xf,
                              int32_t yf) {
  const size_t xi = static_cast<uint32_t>(xf) >> kSubpixelBits;
  const size_t yi = static_cast<uint32_t>(yf) >> kSubpixelBits;
  return source_bytes + (yi * stride + 3u * xi);
}

// Sixteen bytes at pixel i of a chunk reach four into the next two pixels,
// which must exist, to be written after.
inline bool MaySpill(int i, int count, int32_t pixels_after) {
  return count - (i + 4) + pixels_after >= 2;
}

// The vector bodies, each for a chunk's first pixels in whole groups of four;
// they return where they stopped. Positions finds the positions of the
// chunk that starts at column x0 and sets *range to theirs. Blend blends the
// pixels of a chunk whose blocks, with eight bytes from each block's top-left
// in both rows, lie inside the source; `out` is the chunk's first pixel and
// `pixels_after` the pixels of the row after the chunk.
namespace sse41 {
#if defined(HAS_WARP_POSITIONS_SSE41)
int Positions(const Matrix3x3& m, const Projection& row, int32_t x0, int count, ChunkScratch* s,
              PositionRange* range);
#endif
#if defined(HAS_WARP_BLEND_SSE41)
int Blend(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s, int count,
          int32_t pixels_after, uint8_t* out);
// The same where every byte of the source lies within 2^32 of its start: the
// blocks' offsets are found four at a time.
int BlendInSmallSource(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s,
                       int count, int32_t pixels_after, uint8_t* out);
#endif
}  // namespace sse41

// ARMv7 has no vector division, and its vector floats flush subnormals to
// zero: there the positions stay in scalar code.
namespace neon {
#if defined(HAS_WARP_POSITIONS_NEON)
int Positions(const Matrix3x3& m, const Projection& row, int32_t x0, int count, ChunkScratch* s,
              PositionRange* range);
#endif
#if defined(HAS_WARP_BLEND_NEON)
int Blend(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s, int count,
          int32_t pixels_after, uint8_t* out);
#endif
}  // namespace neon

}  // namespace warp_sample
}  // namespace rectifier

#endif  // RECTIFIER_RECTIFY_WARP_INTERNAL_H_
