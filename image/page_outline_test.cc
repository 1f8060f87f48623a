/*
 * Checks the geometry of page outlines: four vertices, the size of the frame they refer to and a
 * field of view. With y pointing down, a positive doubled area means clockwise on screen, and that
 * sign ties the area, turn, convexity and mirror checks together. Other cases scale an outline,
 * take it to the displayed frame and back, and relabel its corners by quarter turns. Comparisons
 * are exact except in the round trip, which allows for rounding.
 */
#include "image/page_outline.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "gtest/gtest.h"
#include "image/orientation.h"

namespace rectifier {
namespace {

using Quad4 = std::array<Point2f, 4>;

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

bool SameBits(const Quad4& a, const Quad4& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// The area is doubled and signed: the 4 by 3 rectangle gives 24 clockwise and -24 the other way.
// The dart has a positive area but turns 0, because it bends inwards at (1, 1); the bow tie's two
// cross terms, -12 and 12, cancel.
TEST(PageOutlineTest, AreaAndTurnsTellTheShape) {
  const struct {
    const char* what;
    Quad4 quad;
    double area2;  // NaN: expect NaN
    int turns;
  } cases[] = {
      {"clockwise on screen", {{{0, 0}, {4, 0}, {4, 3}, {0, 3}}}, 24, 1},
      {"counter-clockwise", {{{0, 0}, {0, 3}, {4, 3}, {4, 0}}}, -24, -1},
      {"a concave dart", {{{0, 0}, {4, 0}, {1, 1}, {0, 4}}}, 8, 0},
      {"a bow tie", {{{0, 0}, {4, 3}, {4, 0}, {0, 3}}}, 0, 0},
      {"three on a line", {{{0, 0}, {2, 0}, {4, 0}, {0, 3}}}, 12, 0},
      {"one point", {{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}, 0, 0},
      {"a NaN vertex", {{{0, 0}, {4, kNan}, {4, 3}, {0, 3}}}, NAN, 0},
      // Products of float coordinates are exact in double: no overflow, no
      // cancellation at 1e30.
      {"huge and clockwise",
       {{{0, 0}, {1e30f, 0}, {1e30f, 1e30f}, {0, 1e30f}}},
       2 * double{1e30f} * double{1e30f},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::isnan(c.area2)) {
      EXPECT_TRUE(std::isnan(SignedArea2(c.quad)));
    } else {
      EXPECT_EQ(SignedArea2(c.quad), c.area2);
    }
    EXPECT_EQ(TurnDirection(c.quad), c.turns);
    EXPECT_EQ(IsConvex(c.quad), c.turns != 0);
    const PageOutline outline{c.quad, 10, 10};
    // A comparison with NaN is false, so the NaN outline must count as not mirrored, like those
    // with zero area.
    EXPECT_EQ(IsMirrored(outline), c.area2 < 0);
  }
}

// Reversing the direction exchanges vertices 1 and 3 and leaves vertex 0 in place; an outline
// already clockwise comes back unchanged.
TEST(PageOutlineTest, ClockwiseOrderKeepsTheTopLeft) {
  const PageOutline mirrored{{{{0, 0}, {0, 3}, {4, 3}, {4, 0}}}, 8, 6, 0.5};
  const PageOutline fixed = ClockwiseOrder(mirrored);
  EXPECT_TRUE(SameBits(fixed.vertices, {{{0, 0}, {4, 0}, {4, 3}, {0, 3}}}));
  EXPECT_FALSE(IsMirrored(fixed));
  EXPECT_EQ(fixed.ref_width, 8);
  EXPECT_EQ(fixed.field_of_view, 0.5);
  EXPECT_TRUE(SameBits(ClockwiseOrder(fixed).vertices, fixed.vertices));
}

TEST(PageOutlineTest, ScalingIsTheRectificationsAndRefusesWhatItCannotScale) {
  const PageOutline outline{{{{1.1f, 2.3f}, {639.9f, 0.7f}, {640, 480}, {0.1f, 479.3f}}}, 640, 480};
  PageOutline half;
  // 321 and 241 are just off half of 640 and 480, so the order of multiplying and dividing can
  // show in the last bit.
  ASSERT_TRUE(ScaleOutline(outline, 321, 241, &half));
  EXPECT_EQ(half.ref_width, 321);
  EXPECT_EQ(half.ref_height, 241);
  for (int i = 0; i < 4; ++i) {
    // Multiplied first, then divided, in float.
    EXPECT_EQ(half.vertices[i].x, (outline.vertices[i].x * 321.0f) / 640.0f);
    EXPECT_EQ(half.vertices[i].y, (outline.vertices[i].y * 241.0f) / 480.0f);
  }
  // 3e38 is a finite float, but 3e38 * 1280 is beyond the largest, about 3.4e38, so scaling from
  // width 1 to 1280 must return false.
  const struct {
    const char* what;
    PageOutline outline;
  } refused[] = {
      {"zero reference width", {outline.vertices, 0, 480}},
      {"negative reference height", {outline.vertices, 640, -1}},
      {"NaN vertex", {{{{0, 0}, {kNan, 0}, {1, 1}, {0, 1}}}, 640, 480}},
      {"overflowing when scaled", {{{{0, 0}, {3e38f, 0}, {1, 1}, {0, 1}}}, 1, 480}},
  };
  for (const auto& c : refused) {
    PageOutline scaled;
    EXPECT_FALSE(ScaleOutline(c.outline, 1280, 960, &scaled)) << c.what;
  }
}

// A raster outline moved to the displayed frame keeps its points, relabelled
// so that the displayed top-left comes first; moved back to the raster it
// keeps those labels, each point where it was.
TEST(PageOutlineTest, DisplayedFrameAndBack) {
  const PageOutline raster{{{{10, 20}, {300, 15}, {290, 190}, {20, 180}}}, 320, 200, 0.9};
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const PageOutline shown = OutlineToDisplayed(raster, o);
    // Orientations 5 to 8 exchange the axes, so the 320 by 200 raster is displayed as 200 by 320.
    EXPECT_EQ(shown.ref_width, o >= 5 ? 200 : 320);
    EXPECT_EQ(shown.ref_height, o >= 5 ? 320 : 200);
    EXPECT_EQ(shown.field_of_view, 0.9);
    EXPECT_TRUE(SameBits(shown.vertices, QuadToDisplayed(raster.vertices, o, 320, 200)));
    // Turns keep the direction of the vertices; mirrors reverse it, and the
    // labels by position make the displayed outline clockwise again.
    EXPECT_FALSE(IsMirrored(shown));
    const PageOutline back = OutlineToRaster(shown, o);
    EXPECT_EQ(back.ref_width, 320);
    EXPECT_EQ(back.ref_height, 200);
    // The labels stay clockwise as displayed, so under the four mirroring orientations they run
    // counter-clockwise in the raster.
    EXPECT_EQ(IsMirrored(back), o == 2 || o == 4 || o == 5 || o == 7);
    for (int j = 0; j < 4; ++j) {
      const Point2f p = RasterToDisplayed(back.vertices[j], o, 320, 200);
      EXPECT_NEAR(p.x, shown.vertices[j].x, 1e-4);
      EXPECT_NEAR(p.y, shown.vertices[j].y, 1e-4);
    }
  }
}

// A quarter turn clockwise puts the bottom-left vertex first; turns count
// modulo 4 either way, and keep the points, the frame and the direction.
TEST(PageOutlineTest, TurnsRelabelTheVertices) {
  const PageOutline outline{{{{10, 20}, {300, 15}, {290, 190}, {20, 180}}}, 320, 200, 0.9};
  const Point2f& tl = outline.vertices[0];
  const Point2f& bl = outline.vertices[3];
  const Point2f& br = outline.vertices[2];
  const Point2f& tr = outline.vertices[1];
  struct Case {
    int turns;
    std::array<Point2f, 4> expected;
  };
  // Position i takes the old vertex (i - turns) mod 4: one turn puts old vertex 3, the
  // bottom-left, at 0. Both -1 and 7 reduce to 3, where the % operator alone would leave -1
  // negative.
  for (const Case& c : {Case{0, {tl, tr, br, bl}}, Case{1, {bl, tl, tr, br}},
                        Case{2, {br, bl, tl, tr}}, Case{3, {tr, br, bl, tl}},
                        Case{4, {tl, tr, br, bl}}, Case{-1, {tr, br, bl, tl}},
                        Case{7, {tr, br, bl, tl}}}) {
    SCOPED_TRACE(c.turns);
    const PageOutline turned = TurnOutline(outline, c.turns);
    EXPECT_TRUE(SameBits(turned.vertices, c.expected));
    EXPECT_EQ(turned.ref_width, 320);
    EXPECT_EQ(turned.ref_height, 200);
    EXPECT_EQ(turned.field_of_view, 0.9);
    EXPECT_FALSE(IsMirrored(turned));
  }
}

TEST(PageOutlineTest, WholeFrame) {
  const PageOutline whole = WholeFrameOutline(640, 480);
  // The corners lie on the frame's outer edges, so the far ones are at 640 and 480, not 639 and
  // 479.
  EXPECT_TRUE(SameBits(whole.vertices, {{{0, 0}, {640, 0}, {640, 480}, {0, 480}}}));
  EXPECT_EQ(whole.ref_width, 640);
  EXPECT_EQ(whole.field_of_view, kAssumedFieldOfView);
  EXPECT_EQ(TurnDirection(whole.vertices), 1);
}

}  // namespace
}  // namespace rectifier
