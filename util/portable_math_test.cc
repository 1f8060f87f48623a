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

}  // namespace
}  // namespace util
