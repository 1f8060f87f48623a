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
  // Both limits compared in long double, which holds every int64 exactly, so
  // no bound is itself rounded into the range.
  const long double x = v;
  if (x <= static_cast<long double>(std::numeric_limits<Int>::min())) {
    return std::numeric_limits<Int>::min();
  }
  if (x >= static_cast<long double>(std::numeric_limits<Int>::max())) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(v);
}

}  // namespace util

#endif  // RECTIFIER_UTIL_FLOAT_TO_INT_H_
