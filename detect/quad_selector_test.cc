#include "detect/quad_selector.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "detect/quad_selector_reference.h"

#include "gtest/gtest.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

constexpr float kPi = static_cast<float>(util::kPi);
constexpr int kLength = 512;  // support samples, half 256
constexpr float kInf = std::numeric_limits<float>::infinity();

// A line with normal (sin theta, cos theta) at distance rho from the centre,
// with an edge at every sample whose parameter lies in [from, to).
EdgeLine MakeEdgeLine(float theta, float rho, float from = -1e9f, float to = 1e9f) {
  EdgeLine e;
  e.theta = theta;
  e.rho = rho;
  e.sin_theta = std::sin(theta);
  e.cos_theta = std::cos(theta);
  e.p0 = rho * e.cos_theta;
  e.p1 = rho * e.sin_theta;
  e.half = kLength / 2;
  e.support.resize(kLength);
  int count = 0;
  for (int i = 0; i < kLength; ++i) {
    const float t = static_cast<float>(i - e.half);
    if (t >= from && t < to) ++count;
    e.support[i] = static_cast<int16_t>(count);
  }
  return e;
}

// An axis-aligned a x b rectangle about the centre, its sides covered by
// edges exactly between their corners.
std::array<EdgeLine, 4> Rectangle(float a, float b) {
  return {MakeEdgeLine(kPi, b / 2, -a / 2, a / 2),            // top: (t, -b/2)
          MakeEdgeLine(kPi / 2, a / 2, -b / 2, b / 2),        // right: (a/2, t)
          MakeEdgeLine(0, b / 2, -a / 2, a / 2),              // bottom: (-t, b/2)
          MakeEdgeLine(-kPi / 2, a / 2, -b / 2, b / 2)};      // left: (-a/2, -t)
}

QuadScore Score(const std::array<EdgeLine, 4>& q) { return ScoreQuad(q[0], q[1], q[2], q[3]); }

TEST(SupportAtTest, LimitsBeforeConverting) {
  EdgeLine e;
  e.half = 5;
  for (int i = 0; i < 10; ++i) e.support.push_back(static_cast<int16_t>(i + 1));
  struct Case {
    float t;
    int expected;
  };
  for (const Case c : {Case{0.0f, 6}, {2.7f, 8}, {-2.7f, 4}, {4.0f, 10}, {4.5f, 10}, {-5.0f, 1},
                       {kInf, 10}, {-kInf, 1}, {1e30f, 10}, {-3e9f, 1}, {std::nanf(""), 6}}) {
    EXPECT_EQ(SupportAt(e, c.t), c.expected) << c.t;
  }
  EXPECT_EQ(TotalSupport(e), 10);
}

TEST(ScoreQuadTest, FullyCoveredRectangle) {
  const std::array<EdgeLine, 4> q = Rectangle(120, 80);
  EXPECT_FLOAT_EQ(SegmentLength(q[0], q[1], q[3]), 120);
  // A running-count difference leaves out the first sample, and the corner
  // parameters truncate: a side loses a sample or two.
  EXPECT_NEAR(SegmentSupport(q[0], q[1], q[3]), 119, 1);
  const QuadScore s = Score(q);
  EXPECT_FALSE(s.penalised);
  EXPECT_NEAR(s.score, 0.94 + 400 * 0.06 / 840, 0.03);
}

TEST(ScoreQuadTest, UncoveredSupportCostsMoreThanCoverageGains) {
  std::array<EdgeLine, 4> q = Rectangle(120, 80);
  const float covered = Score(q).score;
  q[0] = MakeEdgeLine(kPi, 40, -100, 100);  // 80 edge samples outside the side
  EXPECT_NEAR(covered - Score(q).score, 80 * 1.4 * 0.94 / 400, 0.01);
}

TEST(ScoreQuadTest, SideRatios) {
  struct Case {
    float a, b;
    bool penalised;
  };
  // 100, 20, 100, 20: no failed test; 100, 9, 100, 9: 9 * 10 < 100.
  for (const Case c : {Case{100, 20, false}, {100, 9, true}, {20, 100, false}, {9, 100, true},
                       {100, 100, false}}) {
    const QuadScore s = Score(Rectangle(c.a, c.b));
    EXPECT_EQ(s.penalised, c.penalised) << c.a << " x " << c.b;
    const float unpenalised = (2 * (c.a + c.b)) * 0.06f / 840 + 0.94f;
    EXPECT_NEAR(s.score, unpenalised - (c.penalised ? 10 : 0), 0.06) << c.a << " x " << c.b;
  }
  // Opposite sides more than 3 times apart: a trapezoid whose top is 4 times
  // its bottom.
  const EdgeLine top = MakeEdgeLine(kPi, 40), bottom = MakeEdgeLine(0, 40);
  const float slope = std::atan2(60.0f, 80.0f);  // sides from x = +-80 to +-20
  const EdgeLine right = MakeEdgeLine(kPi / 2 - slope, 50 * std::cos(slope));
  const EdgeLine left = MakeEdgeLine(-kPi / 2 + slope, 50 * std::cos(slope));
  EXPECT_NEAR(SegmentLength(top, right, left), 160, 1e-3);
  EXPECT_NEAR(SegmentLength(bottom, left, right), 40, 1e-3);
  EXPECT_TRUE(ScoreQuad(top, right, bottom, left).penalised);
}

TEST(ScoreQuadTest, NeighboursLessThanSixtyDegreesApart) {
  std::array<EdgeLine, 4> q = Rectangle(120, 80);
  q[1] = MakeEdgeLine(kPi / 2 + 0.55f, 60);  // normal 59 degrees from the top's
  EXPECT_GT(std::fabs(NormalDot(q[0], q[1])), 0.5f);
  EXPECT_TRUE(Score(q).penalised);
  q[1] = MakeEdgeLine(kPi / 2 + 0.45f, 60);  // 64 degrees: allowed
  EXPECT_LT(std::fabs(NormalDot(q[0], q[1])), 0.5f);
  EXPECT_FALSE(Score(q).penalised);
}

