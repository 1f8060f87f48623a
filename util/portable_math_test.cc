#include "util/portable_math.h"

#include <cmath>
#include <limits>

#include "gtest/gtest.h"

namespace util {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(HypotTest, RoundsOnceWithoutFloatOverflowOrUnderflow) {
  const struct {
    float x, y, expected;
  } cases[] = {
      {3, 4, 5},
      // Float squares and sums would round each step and miss by an ulp.
      {0x1.152fcp+2f, 0x1.bb97bp+4f, 0x1.c0f8fap+4f},
      {0x1.3d08d4p+7f, -0x1.810068p+7f, 0x1.f2bc48p+7f},
      // Float squares would overflow or vanish.
      {2e38f, 1e38f, 0x1.507234p+127f},
      {-5e20f, 12e20f, 0x1.19e48p+70f},
      {1e-30f, 1e-30f, 0x1.caf044p-100f},
      {0x1p-149f, 0x1p-149f, 0x1p-149f},
      {0x1.fffffep127f, 0x1.fffffep127f, kInf},
      {kInf, kNan, kInf},
      {kNan, -kInf, kInf},
  };
  for (const auto& c : cases) EXPECT_EQ(Hypot(c.x, c.y), c.expected) << c.x << ", " << c.y;
  EXPECT_TRUE(std::isnan(Hypot(kNan, 1)));
}

TEST(Atan2Test, NearestFloatWhereTheFloatVersionIsAnUlpOff) {
  // Line fits' arguments, one or two per quadrant, for which glibc's atan2f
  // returns the float next to the one given here.
  const struct {
    float y, x, expected;
  } cases[] = {
      {0x1.9c0024p-6f, 0x1.992bc2p+2f, 0x1.01c4ep-8f},
      {0x1.3ffa5ep+1f, 0x1.809f28p+6f, 0x1.a9da0ep-6f},
      {-0x1.31a4d4p+6f, -0x1.175d72p+4f, -0x1.cba244p+0f},
      {-0x1.60c9c8p+5f, -0x1.634b8ap+5f, -0x1.2e0bcap+1f},
      {-0x1.a318d2p+6f, 0x1.e60246p+4f, -0x1.49e2dep+0f},
      {-0x1.2d5abp+4f, 0x1.f247c4p+4f, -0x1.167e66p-1f},
      {0x1.7c269cp-1f, -0x1.57e89ap-1f, 0x1.2730f8p+1f},
      {0x1.829bep+0f, -0x1.13f3aep-5f, 0x1.97d548p+0f},
  };
  for (const auto& c : cases) EXPECT_EQ(Atan2(c.y, c.x), c.expected) << c.y << ", " << c.x;
}

}  // namespace
}  // namespace util
