#include "rectify/warp.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "rectify/homography.h"
#include "rectify/warp_sample.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// their own that the vectoriser handles.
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

struct ChunkScratch {
  int32_t xs[kChunk], ys[kChunk];
  // The two neighbours of a row as bytes 0-2 of the first word (R G B of the
  // left pixel) and bytes 1-3 of the second (R G B of the right one): both
  // words lie within the six bytes of the pair.
  uint32_t top_left[kChunk], top_right[kChunk];
  uint32_t bottom_left[kChunk], bottom_right[kChunk];
  // The blended pixels, R G B in bytes 0-2.
  uint32_t pixels[kChunk];
};

#if defined(__SSE2__)
// BlendChannel of every channel of four pixels in 16-bit lanes, which SSE2
// multiplies natively (it has no 32-bit multiply): a row's blend is below
// 64 * 255 < 2^15, and the blend between rows is one pmaddwd of
// (top, bottom) pairs with (64 - a, a). The same integers as BlendChannel.
// Fills s.pixels[i ... i + 3].
inline void BlendFour(ChunkScratch* s, int i) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i mask = _mm_set1_epi32(kSubpixelMask);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i centre = _mm_set1_epi16(kCentreSteps);
  auto load = [](const uint32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  // Bin centres 2 f + 1 of the four pixels, as 32-bit lanes.
  const __m128i b = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(load(reinterpret_cast<const uint32_t*>(s->xs + i)), mask), 1), one);
  const __m128i a = _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(load(reinterpret_cast<const uint32_t*>(s->ys + i)), mask), 1), one);
  // b of pixels 0, 1 and 2, 3, each repeated over the pixel's four words.
  const __m128i b16 = _mm_packs_epi32(b, b);
  const __m128i b_pairs = _mm_unpacklo_epi16(b16, b16);
  const __m128i b01 = _mm_unpacklo_epi32(b_pairs, b_pairs);
  const __m128i b23 = _mm_unpackhi_epi32(b_pairs, b_pairs);
  // (64 - a, a) as the word pair of each 32-bit lane.
  const __m128i a_pairs = _mm_or_si128(_mm_slli_epi32(a, 16), _mm_sub_epi32(_mm_set1_epi32(kCentreSteps), a));
  // Left pixels in bytes 0-2 of each word, right ones in bytes 1-3.
  const __m128i tl = load(s->top_left + i);
  const __m128i tr = _mm_srli_epi32(load(s->top_right + i), 8);
  const __m128i bl = load(s->bottom_left + i);
  const __m128i br = _mm_srli_epi32(load(s->bottom_right + i), 8);
  auto row_blend = [&](__m128i left, __m128i right, __m128i weight) {
    return _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(centre, weight), left),
                         _mm_mullo_epi16(weight, right));
  };
  const __m128i top01 = row_blend(_mm_unpacklo_epi8(tl, zero), _mm_unpacklo_epi8(tr, zero), b01);
  const __m128i top23 = row_blend(_mm_unpackhi_epi8(tl, zero), _mm_unpackhi_epi8(tr, zero), b23);
  const __m128i bottom01 = row_blend(_mm_unpacklo_epi8(bl, zero), _mm_unpacklo_epi8(br, zero), b01);
  const __m128i bottom23 = row_blend(_mm_unpackhi_epi8(bl, zero), _mm_unpackhi_epi8(br, zero), b23);
  const __m128i half = _mm_set1_epi32(kWeightHalf);
  // `rows`: the (top, bottom) word pairs of one pixel; `weight` its (64 - a, a).
  auto column_blend = [&](__m128i rows, __m128i weight) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(rows, weight), half), kWeightBits);
  };
  const __m128i p0 = column_blend(_mm_unpacklo_epi16(top01, bottom01),
                                  _mm_shuffle_epi32(a_pairs, _MM_SHUFFLE(0, 0, 0, 0)));
  const __m128i p1 = column_blend(_mm_unpackhi_epi16(top01, bottom01),
                                  _mm_shuffle_epi32(a_pairs, _MM_SHUFFLE(1, 1, 1, 1)));
  const __m128i p2 = column_blend(_mm_unpacklo_epi16(top23, bottom23),
                                  _mm_shuffle_epi32(a_pairs, _MM_SHUFFLE(2, 2, 2, 2)));
  const __m128i p3 = column_blend(_mm_unpackhi_epi16(top23, bottom23),
                                  _mm_shuffle_epi32(a_pairs, _MM_SHUFFLE(3, 3, 3, 3)));
  const __m128i pixels = _mm_packus_epi16(_mm_packs_epi32(p0, p1), _mm_packs_epi32(p2, p3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s->pixels + i), pixels);
}
#endif

}  // namespace