TEST(SelectBestQuadTest, PenalisedOrUnboundedCombinationsAreNeverChosen) {
  const std::array<EdgeLine, 4> good = Rectangle(120, 80);
  std::array<EdgeLineList, 4> lists;
  for (int i = 0; i < 4; ++i) lists[i].push_back(good[i]);
  // Right sides nearly and exactly parallel to the top: the bonus for the
  // enormous or infinite top would win without the exclusion.
  lists[1].insert(lists[1].begin(), MakeEdgeLine(kPi - 0.001f, 30));
  lists[1].insert(lists[1].begin(), MakeEdgeLine(kPi, 30));
  const QuadChoice best = SelectBestQuad(lists);
  ASSERT_NE(best.sides[1], nullptr);
  EXPECT_EQ(best.sides[1], &lists[1][2]);
  EXPECT_EQ(best.score, Score(good).score);

  // Only parallel candidates: nothing is eligible.
  std::array<EdgeLineList, 4> parallel;
  for (int i = 0; i < 4; ++i) parallel[i].push_back(MakeEdgeLine(0, 10.0f * (i + 1)));
  const QuadChoice none = SelectBestQuad(parallel);
  EXPECT_EQ(none.score, -kInf);
  EXPECT_EQ(none.sides[0], nullptr);

  std::array<EdgeLineList, 4> empty_side = lists;
  empty_side[2].clear();
  EXPECT_EQ(SelectBestQuad(empty_side).score, -kInf);
}

TEST(SelectBestQuadTest, TiesKeepTheEarlierCombination) {
  const std::array<EdgeLine, 4> q = Rectangle(120, 80);
  std::array<EdgeLineList, 4> lists;
  for (int i = 0; i < 4; ++i) lists[i] = {q[i], q[i]};
  const QuadChoice best = SelectBestQuad(lists);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(best.sides[i], &lists[i][0]);
}

TEST(ToImageLineTest, ScalesToThePicture) {
  // A 500 x 375 picture analysed at 409 x 307 (diagonal 512 samples): a line
  // on the analysis image's right border lands near x = 500.
  const EdgeLine right = MakeEdgeLine(kPi / 2, 204.5f);
  const Line line = ToImageLine(right, 500, 375);
  EXPECT_NEAR(line.px, 500, 0.5);
  EXPECT_NEAR(line.py, 187.5, 1e-3);
  EXPECT_NEAR(line.dx, 0, 1e-6);
  EXPECT_NEAR(std::fabs(line.dy), 1, 1e-6);
  // The same analysis line in a 65,500 x 2,300 picture: no 32-bit overflow.
  const Line huge = ToImageLine(right, 65500, 2300);
  EXPECT_NEAR(huge.px, 32750 + 204.5 * std::hypot(65500.0, 2300.0) / 512, 1);
}

TEST(LineIntersectionTest, CrossingAndParallel) {
  Point2f p{-1, -1};
  EXPECT_TRUE(LineIntersection(MakeLine(1, 0, 0, 5), MakeLine(0, 2, 3, 0), &p));
  EXPECT_FLOAT_EQ(p.x, 3);
  EXPECT_FLOAT_EQ(p.y, 5);
  Point2f untouched{7, 7};
  EXPECT_FALSE(LineIntersection(MakeLine(1, 1, 0, 0), MakeLine(-2, -2, 0, 1), &untouched));
  EXPECT_EQ(untouched.x, 7);
  const Line unit = MakeLine(3, 4, 0, 0);
  EXPECT_FLOAT_EQ(unit.dx, 0.6f);
  EXPECT_FLOAT_EQ(unit.dy, 0.8f);
}

}  // namespace
// The search with its tables and skips against scoring every combination:
// the same score to the bit and the same four lines, on lists of lines in
// every direction (so that many pairs are penalised and skipped), of nearly
// parallel families, with patchy support, ties of identical lines, and lines
// through the centre.
TEST(SelectBestQuadTest, ChoosesWhatScoringEveryCombinationChooses) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  int chosen = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int kind = trial % 4;
    std::array<EdgeLineList, 4> lists;
    for (int side = 0; side < 4; ++side) {
      const int count = 1 + static_cast<int>(unit(random) * (kind == 3 ? 3 : 9));
      // The side's own direction as a rectangle's (see Rectangle), or any.
      const float base[] = {kPi, kPi / 2, 0, -kPi / 2};
      for (int k = 0; k < count; ++k) {
        float theta = base[side] + (unit(random) - 0.5f) * (kind == 0 ? 6.3f : 0.5f);
        float rho = 20 + unit(random) * 200;
        if (kind == 2 && k == 0) rho = 0;  // through the centre
        const float from = -260 + unit(random) * 300, to = from + unit(random) * 400;
        lists[side].push_back(MakeEdgeLine(theta, rho, from, to));
        if (kind == 3) lists[side].push_back(lists[side].back());  // exact ties
      }
    }
    const QuadChoice fast = SelectBestQuad(lists);
    const QuadChoice reference = SelectBestQuadReference(lists);
    ASSERT_EQ(std::memcmp(&fast.score, &reference.score, sizeof(float)), 0)
        << "trial " << trial << ": " << fast.score << " vs " << reference.score;
    ASSERT_EQ(fast.sides, reference.sides) << "trial " << trial;
    if (fast.sides[0] != nullptr) ++chosen;
  }
  EXPECT_GT(chosen, 100);  // the comparison is not only of empty choices
}

}  // namespace rectifier
