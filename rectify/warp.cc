#include "rectify/warp.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "rectify/homography.h"
#include "rectify/warp_internal.h"
#include "util/simd.h"

namespace rectifier {
namespace {

using namespace warp_sample;  // NOLINT(build/namespaces): the shared steps of the warp

// Every weight of the reference's table is k / 4096 for an integer k below
// 4096: the product of the two bin centres (2 fy + 1) / 64 and (2 fx + 1) / 64.
constexpr int kWeightBits = 2 * (kSubpixelBits + 1);
constexpr int32_t kWeightHalf = 1 << (kWeightBits - 1);
// A bin centre in 1/64 pixel is 2 f + 1; its complement is 64 minus that.
constexpr int32_t kCentreSteps = 2 * kSubpixelSteps;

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

struct FixedBlend {
  uint8_t operator()(int32_t index, uint8_t top_left, uint8_t top_right, uint8_t bottom_left,
                     uint8_t bottom_right) const {
    const uint32_t a = 2 * static_cast<uint32_t>(index >> kSubpixelBits) + 1;
    const uint32_t b = 2 * static_cast<uint32_t>(index & kSubpixelMask) + 1;
    return static_cast<uint8_t>(
        BlendChannel(a, b, top_left, top_right, bottom_left, bottom_right));
  }
};

// Source positions are found a chunk of output pixels at a time, in loops of
// their own, and blended in another.
constexpr int kChunk = 64;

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
constexpr int kByteShift[4] = {24, 16, 8, 0};
#else
constexpr int kByteShift[4] = {0, 8, 16, 24};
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

// What a chunk's positions allow: whether every block lies inside the source
// (`blends`), and whether also eight bytes from each block's top-left corner,
// in both rows, do (`wide`), as the vector loads read them.
struct ChunkRoom {
  bool blends;
  bool wide;
};

inline ChunkRoom RoomOf(const PositionRange& range, int32_t width, int32_t height) {
  // X, Y >= 0 make xi, yi >= 0, and then xi, yi < 2^26.
  if (range.least < 0) return {false, false};
  const int32_t last_column = range.greatest_x >> kSubpixelBits;
  const int32_t last_row = range.greatest_y >> kSubpixelBits;
  const bool blends = last_column + 1 < width && last_row + 1 < height;
  return {blends, blends && last_column + 2 < width};
}

// The fixed-point position of output column x in `row`, exactly as the
// reference finds it.
inline void Position(const Matrix3x3& m, const Projection& row, int32_t x, int32_t* xf,
                     int32_t* yf) {
  const Projection p = ProjectColumn(m, row, x);
  const float k = ScaleOrZero(kSubpixelScale / p.w, p.w != 0.0f);
  *xf = TruncateToInt32(FixedPointCoordinate(p.u, k));
  *yf = TruncateToInt32(FixedPointCoordinate(p.v, k));
}

// The positions of pixels [first, count) of the chunk that starts at column
// x0, into s->xs and s->ys, widening `range` to them. In a loop of its own
// that the vectoriser handles.
inline void PortablePositions(const Matrix3x3& m, const Projection& row, int32_t x0, int first,
                              int count, ChunkScratch* s, PositionRange* range) {
  int32_t least = range->least, greatest_x = range->greatest_x, greatest_y = range->greatest_y;
  for (int i = first; i < count; ++i) {
    int32_t xf, yf;
    Position(m, row, x0 + i, &xf, &yf);
    s->xs[i] = xf;
    s->ys[i] = yf;
    least = std::min(least, std::min(xf, yf));
    greatest_x = std::max(greatest_x, xf);
    greatest_y = std::max(greatest_y, yf);
  }
  *range = {least, greatest_x, greatest_y};
}

// The vector bodies of the positions, four pixels at a time: each sets
// *range to the positions it found and returns where it stopped. ARMv7 has
// no vector division, and its vector floats flush subnormals to zero: there
// the positions stay in scalar code.
#if defined(HAS_WARP_POSITIONS_SSE41)
namespace sse41 {

// Every step is one IEEE operation in each lane, as the scalar code does it,
// but for two: cvttps2dq gives -2^31 for NaN and out of range, which then
// shows as the least position, and the exact steps redo the lanes that hold
// it; and w = 0 is left to them as well, its infinite quotient making both
// coordinates NaN or infinite.
inline int Positions(const Matrix3x3& m, const Projection& row, int32_t x0, int count,
                     ChunkScratch* s, PositionRange* range) {
  const __m128 m00 = _mm_set1_ps(m.m00), m01 = _mm_set1_ps(m.m01), m02 = _mm_set1_ps(m.m02);
  const __m128 row_u = _mm_set1_ps(row.u), row_v = _mm_set1_ps(row.v);
  const __m128 row_w = _mm_set1_ps(row.w);
  const __m128 scale = _mm_set1_ps(kSubpixelScale), half = _mm_set1_ps(0.5f);
  __m128i x = _mm_add_epi32(_mm_set1_epi32(x0), _mm_setr_epi32(0, 1, 2, 3));
  __m128i least = _mm_set1_epi32(range->least);
  __m128i greatest_x = _mm_set1_epi32(range->greatest_x);
  __m128i greatest_y = _mm_set1_epi32(range->greatest_y);
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128 fx = _mm_cvtepi32_ps(x);
    x = _mm_add_epi32(x, _mm_set1_epi32(4));
    const __m128 u = _mm_add_ps(row_u, _mm_mul_ps(m00, fx));
    const __m128 v = _mm_add_ps(row_v, _mm_mul_ps(m01, fx));
    const __m128 w = _mm_add_ps(row_w, _mm_mul_ps(m02, fx));
    const __m128 k = _mm_div_ps(scale, w);
    const __m128i xf = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(u, k), half));
    const __m128i yf = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, k), half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->xs + i), xf);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->ys + i), yf);
    least = _mm_min_epi32(least, _mm_min_epi32(xf, yf));
    greatest_x = _mm_max_epi32(greatest_x, xf);
    greatest_y = _mm_max_epi32(greatest_y, yf);
  }
  alignas(16) int32_t lanes[3][4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), least);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), greatest_x);
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), greatest_y);
  PositionRange vector_range;
  for (int j = 0; j < 4; ++j) {
    vector_range.least = std::min(vector_range.least, lanes[0][j]);
    vector_range.greatest_x = std::max(vector_range.greatest_x, lanes[1][j]);
    vector_range.greatest_y = std::max(vector_range.greatest_y, lanes[2][j]);
  }
  if (vector_range.least == std::numeric_limits<int32_t>::min()) {
    vector_range = *range;
    constexpr int32_t kInvalid = std::numeric_limits<int32_t>::min();
    for (int j = 0; j < i; ++j) {
      if (s->xs[j] == kInvalid || s->ys[j] == kInvalid) {
        Position(m, row, x0 + j, s->xs + j, s->ys + j);
      }
      vector_range.least = std::min(vector_range.least, std::min(s->xs[j], s->ys[j]));
      vector_range.greatest_x = std::max(vector_range.greatest_x, s->xs[j]);
      vector_range.greatest_y = std::max(vector_range.greatest_y, s->ys[j]);
    }
  }
  *range = vector_range;
  return i;
}

}  // namespace sse41
#endif  // HAS_WARP_POSITIONS_SSE41

