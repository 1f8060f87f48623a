#include "detect/accurate/lines.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "detect/accurate/analysis.h"
#include "detect/accurate/edges.h"
#include "detect/accurate/planes.h"
#include "gtest/gtest.h"

namespace rectifier {
namespace accurate {
namespace {

// A 320 x 240 luma plane whose columns follow `profile` from x = 140 on
// (`left` before it, the last value after it).
Planes Columns(int left, const std::vector<int>& profile) {
  Planes p;
  p.w = 320;
  p.h = 240;
  p.y.Allocate(p.w, p.h);
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const int i = x - 140;
      p.y.At(x, y) = static_cast<uint8_t>(
          i < 0 ? left : i < static_cast<int>(profile.size()) ? profile[i] : profile.back());
    }
  }
  return p;
}

// The vertical lines found, and whether each is marked a bar's edge.
std::vector<AnalysisLine> VerticalLines(const Planes& p) {
  Analysis a;
  AnalyseEdges(p, &a);
  std::vector<AnalysisLine> out;
  for (const AnalysisLine& l : FindLines(a, p.y)) {
    if (std::fabs(l.nx) > 0.99) out.push_back(l);
  }
  return out;
}

// A pen or a cable is a bar whose edges are no page's sides; the shadow
// along a page's edge on a light desk looks much the same, a few pixels
// darker than both sides, but its edges are the page's.
TEST(FindLinesTest, DarkBarsAndPageShadows) {
  struct Case {
    const char* name;
    int left;
    std::vector<int> profile;
    bool bar;
  };
  const Case cases[] = {
      {"pen on paper", 225, {225, 225, 60, 40, 40, 40, 40, 60, 225}, true},
      {"cable on a mid desk", 120, {120, 120, 30, 20, 20, 20, 30, 120}, true},
      {"shadow of a page on a light desk", 220, {218, 211, 200, 185, 173, 170, 193, 225, 232}, false},
  };
  for (const Case& c : cases) {
    const std::vector<AnalysisLine> lines = VerticalLines(Columns(c.left, c.profile));
    ASSERT_GE(lines.size(), 2u) << c.name;
    for (const AnalysisLine& l : lines) EXPECT_EQ(l.bar, c.bar) << c.name << " rho " << l.rho;
  }
}

// A page's faint side on a plain desk: a step of 4 gray levels under the
// desk's noise, whose pixels' gradients point several degrees either way.
Planes FaintStep(uint32_t seed) {
  Planes p;
  p.w = 320;
  p.h = 240;
  p.y.Allocate(p.w, p.h);
  uint32_t state = seed;
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 29) - 4;  // -4 ... 3
      // The step along 5 x - y = 500, from (100, 0) to (148, 240).
      p.y.At(x, y) = static_cast<uint8_t>((5 * x - y >= 500 ? 204 : 200) + noise);
    }
  }
  return p;
}

TEST(FindLinesTest, FaintNoisyStepIsALine) {
  const double nx = 5 / std::sqrt(26.0), ny = -1 / std::sqrt(26.0);
  for (uint32_t seed : {1u, 3u, 12345u}) {
    const Planes p = FaintStep(seed);
    Analysis a;
    AnalyseEdges(p, &a);
    const double rho = (500 - 5 * a.cx + a.cy) / std::sqrt(26.0);
    bool found = false;
    for (const AnalysisLine& l : FindLines(a, p.y)) {
      const double dot = l.nx * nx + l.ny * ny;
      found |= std::fabs(dot) > 0.999 && std::fabs((dot > 0 ? l.rho : -l.rho) - rho) < 1;
    }
    EXPECT_TRUE(found) << "noise seed " << seed;
  }
}

// A receipt beside a striped desk: the stripes' long edges outvote its short
// sides and fill the list of lines, which must still hold them.
TEST(FindLinesTest, ShortSidesOfAReceiptAmongLongLines) {
  Planes p;
  p.w = 320;
  p.h = 240;
  p.y.Allocate(p.w, p.h);
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const bool receipt = x >= 200 && x < 236 && y >= 30 && y < 210;
      const bool stripe = x < 60 && y >= 50 && y < 190 && (y / 3) % 2 == 1;
      p.y.At(x, y) = static_cast<uint8_t>(receipt ? 220 : stripe ? 60 : 120);
    }
  }
  Analysis a;
  AnalyseEdges(p, &a);
  const std::vector<AnalysisLine> lines = FindLines(a, p.y);
  ASSERT_GE(lines.size(), static_cast<size_t>(kMaxLines));
  for (const double side : {30.0, 210.0}) {
    bool found = false;
    for (const AnalysisLine& l : lines) {
      found |= std::fabs(l.ny) > 0.999 && std::fabs(a.cy + l.rho * l.ny - side) < 1;
    }
    EXPECT_TRUE(found) << "side at y = " << side;
  }
}

}  // namespace
}  // namespace accurate
}  // namespace rectifier
