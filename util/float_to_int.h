// Float-to-integer conversion without undefined behaviour: truncates toward
// zero like a cast, but turns NaN into 0 and saturates values beyond the
// target type's range instead of leaving them undefined.
#ifndef RECTIFIER_UTIL_FLOAT_TO_INT_H_
#define RECTIFIER_UTIL_FLOAT_TO_INT_H_

#include <cmath>
#include <limits>
#include <type_traits>

namespace util {

template <typename Int, typename Float>
constexpr Int TruncateToInt(Float v) {
  static_assert(std::is_integral<Int>::value, "integer target");
  static_assert(std::is_floating_point<Float>::value, "floating-point source");
  using Limits = std::numeric_limits<Int>;
  // Both bounds are 0 or powers of two, exact in every floating-point type,
  // so the comparisons need no wider arithmetic (long double is emulated in
  // software on ARM64).
  constexpr Float kLowest = static_cast<Float>(Limits::min());
  constexpr Float kAboveMax = static_cast<Float>(Limits::max() / 2 + 1) * Float{2};
  if (v != v) return 0;
  if (v <= kLowest) return Limits::min();
  if (v >= kAboveMax) return Limits::max();
  return static_cast<Int>(v);
}

}  // namespace util

#endif  // RECTIFIER_UTIL_FLOAT_TO_INT_H_
