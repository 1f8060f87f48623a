// The warp's SSE4.1 bodies, four pixels of a chunk at a time.
#include "rectify/warp_internal.h"
#include "util/simd.h"

namespace rectifier {
namespace warp_sample {
namespace sse41 {

#if defined(HAS_WARP_POSITIONS_SSE41)
// Every step is one IEEE operation in each lane, as the scalar code does it,
// but for two: cvttps2dq gives -2^31 for NaN and out of range, which then
// shows as the least position, and the exact steps redo the lanes that hold
// it; and w = 0 is left to them as well, its infinite quotient making both
// coordinates NaN or infinite.
int Positions(const Matrix3x3& m, const Projection& row, int32_t x0, int count, ChunkScratch* s,
              PositionRange* range) {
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
#endif  // HAS_WARP_POSITIONS_SSE41

#if defined(HAS_WARP_BLEND_SSE41)
namespace {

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
  uint32_t column_bytes[kChunk];  // or, in a source of fewer than 2^32 bytes, the block's offset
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
        stride32_(_mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(stride)))),
        // (TL, BL) and (TR, BR) of R, then G, then B, from bytes 0-5 of the top
        // row and 8-13 of the bottom row; zero after them.
        pairs_(_mm_setr_epi8(0, 8, 3, 11, 1, 9, 4, 12, 2, 10, 5, 13, -1, -1, -1, -1)),
        // R G B of the four pixels packed back to back, zero after them.
        compact_(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1)) {}

  // What Blend reads of pixels i ... i + 3 of the chunk, from their positions;
  // with kOffsets, each block's offset from the source's start, which must
  // fit 32 bits, in place of its column.
  template <bool kOffsets>
  void Lay(const ChunkScratch& s, int i, BlendLayout* layout) const {
    const __m128i xf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.xs + i));
    const __m128i yf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.ys + i));
    const __m128i fraction = _mm_set1_epi32(kSubpixelMask);
    const __m128i column = _mm_srli_epi32(xf, kSubpixelBits);
    auto store = [i](uint32_t* to, __m128i v) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), v);
    };
    const __m128i row = _mm_srli_epi32(yf, kSubpixelBits);
    const __m128i column_bytes = _mm_add_epi32(column, _mm_add_epi32(column, column));
    if (kOffsets) {
      store(layout->column_bytes, _mm_add_epi32(_mm_mullo_epi32(row, stride32_), column_bytes));
    } else {
      store(layout->row, row);
      store(layout->column_bytes, column_bytes);
    }
    store(layout->row_weights, _mm_slli_epi32(_mm_and_si128(yf, fraction), 4));
    store(layout->column_weights, _mm_slli_epi32(_mm_and_si128(xf, fraction), 4));
  }

  // R G B of pixels i ... i + 3 of the chunk in bytes 0-11, from the layout.
  template <bool kOffsets>
  __m128i Blend(const ChunkScratch&, const BlendLayout& layout, int i) const {
    const __m128i p0 = One<kOffsets>(layout, i);
    const __m128i p1 = One<kOffsets>(layout, i + 1);
    const __m128i p2 = One<kOffsets>(layout, i + 2);
    const __m128i p3 = One<kOffsets>(layout, i + 3);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
    return _mm_shuffle_epi8(bytes, compact_);
  }

 private:
  // Pixel i: R G B in 32-bit lanes 0-2, 0 in lane 3.
  template <bool kOffsets>
  __m128i One(const BlendLayout& layout, int i) const {
    const uint8_t* top = kOffsets ? source_ + layout.column_bytes[i]
                                  : source_ + (layout.row[i] * stride_ + layout.column_bytes[i]);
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
  __m128i stride32_;  // the stride in every lane, where offsets fit 32 bits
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

template <bool kOffsets>
int BlendWith(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s, int count,
              int32_t pixels_after, uint8_t* out) {
  const FourBlender blender(source_bytes, stride);
  const int groups = count - count % 4;
  BlendLayout layout;
  for (int i = 0; i < groups; i += 4) blender.Lay<kOffsets>(s, i, &layout);
  for (int i = 0; i < groups; i += 4) {
    StoreFour(blender.Blend<kOffsets>(s, layout, i), out + 3 * i,
              MaySpill(i, count, pixels_after));
  }
  return groups;
}

}  // namespace

int Blend(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s, int count,
          int32_t pixels_after, uint8_t* out) {
  return BlendWith<false>(source_bytes, stride, s, count, pixels_after, out);
}

int BlendInSmallSource(const uint8_t* source_bytes, size_t stride, const ChunkScratch& s,
                       int count, int32_t pixels_after, uint8_t* out) {
  return BlendWith<true>(source_bytes, stride, s, count, pixels_after, out);
}
#endif  // HAS_WARP_BLEND_SSE41

}  // namespace sse41
}  // namespace warp_sample
}  // namespace rectifier
