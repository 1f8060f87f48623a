// Float-to-integer conversion without undefined behaviour: a plain cast of a
// NaN or of a value outside the target's range is undefined in C++ and gives
// different integers on x86-64 and ARM64.
#ifndef RECTIFIER_UTIL_SATURATING_CAST_H_
#define RECTIFIER_UTIL_SATURATING_CAST_H_

#include <cmath>
#include <limits>
#include <type_traits>

namespace util {

// Truncates `value` toward zero into Int. NaN gives 0; values beyond Int's
// range (infinities included) give its minimum or maximum.
template <typename Int, typename Float>
constexpr Int SaturatingCast(Float value) {
  static_assert(std::is_integral_v<Int> && std::is_floating_point_v<Float>);
  using Limits = std::numeric_limits<Int>;
  // Both bounds are powers of two (or 0), so they are exact in Float.
  constexpr Float kLowest = static_cast<Float>(Limits::min());
  constexpr Float kAboveMax = static_cast<Float>(Limits::max() / 2 + 1) * Float{2};
  if (std::isnan(value)) return 0;
  if (value <= kLowest) return Limits::min();
  if (value >= kAboveMax) return Limits::max();
  return static_cast<Int>(value);
}

}  // namespace util

#endif  // RECTIFIER_UTIL_SATURATING_CAST_H_
