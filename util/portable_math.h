// Maths that gives the same bits on every C library. The C libraries' float
// and double functions round differently in the last bit from one platform to
// the next, and neither a line fit nor a page's size may depend on the phone.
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

// Double-precision hypot, tan and atan whose results are the same bits on
// every C library: built from IEEE additions, multiplications, divisions and
// square roots alone, in about 106 bits, then rounded once. They give the
// correctly rounded result unless it lies within about 2^-100 of halfway
// between two doubles; the C libraries' functions, glibc's among them, err by
// up to an ulp and give its neighbour for a few arguments in a thousand.
//
// Hypot: infinite if either argument is, else NaN if either is; no overflow
// or underflow in between.
double Hypot(double x, double y);
// Tan: NaN for infinities and NaN. Beyond 2^50 radians, where no caller of
// ours has an angle, the argument is first reduced modulo the double nearest
// 2 pi: still the same bits everywhere, but not tan's.
double Tan(double x);
// Atan: +-pi/2 rounded for the infinities.
double Atan(double x);

}  // namespace util

#endif  // RECTIFIER_UTIL_PORTABLE_MATH_H_
