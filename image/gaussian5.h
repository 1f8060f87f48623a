// The taps of the 5-tap Gaussian and its mirrored-border sums, shared by the
// filter and the plain loop that defines its result, so that both sum the same
// terms in the same order.
#ifndef RECTIFIER_IMAGE_GAUSSIAN5_H_
#define RECTIFIER_IMAGE_GAUSSIAN5_H_

namespace rectifier {
namespace gaussian5 {

constexpr float kTapOuter = 0.0544887f;   // offsets -2, +2
constexpr float kTapInner = 0.244201f;    // offsets -1, +1
constexpr float kTapCentre = 0.40262f;    // offset 0
// Centre tap plus the outer tap mirrored onto the same pixel at a border.
constexpr float kTapCentreMirrored = 0.45710868f;
// The mirrored formulas read two pixels past each side.
constexpr int kMinSmoothedLength = 4;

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
  return ((at(i - 1) + at(i + 1)) * kTapInner + at(i) * kTapCentre) +
         (at(i - 2) + at(i + 2)) * kTapOuter;
}

}  // namespace gaussian5
}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_GAUSSIAN5_H_
