// What the orientation histogram and its reference loop compute alike: one
// pixel's approximate gradient direction, its degree bin and its weight.
#ifndef RECTIFIER_DETECT_GRADIENTS_INTERNAL_H_
#define RECTIFIER_DETECT_GRADIENTS_INTERNAL_H_

#include <cmath>
#include <cstdint>

#include "util/float_to_int.h"
#include "util/portable_math.h"

namespace rectifier {
namespace gradients {

inline constexpr int32_t kMinSquaredMagnitude = 1000;
// Weight of the smaller squared component in the one-division arc tangent
// approximation atan(z) ~ z / (1 + 0.28 z^2).
inline constexpr float kAtanFactor = 0.28f;
inline constexpr float kDivisionGuard = 1.1920929e-07f;  // float epsilon
inline constexpr int kBins = 90;                         // degrees modulo 90
inline constexpr float kPiF = static_cast<float>(util::kPi);
inline constexpr float kHalfPiF = static_cast<float>(util::kPi / 2);
inline constexpr float kThreeHalvesPiF = static_cast<float>(util::kPi * 1.5);
inline constexpr float kTwoPiF = 6.2831855f;
inline constexpr float kDegreesPerHalfTurn = 180.0f;

// Direction of (gx, gy) in [0, 2 pi], approximately. The products are exact
// for gradients within +-23170.
inline float ApproximateDirection(int32_t gx, int32_t gy) {
  const float xy = static_cast<float>(gx * gy);
  const float xx = static_cast<float>(gx * gx);
  const float yy = static_cast<float>(gy * gy);
  if (gy * gy > gx * gx) {
    const float base = gy >= 0 ? kHalfPiF : kThreeHalvesPiF;
    return base - xy / ((yy + xx * kAtanFactor) + kDivisionGuard);
  }
  const float base = gx < 0 ? kPiF : (gy >= 0 ? 0.0f : kTwoPiF);
  return base + xy / ((xx + yy * kAtanFactor) + kDivisionGuard);
}

// The degree bin, modulo 90, of a direction in [0, 2 pi].
inline int DirectionBin(float a) {
  int bin = util::TruncateToInt<int>(a * kDegreesPerHalfTurn / kPiF) % kBins;
  if (bin < 0) bin += kBins;  // a is never negative; kept in range regardless
  return bin;
}

// A vote's weight added to its bin: the sum rounded back to float.
inline void AddVote(double weight, float* bin) {
  *bin = static_cast<float>(*bin + weight);
}

// The angle of the first largest bin, sign-reversed, in (-pi/4, pi/4].
inline float AngleOfLargestBin(const float* bins) {
  int best = 0;
  float best_value = 0.0f;
  for (int b = 0; b < kBins; ++b) {
    if (bins[b] > best_value) {
      best_value = bins[b];
      best = b;
    }
  }
  if (best > 44) best -= kBins;
  return static_cast<float>(best * -util::kPi / 180.0);
}

}  // namespace gradients
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_GRADIENTS_INTERNAL_H_
