#include "detect/line_accumulator.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detect/edge_map.h"
#include "detect/line_accumulator_reference.h"
#include "detect/quad_selector.h"
#include "gtest/gtest.h"

namespace rectifier {
namespace {

Image<uint8_t> Blank(int w, int h) {
  Image<uint8_t> image(w, h);
  std::fill(image.data, image.data + image.size(), 0);
  return image;
}

MomentCell CellOf(const std::vector<std::pair<int, int>>& pixels) {
  MomentCell c;
  for (const auto& [x, y] : pixels) {
    c.n += 1;
    c.sx += x;
    c.sy += y;
    c.sxx += static_cast<float>(x * x);
    c.sxy += static_cast<float>(x * y);
    c.syy += static_cast<float>(y * y);
  }
  return c;
}

TEST(RoundHalfEvenTest, Cases) {
  struct Case {
    float v;
    int expected;
  };
  for (const Case c : {Case{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {0.5f, 0}, {1.5f, 2}, {1.4f, 1},
                       {1.6f, 2}, {-1.6f, -2}, {0.0f, 0}, {124.95f, 125}, {std::nanf(""), 0}}) {
    EXPECT_EQ(RoundHalfEven(c.v), c.expected) << c.v;
  }
}

TEST(CellCountTest, ScalesRoundsAndSaturates) {
  struct Case {
    float n;
    int expected;
  };
  for (const Case c : {Case{0, 0}, {1, 1}, {147, 125}, {150, 128}, {300, 255}, {299, 254},
                       {5000, 255}}) {
    EXPECT_EQ(CellCount(c.n), c.expected) << c.n;
  }
}

TEST(SlidingMaxTest, MatchesBruteForceAtAwkwardSizes) {
  for (int n : {1, 2, 3, 7, 16, 31, 256}) {
    std::vector<uint8_t> in(n), out(n);
    for (int i = 0; i < n; ++i) in[i] = static_cast<uint8_t>((i * 97 + n * 13) % 23 * 11);
    for (int window : {0, 1, 2, 3, 10, 15, 600}) {
      SlidingMax(in.data(), n, window, out.data());
      const int r = std::min(window / 2, n);
      for (int x = 0; x < n; ++x) {
        const int lo = std::max(0, x - r), hi = std::min(n - 1, x + r);
        ASSERT_EQ(out[x], *std::max_element(in.begin() + lo, in.begin() + hi + 1))
            << "n " << n << " window " << window << " x " << x;
      }
    }
  }
}

TEST(LocalMaximaTest, WindowIsFifteenByEleven) {
  Image<uint8_t> image = Blank(40, 20);
  image.At(20, 10) = 9;
  image.At(27, 10) = 8;  // 7 columns away: inside the window, suppressed
  image.At(28, 4) = 8;   // 8 columns away: its own maximum
  image.At(20, 15) = 7;  // 5 rows away: suppressed
  image.At(12, 16) = 7;  // 6 rows and 8 columns away: kept
  Image<uint8_t> out;
  LocalMaxima(image, 15, 10, &out);
  EXPECT_EQ(out.At(20, 10), 9);
  EXPECT_EQ(out.At(27, 10), 0);
  EXPECT_EQ(out.At(28, 4), 8);
  EXPECT_EQ(out.At(20, 15), 0);
  EXPECT_EQ(out.At(12, 16), 7);
  // Zero areas equal their window's maximum 0 and stay 0.
  EXPECT_EQ(out.At(0, 0), 0);
}

TEST(CentralMomentsTest, SquareOfFourPixels) {
  const Covariance m = CentralMoments(CellOf({{0, 0}, {2, 0}, {0, 2}, {2, 2}}));
  EXPECT_EQ(m.sxx, 4);
  EXPECT_EQ(m.sxy, 0);
  EXPECT_EQ(m.syy, 4);
  const Covariance empty = CentralMoments(MomentCell{});
  EXPECT_EQ(empty.sxx, 0);
}

TEST(FitEdgeLineTest, FitsThePixelsNotTheCell) {
  // Pixels along y = 0.25 x + 20 in a 100 x 80 image: the fit's normal is the
  // least-squares one, whatever angle the cell voted at.
  std::vector<std::pair<int, int>> pixels;
  for (int x = 10; x < 90; ++x) pixels.push_back({x, static_cast<int>(std::lround(0.25 * x + 20))});
  Image<uint8_t> map = Blank(100, 80);
  for (const auto& [x, y] : pixels) map.At(x, y) = 255;
  Image<uint8_t> support;
  DilateAlong(map, 0, 1, &support);
  DilateAlong(support, 0, 1, &support);
  EdgeLine line;
  ASSERT_TRUE(FitEdgeLine(CellOf(pixels), 0.2f, support, &line));

  // Total least squares in double precision.
  double mx = 0, my = 0;
  for (const auto& [x, y] : pixels) mx += x, my += y;
  mx /= pixels.size();
  my /= pixels.size();
  double sxx = 0, sxy = 0, syy = 0;
  for (const auto& [x, y] : pixels) {
    sxx += (x - mx) * (x - mx);
    sxy += (x - mx) * (y - my);
    syy += (y - my) * (y - my);
  }
  const double direction = 0.5 * std::atan2(2 * sxy, sxx - syy);  // of the line
  const double nx = -std::sin(direction), ny = std::cos(direction);
  EXPECT_NEAR(std::fabs(line.sin_theta * nx + line.cos_theta * ny), 1.0, 1e-5);
  // It passes through the centroid: (centroid - centre) . normal = rho.
  const double along_normal = (mx - 50) * line.sin_theta + (my - 40) * line.cos_theta;
  EXPECT_NEAR(along_normal, line.rho, 1e-3);
  EXPECT_EQ(line.support.size(), 128u);  // int(hypot(100, 80) + 0.5)
  EXPECT_EQ(line.half, 64);
  // One sample per unit of length over the 80-column run, slope 0.25.
  EXPECT_NEAR(TotalSupport(line), 80 * std::hypot(1.0, 0.25), 3);
}

TEST(FitEdgeLineTest, SupportCountsOnlySamplesInsideTheImage) {
  Image<uint8_t> full(100, 80);
  std::fill(full.data, full.data + full.size(), 255);
  std::vector<std::pair<int, int>> row;
  for (int x = 20; x < 80; ++x) row.push_back({x, 50});
  EdgeLine line;
  ASSERT_TRUE(FitEdgeLine(CellOf(row), 0.0f, full, &line));
  EXPECT_FLOAT_EQ(line.rho, 10);
  EXPECT_FLOAT_EQ(line.theta, 0);
  EXPECT_EQ(TotalSupport(line), 100);  // the 128 samples, of which 100 land inside
  for (size_t i = 1; i < line.support.size(); ++i) {
    ASSERT_GE(line.support[i], line.support[i - 1]);
    ASSERT_LE(line.support[i] - line.support[i - 1], 1);
  }
}

TEST(FitEdgeLineTest, DegenerateCells) {
  const Image<uint8_t> map = Blank(100, 80);
  EdgeLine line;
  EXPECT_FALSE(FitEdgeLine(MomentCell{}, 0.0f, map, &line));          // no pixels
  EXPECT_FALSE(FitEdgeLine(CellOf({{30, 30}}), 0.0f, map, &line));    // no direction
  EXPECT_FALSE(FitEdgeLine(CellOf({{30, 30}, {30, 30}}), 0.0f, map, &line));
  // Symmetric about the centre (50, 40): the centroid gives no start vector;
  // the cell's angle does, and the line through the centre keeps the fitted
  // normal and a usable direction.
  std::vector<std::pair<int, int>> through;
  for (int x = 30; x <= 70; ++x) through.push_back({x, 40});
  ASSERT_TRUE(FitEdgeLine(CellOf(through), 0.1f, map, &line));
  EXPECT_EQ(line.rho, 0);
  EXPECT_NEAR(std::fabs(line.cos_theta), 1.0, 1e-6);
  const Line image_line = ToImageLine(line, 1000, 800);
  EXPECT_NEAR(std::fabs(image_line.dx), 1.0, 1e-6);
  EXPECT_NEAR(image_line.py, 400, 1e-3);
}

TEST(FitEdgeLineTest, AngleIsTheNearestFloatOnEveryPlatform) {
  // Rasterised segments in a 100 x 80 image, pixels (x, y_ref +
  // round((x - x_ref) * slope / 16)), whose angle glibc's atan2f rounds to
  // the neighbouring float: one per quadrant of the foot point, and one
  // through the centre, whose angle comes from the fitted normal.
  const struct {
    int x_first, x_last, x_ref, y_ref, slope;
    float theta;
  } cases[] = {
      {10, 59, 10, 19, 7, 0x1.5d447ap+1f},
      {10, 59, 10, 26, -5, -0x1.6b7c76p+1f},
      {10, 59, 10, 40, 3, -0x1.7b9234p-3f},
      {10, 59, 10, 68, -7, 0x1.a6d9dcp-2f},
      {30, 70, 50, 40, -9, 0x1.071184p-1f},
  };
  const Image<uint8_t> map = Blank(100, 80);
  for (const auto& c : cases) {
    std::vector<std::pair<int, int>> pixels;
    for (int x = c.x_first; x <= c.x_last; ++x) {
      pixels.push_back({x, c.y_ref + static_cast<int>(std::lround((x - c.x_ref) * c.slope / 16.0))});
    }
    EdgeLine line;
    ASSERT_TRUE(FitEdgeLine(CellOf(pixels), 0.1f, map, &line));
    EXPECT_EQ(line.theta, c.theta) << c.y_ref << " " << c.slope;
  }
}

TEST(AccumulateLinesTest, SplitsTheTwoSidesOfTheCentre) {
  // Two horizontal edges of a 200 x 150 map, 45 rows above and below the
  // centre row 75.
  Image<uint8_t> edges = Blank(200, 150);
  for (int x = 20; x < 180; ++x) edges.At(x, 30) = edges.At(x, 120) = 255;
  EdgeLineList above, below;
  AccumulateLines(edges, 0.0f, 0, 1, &above, &below);
  auto has_line_at = [](const EdgeLineList& list, float p0) {
    for (const EdgeLine& e : list) {
      if (std::fabs(e.p0 - p0) < 0.5f && std::fabs(e.p1) < 0.5f) return true;
    }
    return false;
  };
  EXPECT_TRUE(has_line_at(above, -45)) << above.size();
  EXPECT_TRUE(has_line_at(below, 45)) << below.size();
  EXPECT_FALSE(has_line_at(above, 45));
  EXPECT_FALSE(has_line_at(below, -45));
  for (const EdgeLine& e : above) EXPECT_EQ(TotalSupport(e) > 0, true);
}

TEST(AccumulateLinesTest, EmptyEdgeMapGivesNoLines) {
  // Every cell passes the zero threshold; cells without pixels give no line.
  const Image<uint8_t> edges = Blank(120, 90);
  EdgeLineList first, second;
  AccumulateLines(edges, 0.3f, 1, 0, &first, &second);
  EXPECT_TRUE(first.empty());
  EXPECT_TRUE(second.empty());
}

TEST(AccumulateLinesTest, VotesOutsideTheTableAreDropped) {
  // An edge map far wider than the analysis diagonal: no cell outside the
  // 512 offsets is written (checked by the sanitizers), lines are still found.
  Image<uint8_t> edges = Blank(3000, 9);
  for (int x = 0; x < 3000; ++x) edges.At(x, 2) = 255;
  EdgeLineList first, second;
  AccumulateLines(edges, 0.0f, 0, 1, &first, &second);
  EXPECT_FALSE(first.empty() && second.empty());
}

}  // namespace
}  // namespace rectifier