#if defined(HAS_WARP_POSITIONS_NEON)
namespace neon {

// Every step is one IEEE operation in each lane, as the scalar code does it,
// and fcvtzs truncates as the exact conversion does: saturating, NaN to 0.
inline int Positions(const Matrix3x3& m, const Projection& row, int32_t x0, int count,
                     ChunkScratch* s, PositionRange* range) {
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

}  // namespace neon
#endif  // HAS_WARP_POSITIONS_NEON

// The positions of the `count` pixels of the chunk that starts at column x0,
// and their range.
inline void ChunkPositions(const Matrix3x3& m, const Projection& row, int32_t x0, int count,
                           ChunkScratch* s, PositionRange* range) {
  int i = 0;
#if defined(HAS_WARP_POSITIONS_SSE41)
  i = sse41::Positions(m, row, x0, count, s, range);
#elif defined(HAS_WARP_POSITIONS_NEON)
  i = neon::Positions(m, row, x0, count, s, range);
#endif
  PortablePositions(m, row, x0, i, count, s, range);
}

// A block's top-left corner in the source, for fixed-point positions inside.
inline const uint8_t* BlockOf(const uint8_t* source_bytes, size_t stride, int32_t xf,
                              int32_t yf) {
  const size_t xi = static_cast<uint32_t>(xf) >> kSubpixelBits;
  const size_t yi = static_cast<uint32_t>(yf) >> kSubpixelBits;
  return source_bytes + (yi * stride + 3u * xi);
}

// BlendChannel of pixel i of a chunk whose blocks all lie inside the source,
// R G B in bytes 0-2 of the result. The two neighbours of a row are read as
// bytes 0-2 of one word (R G B of the left pixel) and bytes 1-3 of another
// (R G B of the right one): both words lie within the six bytes of the pair.
inline uint32_t BlendPixel(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s,
                           int i) {
  const uint8_t* top = BlockOf(source_bytes, stride, s.xs[i], s.ys[i]);
  const uint8_t* bottom = top + stride;
  const uint32_t tl = LoadWord(top), tr = LoadWord(top + 2);
  const uint32_t bl = LoadWord(bottom), br = LoadWord(bottom + 2);
  const uint32_t a = BinCentre(s.ys[i]);
  const uint32_t b = BinCentre(s.xs[i]);
  const uint32_t red =
      BlendChannel(a, b, ByteOf(tl, 0), ByteOf(tr, 1), ByteOf(bl, 0), ByteOf(br, 1));
  const uint32_t green =
      BlendChannel(a, b, ByteOf(tl, 1), ByteOf(tr, 2), ByteOf(bl, 1), ByteOf(br, 2));
  const uint32_t blue =
      BlendChannel(a, b, ByteOf(tl, 2), ByteOf(tr, 3), ByteOf(bl, 2), ByteOf(br, 3));
  return (red << kByteShift[0]) | (green << kByteShift[1]) | (blue << kByteShift[2]);
}

// Pixels [first, count) of a chunk whose blocks all lie inside the source,
// in plain code; `out` is the chunk's first pixel.
void PortableBlend(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s, int first,
                   int count, uint8_t* out) {
  for (int i = first; i < count; ++i) {
    const uint32_t pixel = BlendPixel(source_bytes, stride, s, i);
    uint8_t bytes[4];
    std::memcpy(bytes, &pixel, sizeof(bytes));
    std::memcpy(out + 3 * i, bytes, 3);
  }
}

// The vector bodies of the blend: a FourBlender blends four pixels of a
// chunk, and StoreFour stores them.
#if defined(HAS_WARP_BLEND_SSE41)
namespace sse41 {

// For every fraction f, with the bin centre c = 2 f + 1: the bytes (64 - c, c)
// and the words (64 - c, c), each pair repeated over 16 bytes.
struct alignas(16) WeightVectors {
  uint8_t bytes[kSubpixelSteps][16];
  int16_t words[kSubpixelSteps][8];
};

constexpr WeightVectors MakeWeightVectors() {
  WeightVectors v{};
  for (int f = 0; f < kSubpixelSteps; ++f) {
    const int c = 2 * f + 1;
    for (int k = 0; k < 8; ++k) {
      v.bytes[f][2 * k] = static_cast<uint8_t>(kCentreSteps - c);
      v.bytes[f][2 * k + 1] = static_cast<uint8_t>(c);
      v.words[f][k] = static_cast<int16_t>(k % 2 == 0 ? kCentreSteps - c : c);
    }
  }
  return v;
}

inline constexpr WeightVectors kWeightVectors = MakeWeightVectors();

// Per pixel of a chunk, what the vector blend reads: its block's row and the
// byte offset of its column in the row, and the byte offsets of its weights
// in the tables above (16 fy and 16 fx). Found for a chunk in one pass, so
// that the blend's scalar code only adds and multiplies.
struct BlendLayout {
  uint32_t row[kChunk];
  uint32_t column_bytes[kChunk];
  uint32_t row_weights[kChunk];
  uint32_t column_weights[kChunk];
};

// Four pixels of the chunk in 16- and 32-bit lanes. A block's eight bytes of
// each row (R G B of the left pixel, R G B of the right one, two more) share
// one register, top then bottom; pmaddubsw blends each channel's column
// (top, bottom) pair with (64 - a, a) and pmaddwd the two columns with
// (64 - b, b): the same integers as BlendChannel, summed between rows first,
// which distributivity allows. Nothing overflows: a column is below 64 * 256.
// The weights come from a table rather than from shuffles, which the blend
// has enough of.
class FourBlender {
 public:
  FourBlender(const uint8_t* source_bytes, size_t stride)
      : source_(source_bytes),
        stride_(stride),
        // (TL, BL) and (TR, BR) of R, then G, then B, from bytes 0-5 of the top
        // row and 8-13 of the bottom row; zero after them.
        pairs_(_mm_setr_epi8(0, 8, 3, 11, 1, 9, 4, 12, 2, 10, 5, 13, -1, -1, -1, -1)),
        // R G B of the four pixels packed back to back, zero after them.
        compact_(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)) {}

