// Small filters on gray images shared by detection and enhancement.
#ifndef RECTIFIER_IMAGE_FILTERS_H_
#define RECTIFIER_IMAGE_FILTERS_H_

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/image.h"
#include "util/float_to_int.h"

namespace rectifier {

// Sizes `dst` like `src` with Allocate when their sizes differ; a destination
// of the right size keeps its buffer (and contents), so `dst` may be `src`.
template <typename S, typename D>
void EnsureSameSize(ImageView<S> src, Image<D>* dst) {
  if (dst->width != src.width || dst->height != src.height) {
    dst->Allocate(src.width, src.height);
  }
}

template <typename S, typename D>
void EnsureSameSize(const Image<S>& src, Image<D>* dst) {
  EnsureSameSize(src.View(), dst);
}

// Separable 5-tap Gaussian (0.0544887, 0.244201, 0.40262, 0.244201,
// 0.0544887) with mirrored borders that do not repeat the edge pixel,
// through a single-precision intermediate, rounded back to 8 bits. An axis
// of fewer than 4 pixels is too short for the mirrored taps and is copied
// unsmoothed. `dst` must have the size of `src` (another size is left as it
// is); it may be `src` itself, the same rows, but must not overlap it
// otherwise. Either view may have padded rows, so a band of a larger image
// is smoothed where it lies.
void GaussianSmooth5(ImageView<uint8_t> src, MutableImageView<uint8_t> dst);

// The same into an image sized like `src` (EnsureSameSize), which may be the
// image that `src` views whole.
void GaussianSmooth5(ImageView<uint8_t> src, Image<uint8_t>* dst);

// The two passes of GaussianSmooth5 a row at a time, for callers that stream
// rows through the filter without keeping the image. The horizontal pass of
// one source row of w pixels into w floats (a plain conversion when w < 4):
void GaussianSmooth5Horizontal(const uint8_t* in, int w, float* out);
// Output row y of an image of h rows: rows[k] is the horizontal pass of row
// y - 2 + k, null where that row lies outside the image (only the rows that
// exist are read; h < 4 reads rows[2] alone and rounds it).
void GaussianSmooth5Vertical(const float* const* rows, int y, int h, int w, uint8_t* out);
// The same passes for columns [from, to) alone (0 <= from <= to <= w): the
// values the whole rows would have there, for callers that need only parts.
void GaussianSmooth5HorizontalSpan(const uint8_t* in, int w, int from, int to, float* out);
void GaussianSmooth5VerticalSpan(const float* const* rows, int y, int h, int from, int to,
                                 uint8_t* out);

// Nearest-neighbour resampling to int(W * sx) x int(H * sy) elements (single
// precision, truncated; NaN or negative products give 0). Destination pixel
// (x, y) is source element (min(int(W / dW * x + 0.5), W - 1), likewise for y).
// A zero width or height gives an empty destination. `dst` must not be `src`.
// The size of a w x h image resized by (sx, sy), each side truncated toward
// zero; false when either side, or the source, is empty.
inline bool ResizedSize(int w, int h, float sx, float sy, int* dw, int* dh) {
  *dw = std::max(0, util::TruncateToInt<int>(static_cast<float>(w) * sx));
  *dh = std::max(0, util::TruncateToInt<int>(static_cast<float>(h) * sy));
  return w > 0 && h > 0 && *dw > 0 && *dh > 0;
}

// The source row or column that destination index i of a resize by `step`
// (source size over destination size) takes, within n.
inline int NearestSource(float step, int i, int n) {
  return std::min(util::TruncateToInt<int>(step * static_cast<float>(i) + 0.5f), n - 1);
}

// A view may have padded rows, so a camera plane is resized where it lies.
template <typename T>
void ResizeNearest(ImageView<T> src, float sx, float sy, Image<T>* dst) {
  int dw, dh;
  if (!ResizedSize(src.width, src.height, sx, sy, &dw, &dh)) {
    dst->Allocate(0, 0);
    return;
  }
  dst->Allocate(dw, dh);
  const float step_x = static_cast<float>(src.width) / static_cast<float>(dw);
  const float step_y = static_cast<float>(src.height) / static_cast<float>(dh);
  std::vector<int> col(dw);
  for (int x = 0; x < dw; ++x) {
    col[x] = NearestSource(step_x, x, src.width);
  }
  // A shrinking copy reads a pixel or so per cache line, each far from the
  // last: the next row's are fetched while this one is copied.
  for (int y = 0; y < dh; ++y) {
    const int row = NearestSource(step_y, y, src.height);
    if (y + 1 < dh) {
      const T* next = src.Row(NearestSource(step_y, y + 1, src.height));
      for (int x = 0; x < dw; ++x) __builtin_prefetch(next + col[x]);
    }
    const T* in = src.Row(row);
    T* out = dst->Row(y);
    for (int x = 0; x < dw; ++x) out[x] = in[col[x]];
  }
}

template <typename T>
void ResizeNearest(const Image<T>& src, float sx, float sy, Image<T>* dst) {
  ResizeNearest(src.View(), sx, sy, dst);
}

// ResizeNearest of a gray image, the same pixels, with byte shuffles where
// the source columns of 8 destination pixels lie within 16 bytes.
void ResizeNearestGray(ImageView<uint8_t> src, float sx, float sy, Image<uint8_t>* dst);

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_FILTERS_H_
