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

constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr double kNanD = std::numeric_limits<double>::quiet_NaN();

// The expected values are the correctly rounded results (computed to 400
// bits). The cases marked "an ulp off elsewhere" are where a C library that
// errs by up to an ulp, glibc's among them, returns the neighbour: their exact
// values lie within a hundredth of an ulp of halfway between two doubles.

TEST(HypotTest, DoublesRoundedOnceWithoutOverflowOrUnderflow) {
  const struct {
    double x, y, expected;
  } cases[] = {
      {3, 4, 5},
      {-3, -4, 5},
      {0, -7.5, 7.5},
      // Squares that overflow or vanish in double.
      {0x1.8p+1001, 0x1p+1002, 0x1.4p+1002},
      {0x1.8p-1060, 0x1p-1059, 0x1.4p-1059},
      {1e-300, 1e300, 1e300},
      {0x1.fffffffffffffp+1023, 0x1.fffffffffffffp+1023, kInfD},
      // The sum of the rounded squares rounds once more: sqrt(x * x + y * y)
      // is an ulp off.
      {-0x1.451cb183446a8p+10, 0x1.03ccd31fa4484p+10, 0x1.a02a709b46c44p+10},
      {0x1.35c72c7666f60p+12, -0x1.295d6bb5c85c0p+8, 0x1.3655c524f34b0p+12},
      // Photo sizes whose diagonal is an ulp off elsewhere.
      {3000, 2609, 0x1.f0f92dcbd709ep+11},
      {3001, 2140, 0x1.ccbbae4de1d1ep+11},
      // An infinity wins over a NaN.
      {kInfD, kNanD, kInfD},
      {kNanD, -kInfD, kInfD},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hypot(c.x, c.y), c.expected) << std::hexfloat << c.x << ", " << c.y;
    EXPECT_EQ(Hypot(c.y, c.x), c.expected) << std::hexfloat << c.y << ", " << c.x;
  }
  EXPECT_TRUE(std::isnan(Hypot(kNanD, 1.0)));
}

TEST(TanTest, CorrectlyRounded) {
  const struct {
    double x, expected;
  } cases[] = {
      {1.01229 * 0.5, 0x1.1bce502f1e8bfp-1},  // half the assumed field of view
      {0x1.921fb54442d18p-1, 0x1.fffffffffffffp-1},  // the double below pi / 4
      {-2, 0x1.17af62e0950f8p+1},
      // An ulp off elsewhere.
      {0x1.7593a6b08e1e7p+0, 0x1.1dc6200a27785p+3},
      {0x1.d3e52c40bb5e2p-3, 0x1.dc35a801ecb1bp-3},
      // The double nearest 3 pi / 2, and an argument far out: the reduction
      // by pi / 2 must hold more bits than a double.
      {0x1.2d97c7f3321d2p+2, 0x1.3570efd768923p+52},
      {1e15, -0x1.ac23600a95be4p+0},
      {0x1p-30, 0x1p-30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tan(c.x), c.expected) << std::hexfloat << c.x;
    EXPECT_EQ(Tan(-c.x), -c.expected) << std::hexfloat << -c.x;
  }
  EXPECT_TRUE(std::signbit(Tan(-0.0)));
  EXPECT_TRUE(std::isnan(Tan(kInfD)));
  EXPECT_TRUE(std::isnan(Tan(-kInfD)));
  EXPECT_TRUE(std::isnan(Tan(kNanD)));
}

TEST(AtanTest, CorrectlyRounded) {
  const struct {
    double x, expected;
  } cases[] = {
      {1, 0x1.921fb54442d18p-1},
      {3, 0x1.3fc176b7a8560p+0},
      {0.5, 0x1.dac670561bb4fp-2},
      // Half the field of view of a 26 mm equivalent lens.
      {43.266615305567875 / 52, 0x1.63516cae5118fp-1},
      // An ulp off elsewhere.
      {0x1.d7b49aa937812p+2, 0x1.6f99e3a0a25bep+0},
      {0x1.6512962ad5dbfp+1, 0x1.3a02282c2e323p+0},
      {0x1.ffc8c20d619bp+1, 0x1.536248e6b4cedp+0},
      {1e300, 0x1.921fb54442d18p+0},
      {0x1.fffffffffffffp+1023, 0x1.921fb54442d18p+0},
      {kInfD, 0x1.921fb54442d18p+0},
      {0x1p-40, 0x1p-40},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Atan(c.x), c.expected) << std::hexfloat << c.x;
    EXPECT_EQ(Atan(-c.x), -c.expected) << std::hexfloat << -c.x;
  }
  EXPECT_TRUE(std::isnan(Atan(kNanD)));
}

}  // namespace
}  // namespace util
