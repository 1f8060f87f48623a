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

struct FixedBlend {
  uint8_t operator()(int32_t index, uint8_t top_left, uint8_t top_right, uint8_t bottom_left,
                     uint8_t bottom_right) const {
    const uint32_t a = 2 * static_cast<uint32_t>(index >> kSubpixelBits) + 1;
    const uint32_t b = 2 * static_cast<uint32_t>(index & kSubpixelMask) + 1;
    return static_cast<uint8_t>(
        BlendChannel(a, b, top_left, top_right, bottom_left, bottom_right));
  }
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

// One output row of a warp: the pixels of row y, `width` of them, into `out`.
class RowWarper {
 public:
  RowWarper(ImageView<RgbPixel> source, const Matrix3x3& homography)
      : source_(source),
        m_(homography),
        stride_(3u * static_cast<size_t>(source.stride)),
        source_bytes_(reinterpret_cast<const uint8_t*>(source.data)),
        small_source_(uint64_t{stride_} * static_cast<uint64_t>(source.height) <
                      (uint64_t{1} << 32)) {}

  void Warp(int32_t y, int32_t width, RgbPixel* out) { Warp(y, 0, width, out); }

  // Pixels [x_begin, x_end) of row y, into out[0 ... x_end - x_begin - 1].
  void Warp(int32_t y, int32_t x_begin, int32_t x_end, RgbPixel* out) {
    const Projection row = ProjectRow(m_, y);
    for (int32_t x0 = x_begin; x0 < x_end; x0 += kChunk) {
      const int count = std::min(kChunk, x_end - x0);
      PositionRange range;
      ChunkPositions(m_, row, x0, count, &s_, &range);
      const ChunkRoom room = RoomOf(range, source_.width, source_.height);
      if (!room.blends) {
        for (int i = 0; i < count; ++i) {
          out[x0 - x_begin + i] = Sample(source_, blend_, s_.xs[i], s_.ys[i]);
        }
        continue;
      }
      uint8_t* chunk_out = reinterpret_cast<uint8_t*>(out + (x0 - x_begin));
      // The vector blend reads eight bytes of each block's rows.
      int first = 0;
      [[maybe_unused]] const int32_t after = x_end - x0 - count;
#if defined(HAS_WARP_BLEND_SSE41)
      if (room.wide) {
        first = small_source_
                    ? sse41::BlendInSmallSource(source_bytes_, stride_, s_, count, after, chunk_out)
                    : sse41::Blend(source_bytes_, stride_, s_, count, after, chunk_out);
      }
#elif defined(HAS_WARP_BLEND_NEON)
      if (room.wide) first = neon::Blend(source_bytes_, stride_, s_, count, after, chunk_out);
#endif
      PortableBlend(source_bytes_, stride_, s_, first, count, chunk_out);
    }
  }

 private:
  const FixedBlend blend_{};
  const ImageView<RgbPixel> source_;
  // A copy, which no store of the loops can alias.
  const Matrix3x3 m_;
  const size_t stride_;
  const uint8_t* const source_bytes_;
  [[maybe_unused]] const bool small_source_;  // every byte's offset fits 32 bits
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

void WarpRowsWithHomography(ImageView<RgbPixel> source, const Matrix3x3& homography,
                            int32_t first_row, MutableImageView<RgbPixel> band) {
  RowWarper warper(source, homography);
  for (int32_t r = 0; r < band.height; ++r) warper.Warp(first_row + r, band.width, band.Row(r));
}

void WarpRowSpan(ImageView<RgbPixel> source, const Matrix3x3& homography, int32_t y,
                 int32_t x_begin, int32_t count, RgbPixel* out) {
  RowWarper warper(source, homography);
  warper.Warp(y, x_begin, x_begin + count, out);
}

void WarpPixels(ImageView<RgbPixel> source, const Matrix3x3& homography, const int32_t* xs,
                const int32_t* ys, int32_t count, RgbPixel* out) {
  const FixedBlend blend;
  // Scattered pixels wait on memory: a group's source rows are all asked for
  // before the first is blended.
  constexpr int32_t kGroup = 32;
  int32_t xf[kGroup], yf[kGroup];
  for (int32_t first = 0; first < count; first += kGroup) {
    const int32_t n = std::min(kGroup, count - first);
    for (int32_t i = 0; i < n; ++i) {
      Position(homography, ProjectRow(homography, ys[first + i]), xs[first + i], &xf[i], &yf[i]);
      const int32_t xi = xf[i] >> kSubpixelBits, yi = yf[i] >> kSubpixelBits;
      if (xf[i] >= 0 && yf[i] >= 0 && xi < source.width && yi + 1 < source.height) {
        __builtin_prefetch(source.Row(yi) + xi);
        __builtin_prefetch(source.Row(yi + 1) + xi);
      }
    }
    for (int32_t i = 0; i < n; ++i) out[first + i] = Sample(source, blend, xf[i], yf[i]);
  }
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
