#include "rectify/warp.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "rectify/homography.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

constexpr RgbPixel kBlack{0, 0, 0};

// Every weight of the table is k / 4096 for an integer k below 4096: the
// product of the two bin centres (2 fy + 1) / 64 and (2 fx + 1) / 64.
constexpr int kWeightBits = 2 * (kSubpixelBits + 1);
constexpr int32_t kWeightHalf = 1 << (kWeightBits - 1);
// A bin centre in 1/64 pixel is 2 f + 1; its complement is 64 minus that.
constexpr int32_t kCentreSteps = 2 * kSubpixelSteps;

BilinearWeightTable MakeWeightTable() {
  BilinearWeightTable table;
  for (int fy = 0; fy < kSubpixelSteps; ++fy) {
    const float a = (static_cast<float>(fy) + 0.5f) / static_cast<float>(kSubpixelSteps);
    for (int fx = 0; fx < kSubpixelSteps; ++fx) {
      const float b = (static_cast<float>(fx) + 0.5f) / static_cast<float>(kSubpixelSteps);
      const float ab = a * b;
      table[fy * kSubpixelSteps + fx] = {ab + ((1.0f - b) - a), b - ab, a - ab, ab};
    }
  }
  return table;
}

const BilinearWeightTable& GetWeightTable() {
  // A function-local static: initialised exactly once, other threads wait.
  static const BilinearWeightTable table = MakeWeightTable();
  return table;
}

// The blend as defined, in float. The weights being multiples of 1/4096 with
// 12-bit numerators that sum to 4096, every product and partial sum of 8-bit
// values is exact in float and the sum lies in [0, 255]: after adding 0.5 the
// plain conversion cannot overflow.
struct FloatBlend {
  const BilinearWeightTable& table;

  uint8_t operator()(int32_t index, uint8_t top_left, uint8_t top_right, uint8_t bottom_left,
                     uint8_t bottom_right) const {
    const BilinearWeights& w = table[index];
    const float sum = w.top_right * top_right + w.top_left * top_left +
                      w.bottom_left * bottom_left + w.bottom_right * bottom_right + 0.5f;
    return static_cast<uint8_t>(static_cast<uint32_t>(sum) & 0xFFu);
  }
};

// The same blend in integers, with no table. With A = 2 fy + 1 and
// B = 2 fx + 1, the table holds exactly (every step above is exact in float)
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

