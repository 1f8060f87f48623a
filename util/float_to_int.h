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
inline Int TruncateToInt(Float v) {
  static_assert(std::is_integral<Int>::value, "integer target");
  static_assert(std::is_floating_point<Float>::value, "floating-point source");
  if (std::isnan(v)) return 0;
  // The limits compared in a type that holds them exactly, so that no bound
  // is itself rounded into the range: double for up to 32 bits (fast on
  // every target), long double (exact for 64 bits where it is wider than
  // double, and then 2^63 rounds up, out of range, which is still safe).
  using Wide = std::conditional_t<(sizeof(Int) <= 4), double, long double>;
  const Wide x = v;
  if (x <= static_cast<Wide>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (x >= static_cast<Wide>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(v);
}

}  // namespace util

#endif  // RECTIFIER_UTIL_FLOAT_TO_INT_H_
