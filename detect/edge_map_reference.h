// The plain loops that define the edge maps bit for bit, for the tests of the
// fast versions; not part of the shipped library.
#ifndef RECTIFIER_DETECT_EDGE_MAP_REFERENCE_H_
#define RECTIFIER_DETECT_EDGE_MAP_REFERENCE_H_

#include <cstdint>

#include "detect/edge_map.h"
#include "image/image.h"

namespace rectifier {

// BuildEdgeMap through the reference steps below.
SuppressionDirection BuildEdgeMapReference(ImageView<int16_t> gx, ImageView<int16_t> gy,
                                           float angle, Image<uint8_t>* edges);

// SuppressNonMaxima and DilateAlong pixel by pixel with bounds tests, in
// place through a copy.
void SuppressNonMaximaReference(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst);
void DilateAlongReference(ImageView<uint8_t> src, int dx, int dy, Image<uint8_t>* dst);

// TopCountThreshold with one histogram.
int TopCountThresholdReference(ImageView<uint8_t> image, int n);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_EDGE_MAP_REFERENCE_H_
