// Sobel gradients of a gray image and the dominant edge orientation, the
// first steps of document detection on the small analysis image.
#ifndef RECTIFIER_DETECT_GRADIENTS_H_
#define RECTIFIER_DETECT_GRADIENTS_H_

#include <array>
#include <cstdint>

#include "image/image.h"

namespace rectifier {

// Horizontal derivative smoothed vertically: gx is sized like `image`
// (reallocated when its size differs), values within +-1020. The derivative
// is 0 in the first and last columns; the vertical smoothing mirrors the
// missing neighbour in the first and last rows (a one-row image counts its
// only row twice).
void ComputeSobelX(ImageView<uint8_t> image, Image<int16_t>* gx);

// Vertical derivative smoothed horizontally, the transpose of ComputeSobelX.
void ComputeSobelY(ImageView<uint8_t> image, Image<int16_t>* gy);

// The direction, modulo 90 degrees, that the strongest gradients share, from
// a magnitude-weighted histogram of whole degrees, returned sign-reversed in
// radians within (-pi/4, pi/4]. Pixels with gx^2 + gy^2 <= 1000 do not vote;
// with none voting the angle is 0. gx and gy must have the same size and
// values within +-23170, so that gx^2 + gy^2 fits 32 bits.
float DominantOrientationAngle(ImageView<int16_t> gx, ImageView<int16_t> gy);

// DominantOrientationAngle's histogram: bin b sums sqrt(gx^2 + gy^2), each
// term added in single precision in the pixels' order, over the voting
// pixels whose direction lies b degrees past a multiple of 90.
using OrientationBins = std::array<float, 90>;
void OrientationHistogram(ImageView<int16_t> gx, ImageView<int16_t> gy, OrientationBins* bins);

// The angle DominantOrientationAngle gives for its histogram.
float DominantAngleOf(const OrientationBins& bins);

// ComputeSobelX, ComputeSobelY and OrientationHistogram in one pass, each
// row's votes taken while its gradients are at hand.
void ComputeGradients(ImageView<uint8_t> image, Image<int16_t>* gx, Image<int16_t>* gy,
                      OrientationBins* bins);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_GRADIENTS_H_