  // What Blend reads of pixels i ... i + 3 of the chunk, from their positions.
  static void Lay(const ChunkScratch& s, int i, BlendLayout* layout) {
    const __m128i xf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.xs + i));
    const __m128i yf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.ys + i));
    const __m128i fraction = _mm_set1_epi32(kSubpixelMask);
    const __m128i column = _mm_srli_epi32(xf, kSubpixelBits);
    auto store = [i](uint32_t* to, __m128i v) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
    };
    store(layout->row, _mm_srli_epi32(yf, kSubpixelBits));
    store(layout->column_bytes, _mm_add_epi32(column, _mm_add_epi32(column, column)));
    store(layout->row_weights, _mm_slli_epi32(_mm_and_si128(yf, fraction), 4));
    store(layout->column_weights, _mm_slli_epi32(_mm_and_si128(xf, fraction), 4));
  }

  // R G B of pixels i ... i + 3 of the chunk in bytes 0-11, from the layout.
  __m128i Blend(const ChunkScratch&, const BlendLayout& layout, int i) const {
    const __m128i p0 = One(layout, i);
    const __m128i p1 = One(layout, i + 1);
    const __m128i p2 = One(layout, i + 2);
    const __m128i p3 = One(layout, i + 3);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
    return _mm_shuffle_epi8(bytes, compact_);
  }

 private:
  // Pixel i: R G B in 32-bit lanes 0-2, 0 in lane 3.
  __m128i One(const BlendLayout& layout, int i) const {
    const uint8_t* top = source_ + (layout.row[i] * stride_ + layout.column_bytes[i]);
    const __m128i block =
        _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top + stride_)));
    auto weights = [](const void* table, uint32_t offset) {
      return _mm_load_si128(
          reinterpret_cast<const __m128i*>(static_cast<const uint8_t*>(table) + offset));
    };
    const __m128i columns = _mm_maddubs_epi16(_mm_shuffle_epi8(block, pairs_),
                                              weights(kWeightVectors.bytes, layout.row_weights[i]));
    const __m128i sum =
        _mm_madd_epi16(columns, weights(kWeightVectors.words, layout.column_weights[i]));
    return _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(kWeightHalf)), kWeightBits);
  }

  const uint8_t* source_;
  size_t stride_;
  __m128i pairs_;
  __m128i compact_;
};

