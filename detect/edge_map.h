// Binary edge maps of one edge family: the gradient component along an
// orientation, thinned across the edges and thresholded to keep about the
// strongest 1 % of the pixels.
#ifndef RECTIFIER_DETECT_EDGE_MAP_H_
#define RECTIFIER_DETECT_EDGE_MAP_H_

#include <cstdint>

#include "image/image.h"

namespace rectifier {

// A neighbour step across the edges: each of dx, dy is -1, 0 or 1.
struct SuppressionDirection {
  int dx = 0;
  int dy = 0;
};

// Edge map (0 or 255, sized like gx) of the edges whose normal points along
// `angle` (radians): |cos(angle) gy + sin(angle) gx| / 4, thinned across the
// edges by SuppressNonMaxima and binarised at the TopCountThreshold that keeps
// int(w * 0.01 * h) pixels. A picture without edges (or one of fewer than 100
// pixels) gives a map that is 255 everywhere. Returns the direction used for
// the thinning, which the line vote needs again. gx and gy have one size.
SuppressionDirection BuildEdgeMap(ImageView<int16_t> gx, ImageView<int16_t> gy, float angle,
                                  Image<uint8_t>* edges);

// BuildEdgeMap for `count` angles in one pass over the gradients: edges[m]
// and steps[m] for angles[m].
void BuildEdgeMaps(ImageView<int16_t> gx, ImageView<int16_t> gy, const float* angles, int count,
                   Image<uint8_t>* edges, SuppressionDirection* steps);

// dst = src where the pixel is not smaller than its neighbours at (x + dx,
// y + dy) and (x - dx, y - dy), else 0; neighbours outside the image are not
// compared. dst is sized like src; it may be the image that src views, and
// must not otherwise overlap it.
void SuppressNonMaxima(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst);

// The largest t such that at least n pixels are >= t: 256 when n <= 0, 0 when
// the image has fewer than n pixels.
int TopCountThreshold(ImageView<uint8_t> image, int n);

// In place: 255 where the value is >= t, else 0.
void Binarize(MutableImageView<uint8_t> image, int t);

// dst = the largest of each pixel and its in-image neighbours at (x + dx,
// y + dy) and (x - dx, y - dy). dst is sized like src; it may be the image
// that src views, and must not otherwise overlap it.
void DilateAlong(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_EDGE_MAP_H_
