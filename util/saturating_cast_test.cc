#include "util/saturating_cast.h"

#include <cstdint>
#include <limits>

#include "gtest/gtest.h"

namespace util {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SaturatingCastTest, Int32FromDouble) {
  struct Case {
    double value;
    int32_t want;
  };
  const Case cases[] = {
      {0.0, 0},         {2.9, 2},
      {-2.9, -2},       {kNaN, 0},
      {kInf, INT32_MAX}, {-kInf, INT32_MIN},
      {2147483647.9, INT32_MAX}, {2147483648.0, INT32_MAX},
      {-2147483648.5, INT32_MIN}, {-2147483647.5, -2147483647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaturatingCast<int32_t>(c.value), c.want) << c.value;
  }
}

TEST(SaturatingCastTest, UnsignedAndFloat) {
  EXPECT_EQ(SaturatingCast<uint32_t>(-1.0), 0u);
  EXPECT_EQ(SaturatingCast<uint32_t>(-0.5), 0u);
  EXPECT_EQ(SaturatingCast<uint32_t>(4294967295.5), UINT32_MAX);
  EXPECT_EQ(SaturatingCast<uint32_t>(4294967296.0), UINT32_MAX);
  EXPECT_EQ(SaturatingCast<uint32_t>(std::numeric_limits<double>::quiet_NaN()), 0u);
  EXPECT_EQ(SaturatingCast<uint8_t>(255.99f), 255);
  EXPECT_EQ(SaturatingCast<uint8_t>(256.0f), 255);
  // The largest float below 2^31 converts exactly; 2^31 itself saturates.
  EXPECT_EQ(SaturatingCast<int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(SaturatingCast<int32_t>(2147483648.0f), INT32_MAX);
  EXPECT_EQ(SaturatingCast<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace util