// Twelve bytes of `rgb` at p, or sixteen when `spill` allows four more.
inline void StoreFour(__m128i rgb, uint8_t* p, bool spill) {
  if (spill) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), rgb);
    return;
  }
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), rgb);
  const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(rgb, 8)));
  std::memcpy(p + 8, &last, sizeof(last));
}

}  // namespace sse41
#endif  // HAS_WARP_BLEND_SSE41

#if defined(HAS_WARP_BLEND_NEON)
namespace neon {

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

}  // namespace neon
#endif  // HAS_WARP_BLEND_NEON

#if defined(HAS_WARP_BLEND_SSE41) || defined(HAS_WARP_BLEND_NEON)
#if defined(HAS_WARP_BLEND_SSE41)
namespace lanes = sse41;
#else
namespace lanes = neon;
#endif
using lanes::FourBlender;

// Sixteen bytes at pixel i of a chunk reach four into the next two pixels,
// which must exist, to be written after.
inline bool MaySpill(int i, int count, int32_t pixels_after) {
  return count - (i + 4) + pixels_after >= 2;
}

// Pixels [0, count) of a chunk whose blocks, with eight bytes from each
// block's top-left in both rows, lie inside the source; `out` is the chunk's
// first pixel and `pixels_after` the pixels of the row after the chunk.
void VectorBlend(const FourBlender& blender, const uint8_t* source_bytes, size_t stride,
                 const ChunkScratch& s, int count, int32_t pixels_after, uint8_t* out) {
  const int groups = count - count % 4;
  lanes::BlendLayout layout;
  for (int i = 0; i < groups; i += 4) FourBlender::Lay(s, i, &layout);
  for (int i = 0; i < groups; i += 4) {
    lanes::StoreFour(blender.Blend(s, layout, i), out + 3 * i, MaySpill(i, count, pixels_after));
  }
  PortableBlend(source_bytes, stride, s, groups, count, out);
}
#endif

}  // namespace

