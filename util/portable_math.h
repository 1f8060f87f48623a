// Float maths built from double-precision operations. The C libraries' float
// versions round differently in the last bit from one platform to the next,
// and a line fit must not depend on the phone.
#ifndef RECTIFIER_UTIL_PORTABLE_MATH_H_
#define RECTIFIER_UTIL_PORTABLE_MATH_H_

#include <cmath>
#include <limits>

namespace util {

// The one pi of the code base, in double; static_cast<float>(kPi) is the float
// nearest to pi (3.1415927f).
inline constexpr double kPi = 3.14159265358979323846;

// The squares of floats are exact in double, so only the sum, the root and
// the narrowing round, each correctly: the same bits everywhere, and the same
// as glibc's hypotf. An infinity wins over a NaN, as in hypotf.
inline float Hypot(float x, float y) {
  if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<float>::infinity();
  return static_cast<float>(std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
}

// The double atan2 rounded to float. C libraries whose double atan2 errs by
// less than an ulp give the same float unless the angle lies within an ulp
// of double of a point halfway between two floats (about 1 in 2^28).
inline float Atan2(float y, float x) {
  return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

}  // namespace util

#endif  // RECTIFIER_UTIL_PORTABLE_MATH_H_
