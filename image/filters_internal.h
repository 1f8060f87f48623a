// The taps of the 5-tap Gaussian and its mirrored-border sums, shared by the
// filter and the plain loop that defines its result, so that both sum the same
// terms in the same order.
#ifndef RECTIFIER_IMAGE_FILTERS_INTERNAL_H_
#define RECTIFIER_IMAGE_FILTERS_INTERNAL_H_

#include <cstdint>

namespace rectifier {
namespace gaussian5 {

constexpr float kTapOuter = 0.0544887f;   // offsets -2, +2
constexpr float kTapInner = 0.244201f;    // offsets -1, +1
constexpr float kTapCentre = 0.40262f;    // offset 0
// Centre tap plus the outer tap mirrored onto the same pixel at a border.
constexpr float kTapCentreMirrored = 0.45710868f;
// The mirrored formulas read two pixels past each side.
constexpr int kMinSmoothedLength = 4;

// The general formula, for a value at least two from both ends of its line:
// the values at offsets -2, -1, 0, +1, +2.
inline float Tap5Interior(float m2, float m1, float c, float p1, float p2) {
  return ((m1 + p1) * kTapInner + c * kTapCentre) + (m2 + p2) * kTapOuter;
}

// Output i of the 5-tap pass over a line of n >= kMinSmoothedLength values
// at(0) ... at(n - 1). The bracketing fixes the order of the sums.
template <typename At>
inline float Tap5(int i, int n, const At& at) {
  if (i == 0) {
    return (2 * (at(1) * kTapInner) + at(0) * kTapCentre) + 2 * (at(2) * kTapOuter);
  }
  if (i == 1) {
    return ((at(0) + at(2)) * kTapInner + at(1) * kTapCentreMirrored) + at(3) * kTapOuter;
  }
  if (i == n - 2) {
    return ((at(n - 3) + at(n - 1)) * kTapInner + at(n - 4) * kTapOuter) +
           at(n - 2) * kTapCentreMirrored;
  }
  if (i == n - 1) {
    return (2 * (at(n - 3) * kTapOuter) + 2 * (at(n - 2) * kTapInner)) + at(n - 1) * kTapCentre;
  }
  return Tap5Interior(at(i - 2), at(i - 1), at(i), at(i + 1), at(i + 2));
}

// A smoothed value back to 8 bits, half up. The weights add up to 1, so the
// value stays within 0 ... 255 and the conversion needs no range check.
inline uint8_t RoundSmoothed(float v) {
  return static_cast<uint8_t>(static_cast<int32_t>(v + 0.5f));
}

}  // namespace gaussian5
}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_FILTERS_INTERNAL_H_