namespace {

// One output row of a warp: the pixels of row y, `width` of them, into `out`.
class RowWarper {
 public:
  RowWarper(ImageView<RgbPixel> source, const Matrix3x3& homography)
      : source_(source),
        m_(homography),
        stride_(3u * static_cast<size_t>(source.stride)),
        source_bytes_(reinterpret_cast<const uint8_t*>(source.data))
#if defined(HAS_WARP_BLEND_SSE41) || defined(HAS_WARP_BLEND_NEON)
        ,
        blender_(source_bytes_, stride_)
#endif
  {
  }

  void Warp(int32_t y, int32_t width, RgbPixel* out) {
    const Projection row = ProjectRow(m_, y);
    for (int32_t x0 = 0; x0 < width; x0 += kChunk) {
      const int count = std::min(kChunk, width - x0);
      PositionRange range;
      ChunkPositions(m_, row, x0, count, &s_, &range);
      const ChunkRoom room = RoomOf(range, source_.width, source_.height);
      if (!room.blends) {
        for (int i = 0; i < count; ++i) out[x0 + i] = Sample(source_, blend_, s_.xs[i], s_.ys[i]);
        continue;
      }
      uint8_t* chunk_out = reinterpret_cast<uint8_t*>(out + x0);
#if defined(HAS_WARP_BLEND_SSE41) || defined(HAS_WARP_BLEND_NEON)
      if (room.wide) {
        VectorBlend(blender_, source_bytes_, stride_, s_, count, width - x0 - count, chunk_out);
        continue;
      }
#endif
      PortableBlend(source_bytes_, stride_, s_, 0, count, chunk_out);
    }
  }

 private:
  const FixedBlend blend_{};
  const ImageView<RgbPixel> source_;
  // A copy, which no store of the loops can alias.
  const Matrix3x3 m_;
  const size_t stride_;
  const uint8_t* const source_bytes_;
#if defined(HAS_WARP_BLEND_SSE41) || defined(HAS_WARP_BLEND_NEON)
  const FourBlender blender_;
#endif
  ChunkScratch s_;
};

// Rows warped together before a quarter turn stores them as columns: the
// stores then fill runs of this many pixels.
constexpr int32_t kTurnBand = 64;

}  // namespace