void WarpWithHomography(ImageView<RgbPixel> source, const Matrix3x3& homography,
                        MutableImageView<RgbPixel> output, const Cancellation* cancel) {
  const FixedBlend blend;
  // A copy, which no store of the loops below can alias.
  const Matrix3x3 m = homography;
  // xi < width - 1 as width - 2 - xi >= 0; for a width below 2 the room is
  // negative for every xi >= 0.
  const uint32_t column_room = static_cast<uint32_t>(source.width) - 2u;
  const uint32_t row_room = static_cast<uint32_t>(source.height) - 2u;
  constexpr uint32_t kSignBit = 1u << 31;
  const size_t stride = 3u * static_cast<size_t>(source.stride);
  const uint8_t* source_bytes = reinterpret_cast<const uint8_t*>(source.data);
  ChunkScratch s;
  CancelPoll poll(cancel);
  for (int32_t y = 0; y < output.height; ++y) {
    if (poll.Stop(output.width)) return;
    const Projection row = ProjectRow(m, y);
    RgbPixel* out = output.Row(y);
    for (int32_t x0 = 0; x0 < output.width; x0 += kChunk) {
      const int count = std::min(kChunk, output.width - x0);
      // Sign bits of X, Y and the room left of the last blending column and
      // row, gathered by OR (a reduction the vectoriser takes): any set means
      // some pixel of the chunk does not blend. With X, Y >= 0 the room lies
      // within 32 bits, so its unsigned difference has the true sign.
      uint32_t signs = 0;
      for (int i = 0; i < count; ++i) {
        const Projection p = ProjectColumn(m, row, x0 + i);
        const float k = ScaleOrZero(kSubpixelScale / p.w, p.w != 0.0f);
        const int32_t xf = TruncateToInt32(FixedPointCoordinate(p.u, k));
        const int32_t yf = TruncateToInt32(FixedPointCoordinate(p.v, k));
        s.xs[i] = xf;
        s.ys[i] = yf;
        const int32_t xi = xf >> kSubpixelBits;
        const int32_t yi = yf >> kSubpixelBits;
        signs |= static_cast<uint32_t>(xf) | static_cast<uint32_t>(yf) |
                 (column_room - static_cast<uint32_t>(xi)) | (row_room - static_cast<uint32_t>(yi));
      }
      // The blend test of Sample for the whole chunk: X >= 0 makes xi >= 0
      // and Y >= 0 makes yi >= 0.
      if ((signs & kSignBit) != 0) {
        for (int i = 0; i < count; ++i) out[x0 + i] = Sample(source, blend, s.xs[i], s.ys[i]);
        continue;
      }
      for (int i = 0; i < count; ++i) {
        const size_t xi = static_cast<uint32_t>(s.xs[i] >> kSubpixelBits);
        const size_t yi = static_cast<uint32_t>(s.ys[i] >> kSubpixelBits);
        const uint8_t* top = source_bytes + (yi * stride + 3u * xi);
        const uint8_t* bottom = top + stride;
        s.top_left[i] = LoadWord(top);
        s.top_right[i] = LoadWord(top + 2);
        s.bottom_left[i] = LoadWord(bottom);
        s.bottom_right[i] = LoadWord(bottom + 2);
      }
      int blended = 0;
#if defined(__SSE2__)
      for (; blended + 4 <= count; blended += 4) BlendFour(&s, blended);
#endif
      for (int i = blended; i < count; ++i) {
        const uint32_t a = BinCentre(s.ys[i]);
        const uint32_t b = BinCentre(s.xs[i]);
        const uint32_t tl = s.top_left[i], tr = s.top_right[i];
        const uint32_t bl = s.bottom_left[i], br = s.bottom_right[i];
        const uint32_t red =
            BlendChannel(a, b, ByteOf(tl, 0), ByteOf(tr, 1), ByteOf(bl, 0), ByteOf(br, 1));
        const uint32_t green =
            BlendChannel(a, b, ByteOf(tl, 1), ByteOf(tr, 2), ByteOf(bl, 1), ByteOf(br, 2));
        const uint32_t blue =
            BlendChannel(a, b, ByteOf(tl, 2), ByteOf(tr, 3), ByteOf(bl, 2), ByteOf(br, 3));
        s.pixels[i] = (red << kByteShift[0]) | (green << kByteShift[1]) | (blue << kByteShift[2]);
      }
      // Four bytes at a time, the fourth overwritten by the next pixel; three
      // for the last, which must not spill into the next chunk.
      uint8_t* chunk_out = reinterpret_cast<uint8_t*>(out + x0);
      for (int i = 0; i + 1 < count; ++i) std::memcpy(chunk_out + 3 * i, &s.pixels[i], 4);
      std::memcpy(chunk_out + 3 * (count - 1), &s.pixels[count - 1], 3);
    }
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

}  // namespace rectifier
