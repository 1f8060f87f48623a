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

}  // namespace
}  // namespace accurate
}  // namespace rectifier
