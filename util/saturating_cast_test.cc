/*
 * Runs one table of values through both the double and the float overload, then tries values next
 * to the limits, which the two types space differently.
 */
#include "util/saturating_cast.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "gtest/gtest.h"

namespace util {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct Case {
  double value;
  int32_t expected;
};

TEST(SaturatingCastTest, TruncatesTowardZeroAndSaturates) {
  const Case cases[] = {
      {0.0, 0},          {2.9, 2},           {-2.9, -2},
      {-0.5, 0},         {NAN, 0},           {-NAN, 0},
      {INFINITY, kMax},  {-INFINITY, kMin},  {2147483648.0, kMax},
      {1e30, kMax},      {-2147483648.0, kMin}, {-1e30, kMin},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturatingToInt32(c.value), c.expected) << c.value;
    // Narrowing keeps the expected results: 2.9 becomes a nearby float that still truncates to 2,
    // and 2^31 stays exact.
    EXPECT_EQ(SaturatingToInt32(static_cast<float>(c.value)), c.expected) << c.value;
  }
  // Close to the limits, where float and double differ.
  EXPECT_EQ(SaturatingToInt32(2147483647.9), kMax);
  // Already below -2^31, so the range check returns the minimum before the cast.
  EXPECT_EQ(SaturatingToInt32(-2147483648.9), kMin);
  EXPECT_EQ(SaturatingToInt32(2147483520.0f), 2147483520);  // largest float below 2^31
}

}  // namespace
}  // namespace util