void WarpWithHomography(ImageView<RgbPixel> source, const Matrix3x3& homography,
                        MutableImageView<RgbPixel> output, const Cancellation* cancel) {
  RowWarper warper(source, homography);
  CancelPoll poll(cancel);
  for (int32_t y = 0; y < output.height; ++y) {
    if (poll.Stop(output.width)) return;
    warper.Warp(y, output.width, output.Row(y));
  }
}

void WarpWithHomography(ImageView<RgbPixel> source, const Matrix3x3& homography,
                        MutableImageView<RgbPixel> output) {
  WarpWithHomography(source, homography, output, nullptr);
}

void WarpWithHomography(ImageView<RgbPixel> source, const Image<float>& homography,
                        Image<RgbPixel>* output) {
  Matrix3x3 m;
  if (!GetMatrix3x3(homography, &m)) {
    *output = Image<RgbPixel>();
    return;
  }
  WarpWithHomography(source, m, output->MutableView());
}

bool RectangleToQuadHomography(const Quad& corners, int32_t width, int32_t height,
                               Matrix3x3* homography) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  Image<float> matrix;
  QuadToQuadHomography(corners, {{{w, 0.0f}, {w, h}, {0.0f, h}, {0.0f, 0.0f}}}, &matrix);
  return width > 0 && height > 0 && GetMatrix3x3(matrix, homography);
}

void WarpQuadToRectangle(ImageView<RgbPixel> source, const Quad& corners, int32_t width,
                         int32_t height, Image<RgbPixel>* output, const Cancellation* cancel) {
  Matrix3x3 m;
  if (!RectangleToQuadHomography(corners, width, height, &m)) {
    *output = Image<RgbPixel>();
    return;
  }
  output->Allocate(width, height);
  WarpWithHomography(source, m, output->MutableView(), cancel);
}

void WarpQuadToTurnedRectangle(ImageView<RgbPixel> source, const Quad& corners, int32_t width,
                               int32_t height, int quarter_turns, Image<RgbPixel>* output,
                               const Cancellation* cancel) {
  const int turns = ((quarter_turns % 4) + 4) % 4;
  if (turns == 0) {
    WarpQuadToRectangle(source, corners, width, height, output, cancel);
    return;
  }
  Matrix3x3 m;
  if (!RectangleToQuadHomography(corners, width, height, &m)) {
    *output = Image<RgbPixel>();
    return;
  }
  if (turns == 2) {
    output->Allocate(width, height);
  } else {
    output->Allocate(height, width);
  }
  RowWarper warper(source, m);
  CancelPoll poll(cancel);
  std::vector<RgbPixel> band(static_cast<size_t>(width) * kTurnBand);
  for (int32_t y0 = 0; y0 < height; y0 += kTurnBand) {
    const int32_t rows = std::min(kTurnBand, height - y0);
    if (poll.Stop(int64_t{width} * rows)) return;
    for (int32_t r = 0; r < rows; ++r) warper.Warp(y0 + r, width, band.data() + int64_t{r} * width);
    for (int32_t r = 0; r < rows; ++r) {
      const RgbPixel* in = band.data() + int64_t{r} * width;
      const int32_t y = y0 + r;
      if (turns == 2) {
        // (x, y) -> (width - 1 - x, height - 1 - y)
        RgbPixel* out = output->Row(height - 1 - y) + (width - 1);
        for (int32_t x = 0; x < width; ++x) out[-x] = in[x];
      }
    }
    if (turns == 2) continue;
    // One turn: (x, y) -> (height - 1 - y, x); three: (x, y) -> (y, width - 1 - x).
    for (int32_t x = 0; x < width; ++x) {
      RgbPixel* out = turns == 1 ? output->Row(x) + (height - 1 - y0)
                                 : output->Row(width - 1 - x) + y0;
      if (turns == 1) {
        for (int32_t r = 0; r < rows; ++r) out[-r] = band[static_cast<size_t>(r) * width + x];
      } else {
        for (int32_t r = 0; r < rows; ++r) out[r] = band[static_cast<size_t>(r) * width + x];
      }
    }
  }
}

}  // namespace rectifier
