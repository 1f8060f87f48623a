/*
 * Computes the Sobel derivatives and the orientation histogram straight from each pixel's
 * neighbourhood. Both Sobel functions size their output first and mirror neighbours at the border,
 * so no read leaves the image. The histogram then takes the two results as a pair: gx and gy of a
 * pixel give the bin it votes for and the weight of that vote.
 */
#include "detect/gradients_reference.h"

#include <cmath>

#include "detect/gradients_internal.h"
#include "image/filters.h"

namespace rectifier {
namespace {

// The neighbour before and after i on an axis of n: the mirror of the one
// inside at a border, i itself when the axis has one element.
int Before(int i, int n) { return i > 0 ? i - 1 : (n > 1 ? 1 : 0); }
int After(int i, int n) { return i < n - 1 ? i + 1 : (n > 1 ? n - 2 : 0); }

}  // namespace

void ComputeSobelXReference(ImageView<uint8_t> image, Image<int16_t>* gx) {
  EnsureSameSize(image, gx);
  const int w = image.width, h = image.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto derivative = [&](int row) {
        // Mirroring makes both neighbours of a border column the same pixel, so their difference
        // is 0.
        if (x == 0 || x == w - 1) return 0;
        return image.At(x + 1, row) - image.At(x - 1, row);
      };
      gx->At(x, y) = static_cast<int16_t>(derivative(Before(y, h)) + 2 * derivative(y) +
                                          derivative(After(y, h)));
    }
  }
}

void ComputeSobelYReference(ImageView<uint8_t> image, Image<int16_t>* gy) {
  EnsureSameSize(image, gy);
  const int w = image.width, h = image.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto smoothed = [&](int row) {
        return image.At(Before(x, w), row) + 2 * image.At(x, row) + image.At(After(x, w), row);
      };
      const bool border = y == 0 || y == h - 1;
      // The border test comes first, so rows -1 and h are never read.
      gy->At(x, y) = static_cast<int16_t>(border ? 0 : smoothed(y + 1) - smoothed(y - 1));
    }
  }
}

void OrientationHistogramReference(ImageView<int16_t> gx, ImageView<int16_t> gy,
                                   OrientationBins* bins) {
  bins->fill(0.0f);
  for (int y = 0; y < gx.height; ++y) {
    for (int x = 0; x < gx.width; ++x) {
      const int32_t u = gx.At(x, y), v = gy.At(x, y);
      // Sobel values reach at most 4 * 255 = 1020 in size, so this sum stays below 2.1 million and
      // fits int32.
      const int32_t m2 = u * u + v * v;
      if (m2 <= gradients::kMinSquaredMagnitude) continue;
      const int bin = gradients::DirectionBin(gradients::ApproximateDirection(u, v));
      gradients::AddVote(std::sqrt(static_cast<double>(m2)), &(*bins)[bin]);
    }
  }
}

}  // namespace rectifier
