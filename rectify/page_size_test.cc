#include "rectify/page_size.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "gtest/gtest.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

using util::kPi;
constexpr double kFov = 1.01229;
constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

// The corner array (top-right, bottom-right, bottom-left, top-left) of a
// ratio:1 rectangle seen by a pinhole camera of focal length `focal` whose
// principal point is the image centre. The rectangle, one unit high, is
// tilted about its horizontal and then its vertical axis and set at
// `distance` along the optical axis.
Quad ProjectRectangle(double ratio, double tilt_x_deg, double tilt_y_deg, double focal,
                      double distance) {
  const double rx = tilt_x_deg * kPi / 180;
  const double ry = tilt_y_deg * kPi / 180;
  const double local[4][2] = {
      {ratio / 2, -0.5}, {ratio / 2, 0.5}, {-ratio / 2, 0.5}, {-ratio / 2, -0.5}};
  Quad quad;
  for (int i = 0; i < 4; ++i) {
    const double x = local[i][0];
    const double y = local[i][1] * std::cos(rx);
    const double z1 = local[i][1] * std::sin(rx);
    const double x2 = x * std::cos(ry) + z1 * std::sin(ry);
    const double z2 = -x * std::sin(ry) + z1 * std::cos(ry) + distance;
    quad[i] = {static_cast<float>(kWidth / 2.0 + focal * x2 / z2),
               static_cast<float>(kHeight / 2.0 + focal * y / z2)};
  }
  return quad;
}

Vec2d Side(const Quad& q, int from, int to) {
  return {q[to].x - q[from].x, q[to].y - q[from].y};
}

// Angles between the two pairs of opposite sides (c3c0 with c2c1, c0c1 with c3c2).
double FirstPairAngle(const Quad& q) { return AngleBetween(Side(q, 3, 0), Side(q, 2, 1)); }
double SecondPairAngle(const Quad& q) { return AngleBetween(Side(q, 0, 1), Side(q, 3, 2)); }

double DefaultFocal() { return 1000.0 / std::tan(kFov / 2); }

TEST(AngleBetweenTest, UnsignedAndNanForZeroVectors) {
  EXPECT_DOUBLE_EQ(AngleBetween({1, 0}, {0, 1}), kPi / 2);
  EXPECT_DOUBLE_EQ(AngleBetween({1, 0}, {0, -1}), kPi / 2);
  EXPECT_NEAR(AngleBetween({1, 1}, {-2, -2}), kPi, 1e-7);  // acos is steep at -1
  EXPECT_EQ(AngleBetween({3, 4}, {6, 8}), 0.0);
  EXPECT_TRUE(std::isnan(AngleBetween({0, 0}, {1, 0})));
}

TEST(ExceedsParallelThresholdTest, DecidesAsTheAngleDoes) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    Vec2d a, b;
    bool exceeds;
  } cases[] = {
      // Unit vectors whose cosine with (1, 0) is the double below, at and
      // above kParallelCosine.
      {"cosine below", {1, 0}, {0x1.ff4c5ed12e61cp-1, 0x1.acbc748efcaf9p-5}, true},
      {"cosine at", {1, 0}, {0x1.ff4c5ed12e61dp-1, 0x1.acbc748efc9c7p-5}, true},
      {"cosine above", {1, 0}, {0x1.ff4c5ed12e61ep-1, 0x1.acbc748efc895p-5}, false},
      {"perpendicular", {1, 0}, {0, 1}, true},
      {"parallel", {3, 4}, {6, 8}, false},
      {"parallel, cosine rounded above 1", {1, 5}, {2, 10}, false},
      {"opposite, cosine -1", {1, 1}, {-3, -3}, true},
      {"opposite, cosine rounded below -1", {1, 5}, {-2, -10}, false},
      {"opposite, length underflows to 0", {1e-200, 0}, {-1e200, 0}, false},
      {"zero", {0, 0}, {1, 0}, false},
      {"NaN", {kNan, 1}, {1, 0}, false},
      {"infinite", {kInf, 0}, {1, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExceedsParallelThreshold(c.a, c.b), c.exceeds) << c.name;
    EXPECT_EQ(AngleBetween(c.a, c.b) > kParallelThreshold, c.exceeds) << c.name;
  }
}