// The output pixel for the source position (x, y) in units of 1/32 pixel.
template <typename Blend>
RgbPixel Sample(const Image<RgbPixel>& source, const Blend& blend, int32_t x, int32_t y) {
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

// Source positions are found a chunk of output pixels at a time, in loops of
// their own that the vectoriser handles.
constexpr int kChunk = 64;

// The reference: the loop as defined, one pixel after the other.
void WarpReference(const Image<RgbPixel>& source, const Image<float>& homography,
                   Image<RgbPixel>* output) {
  if (homography.width != kMatrixSize || homography.height != kMatrixSize) {
    *output = Image<RgbPixel>();
    return;
  }
  const FloatBlend blend{GetWeightTable()};
  const float* m = homography.data;
  const float m00 = m[0], m01 = m[1], m02 = m[2];
  const float m10 = m[3], m11 = m[4], m12 = m[5];
  const float m20 = m[6], m21 = m[7], m22 = m[8];
  constexpr float kScale = static_cast<float>(kSubpixelSteps);
  for (int32_t y = 0; y < output->height; ++y) {
    const float fy = static_cast<float>(y);
    const float u_row = m20 + m10 * fy;
    const float v_row = m21 + m11 * fy;
    const float w_row = m22 + m12 * fy;
    RgbPixel* out = output->Row(y);
    for (int32_t x = 0; x < output->width; ++x) {
      const float fx = static_cast<float>(x);
      const float u = u_row + m00 * fx;
      const float v = v_row + m01 * fx;
      const float w = w_row + m02 * fx;
      const float k = (w != 0.0f) ? kScale / w : 0.0f;
      out[x] = Sample(source, blend, util::TruncateToInt<int32_t>(u * k + 0.5f),
                      util::TruncateToInt<int32_t>(v * k + 0.5f));
    }
  }
}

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

void WarpFast(const Image<RgbPixel>& source, const Image<float>& homography,
              Image<RgbPixel>* output) {
  if (homography.width != kMatrixSize || homography.height != kMatrixSize) {
    *output = Image<RgbPixel>();
    return;
  }
  const FixedBlend blend;
  const float* m = homography.data;
  const float m00 = m[0], m01 = m[1], m02 = m[2];
  const float m10 = m[3], m11 = m[4], m12 = m[5];
  const float m20 = m[6], m21 = m[7], m22 = m[8];
  constexpr float kScale = static_cast<float>(kSubpixelSteps);
  // xi < width - 1 as width - 2 - xi >= 0; for a width below 2 the room is
  // negative for every xi >= 0.
  const uint32_t column_room = static_cast<uint32_t>(source.width) - 2u;
  const uint32_t row_room = static_cast<uint32_t>(source.height) - 2u;
  constexpr uint32_t kSignBit = 1u << 31;
  const uint32_t stride = 3u * static_cast<uint32_t>(source.width);
  const uint8_t* source_bytes = reinterpret_cast<const uint8_t*>(source.data);
  ChunkScratch s;
  for (int32_t y = 0; y < output->height; ++y) {
    const float fy = static_cast<float>(y);
    const float u_row = m20 + m10 * fy;
    const float v_row = m21 + m11 * fy;
    const float w_row = m22 + m12 * fy;
    RgbPixel* out = output->Row(y);
    for (int32_t x0 = 0; x0 < output->width; x0 += kChunk) {
      const int count = std::min(kChunk, output->width - x0);
      // Sign bits of X, Y and the room left of the last blending column and
      // row, gathered by OR (a reduction the vectoriser takes): any set means
      // some pixel of the chunk does not blend. With X, Y >= 0 the room lies
      // within 32 bits, so its unsigned difference has the true sign.
      uint32_t signs = 0;
      for (int i = 0; i < count; ++i) {
        const float fx = static_cast<float>(x0 + i);
        const float u = u_row + m00 * fx;
        const float v = v_row + m01 * fx;
        const float w = w_row + m02 * fx;
        const float k = ScaleOrZero(kScale / w, w != 0.0f);
        const int32_t xf = TruncateToInt32(u * k + 0.5f);
        const int32_t yf = TruncateToInt32(v * k + 0.5f);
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
        const uint32_t xi = static_cast<uint32_t>(s.xs[i] >> kSubpixelBits);
        const uint32_t yi = static_cast<uint32_t>(s.ys[i] >> kSubpixelBits);
        const uint8_t* top = source_bytes + (yi * stride + 3u * xi);
        const uint8_t* bottom = top + stride;
        s.top_left[i] = LoadWord(top);
        s.top_right[i] = LoadWord(top + 2);
        s.bottom_left[i] = LoadWord(bottom);
        s.bottom_right[i] = LoadWord(bottom + 2);
      }
      for (int i = 0; i < count; ++i) {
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

}  // namespace

const BilinearWeightTable& GetBilinearWeightTable() { return GetWeightTable(); }

void WarpWithHomographyReference(const Image<RgbPixel>& source,
                                 const Image<float>& homography, Image<RgbPixel>* output) {
  WarpReference(source, homography, output);
}

void WarpWithHomography(const Image<RgbPixel>& source, const Image<float>& homography,
                        Image<RgbPixel>* output) {
  WarpFast(source, homography, output);
}

void WarpQuadToRectangle(const Image<RgbPixel>& source, const Quad& corners, int32_t width,
                         int32_t height, Image<RgbPixel>* output) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  Image<float> homography;
  QuadToQuadHomography(corners, {{{w, 0.0f}, {w, h}, {0.0f, h}, {0.0f, 0.0f}}}, &homography);
  if (width <= 0 || height <= 0 || homography.empty()) {
    *output = Image<RgbPixel>();
    return;
  }
  output->Allocate(width, height);
  WarpWithHomography(source, homography, output);
}

}  // namespace rectifier
