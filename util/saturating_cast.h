// Float-to-integer conversions that are defined for every input: truncation
// toward zero, NaN as 0, values beyond the target type's range clamped to its
// limits. A plain cast is undefined behaviour in those cases.
#ifndef RECTIFIER_UTIL_SATURATING_CAST_H_
#define RECTIFIER_UTIL_SATURATING_CAST_H_

#include <cstdint>
#include <limits>

namespace util {

// 2^31 is exact in float and double. Values at or above it saturate; values
// at or below -2^31 truncate to -2^31 or beyond, so they take the minimum.
inline constexpr double kTwoTo31 = 2147483648.0;

inline int32_t SaturatingToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= kTwoTo31) return std::numeric_limits<int32_t>::max();
  if (v <= -kTwoTo31) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

inline int32_t SaturatingToInt32(float v) {
  if (!(v == v)) return 0;
  if (v >= static_cast<float>(kTwoTo31)) return std::numeric_limits<int32_t>::max();
  if (v <= -static_cast<float>(kTwoTo31)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace util

#endif  // RECTIFIER_UTIL_SATURATING_CAST_H_
