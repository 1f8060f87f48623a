/*
 * Checks that converting floating-point values to integers drops the fraction, turns NaN into 0
 * and clamps to the target's limits.
 */
#include "util/float_to_int.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "gtest/gtest.h"

namespace util {
namespace {

TEST(TruncateToIntTest, TruncatesTowardZeroAndSaturates) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(TruncateToInt<int>(2.9f), 2);
  EXPECT_EQ(TruncateToInt<int>(-2.9f), -2);
  EXPECT_EQ(TruncateToInt<int>(-0.5f), 0);
  EXPECT_EQ(TruncateToInt<int>(std::nanf("")), 0);
  EXPECT_EQ(TruncateToInt<int>(kInf), std::numeric_limits<int>::max());
  EXPECT_EQ(TruncateToInt<int>(-kInf), std::numeric_limits<int>::min());
  // 2^31 is representable as float but not as int32.
  EXPECT_EQ(TruncateToInt<int>(2147483648.0f), std::numeric_limits<int>::max());
  // Exactly int's minimum: the inclusive lower comparison returns the limit itself.
  EXPECT_EQ(TruncateToInt<int>(-2147483648.0f), std::numeric_limits<int>::min());
  // 40000 fits an int but not int16_t, so the limit applied has to be that of the narrow target.
  EXPECT_EQ(TruncateToInt<int16_t>(40000.0), 32767);
  EXPECT_EQ(TruncateToInt<uint8_t>(-3.0), 0);
  EXPECT_EQ(TruncateToInt<uint32_t>(255.7), 255u);
  EXPECT_EQ(TruncateToInt<int64_t>(1e30), std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace util
