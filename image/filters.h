// Small filters on gray images shared by detection and enhancement.
#ifndef RECTIFIER_IMAGE_FILTERS_H_
#define RECTIFIER_IMAGE_FILTERS_H_

#include <cstdint>

#include "image/image.h"

namespace rectifier {

// Sizes `dst` like `src` with Allocate when their sizes differ; a destination
// of the right size keeps its buffer (and contents), so `dst` may be `src`.
template <typename S, typename D>
void EnsureSameSize(const Image<S>& src, Image<D>* dst) {
  if (dst->width != src.width || dst->height != src.height) {
    dst->Allocate(src.width, src.height);
  }
}

// Separable 5-tap Gaussian (0.0544887, 0.244201, 0.40262, 0.244201,
// 0.0544887) with mirrored borders that do not repeat the edge pixel,
// through a single-precision intermediate, rounded back to 8 bits. `dst` is
// sized like `src` (EnsureSameSize) and may be `src`. An axis of fewer than
// 4 pixels is too short for the mirrored taps and is copied unsmoothed.
void GaussianSmooth5(const Image<uint8_t>& src, Image<uint8_t>* dst);

// The same filter as a plain two-pass loop over a whole-image intermediate,
// which GaussianSmooth5 must match bit for bit; kept for the tests.
void GaussianSmooth5Reference(const Image<uint8_t>& src, Image<uint8_t>* dst);

// Nearest-neighbour resampling to int(W * sx) x int(H * sy) pixels (single
// precision, truncated; NaN or negative products give 0). Destination pixel
// (x, y) is source pixel (min(int(W / dW * x + 0.5), W - 1), likewise for y).
// A zero width or height gives an empty destination. `dst` must not be `src`.
void ResizeNearestGray(const Image<uint8_t>& src, float sx, float sy,
                       Image<uint8_t>* dst);

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_FILTERS_H_