TEST(IntersectLinesTest, MeetsAndDiverges) {
  Vec2d p;
  IntersectLines({0, 0}, {2, 2}, {0, 2}, {2, 0}, &p);
  EXPECT_DOUBLE_EQ(p.x, 1);
  EXPECT_DOUBLE_EQ(p.y, 1);
  IntersectLines({0, 0}, {1, 0}, {0, 1}, {1, 1}, &p);
  EXPECT_FALSE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(EstimateAspectRatioTest, AxisAlignedRectangleIsExact) {
  const Quad rect{{{900, 100}, {900, 700}, {100, 700}, {100, 100}}};
  EXPECT_EQ(EstimateAspectRatio(rect, kWidth, kHeight, kFov), 4.0 / 3.0);
  int32_t w, h;
  ComputeRectifiedSize(rect, 4.0 / 3.0, &w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
}

// Both side pairs converge: the focal length is measured, so any camera works.
TEST(EstimateAspectRatioTest, RatioComesBackWhateverTheFocalLength) {
  const struct {
    double ratio, tilt_x, tilt_y, focal;
  } cases[] = {
      {0.7071, 25, 20, 600},   {0.7071, 25, 20, 1500}, {0.7071, -30, 15, 3000},
      {1.0, 20, -25, 900},     {1.414, 35, 30, 1200},  {3.0, -15, 40, 2000},
  };
  for (const auto& c : cases) {
    const Quad q = ProjectRectangle(c.ratio, c.tilt_x, c.tilt_y, c.focal, 2.5);
    ASSERT_GT(FirstPairAngle(q), kParallelThreshold);
    ASSERT_GT(SecondPairAngle(q), kParallelThreshold);
    const double ratio = EstimateAspectRatio(q, kWidth, kHeight, kFov);
    EXPECT_NEAR(ratio / c.ratio, 1.0, 2e-4) << c.ratio << " f=" << c.focal;
    // The assumed field of view plays no part.
    EXPECT_EQ(EstimateAspectRatio(q, kWidth, kHeight, 0.3), ratio);
  }
}

// One side pair stays parallel in the image: only a camera whose focal length
// is the one the field of view implies gives the ratio back.
TEST(EstimateAspectRatioTest, OneAxisTiltFallsBackToTheFieldOfView) {
  for (double tilt : {-30.0, 25.0}) {
    const Quad right = ProjectRectangle(0.75, tilt, 0, DefaultFocal(), 2.5);
    ASSERT_LE(FirstPairAngle(right), kParallelThreshold);
    ASSERT_GT(SecondPairAngle(right), kParallelThreshold);
    EXPECT_NEAR(EstimateAspectRatio(right, kWidth, kHeight, kFov), 0.75, 1e-4);

    const Quad wrong = ProjectRectangle(0.75, tilt, 0, 2 * DefaultFocal(), 2.5);
    EXPECT_GT(std::fabs(EstimateAspectRatio(wrong, kWidth, kHeight, kFov) - 0.75), 0.02);
  }
}

TEST(EstimateAspectRatioTest, VanishingPointsOnOneSideFallBackToTheFieldOfView) {
  // Both pairs converge, but towards vanishing points less than 90 degrees
  // apart as seen from the centre, which no rectangle can produce.
  const Quad q{{{1000, 300}, {1100, 900}, {600, 1000}, {400, 200}}};
  ASSERT_GT(FirstPairAngle(q), kParallelThreshold);
  ASSERT_GT(SecondPairAngle(q), kParallelThreshold);
  EXPECT_NE(EstimateAspectRatio(q, kWidth, kHeight, kFov),
            EstimateAspectRatio(q, kWidth, kHeight, 0.6));
}

TEST(ComputeRectifiedSizeTest, DegenerateRatiosAndCornersGiveZero) {
  const Quad point{{{5, 5}, {5, 5}, {5, 5}, {5, 5}}};
  const double ratio = EstimateAspectRatio(point, kWidth, kHeight, kFov);
  EXPECT_TRUE(std::isnan(ratio));
  const Quad rect{{{900, 100}, {900, 700}, {100, 700}, {100, 100}}};
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const Quad nan{{{kNan, 1}, {2, 3}, {4, 5}, {6, 7}}};
  const struct {
    Quad corners;
    double ratio;
  } cases[] = {
      {point, ratio},
      {rect, std::numeric_limits<double>::quiet_NaN()},
      {rect, std::numeric_limits<double>::infinity()},
      {nan, 1.0},
  };
  for (const auto& c : cases) {
    int32_t w = -1, h = -1;
    ComputeRectifiedSize(c.corners, c.ratio, &w, &h);
    EXPECT_EQ(w, 0) << c.ratio;
    EXPECT_EQ(h, 0) << c.ratio;
  }
}

TEST(ComputeRectifiedSizeTest, HugeQuadrilateralsSaturate) {
  const Quad huge{{{3e38f, 0}, {3e38f, 3e38f}, {0, 3e38f}, {0, 0}}};
  int32_t w, h;
  ComputeRectifiedSize(huge, 1.0, &w, &h);
  EXPECT_EQ(w, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(h, std::numeric_limits<int32_t>::max());
}

TEST(ComputeRectifiedSizeTest, NeverExceedsTheRoundedMeanDiagonal) {
  const Quad q = ProjectRectangle(1.414, 35, 30, 1200, 2.5);
  const double d = (std::hypot(q[0].x - q[2].x, q[0].y - q[2].y) +
                    std::hypot(q[1].x - q[3].x, q[1].y - q[3].y)) / 2;
  for (double ratio : {0.0, 1e-9, 0.5, 1.0, 4.0, 1e9}) {
    int32_t w, h;
    ComputeRectifiedSize(q, ratio, &w, &h);
    EXPECT_GE(w, 0);
    EXPECT_GE(h, 0);
    EXPECT_LE(w, static_cast<int32_t>(d + 0.5)) << ratio;
    EXPECT_LE(h, static_cast<int32_t>(d + 0.5)) << ratio;
    EXPECT_NEAR(std::hypot(w, h), d, 1.0) << ratio;
  }
}

}  // namespace
}  // namespace rectifier
