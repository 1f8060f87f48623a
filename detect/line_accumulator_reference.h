// The plain loops that define the line vote bit for bit, for the tests of the
// fast versions; not part of the shipped library.
#ifndef RECTIFIER_DETECT_LINE_ACCUMULATOR_REFERENCE_H_
#define RECTIFIER_DETECT_LINE_ACCUMULATOR_REFERENCE_H_

#include <cstdint>

#include "detect/line_accumulator.h"
#include "image/image.h"

namespace rectifier {

// AccumulateLines with a vote of every pixel in turn, no stretch skipped.
void AccumulateLinesReference(ImageView<uint8_t> edges, float angle, int dx, int dy,
                              EdgeLineList* first, EdgeLineList* second);

// LocalMaxima through a transposed copy and SlidingMax.
void LocalMaximaReference(ImageView<uint8_t> src, int width, int height, Image<uint8_t>* dst);

// out[x] = max of in[max(0, x - r) ... min(n - 1, x + r)], r = window / 2,
// in O(n) with a monotone queue. `out` must not overlap `in`.
void SlidingMax(const uint8_t* in, int n, int window, uint8_t* out);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_LINE_ACCUMULATOR_REFERENCE_H_
