#include "image/orientation.h"

#include <array>
#include <cstdint>

#include "gtest/gtest.h"

namespace rectifier {
namespace {

// A 3 x 2 raster with every pixel distinct: value 10 * y + x.
Image<uint8_t> Raster() {
  Image<uint8_t> image(3, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) image.At(x, y) = static_cast<uint8_t>(10 * y + x);
  }
  return image;
}

// What each orientation shows of Raster(), row by row: the tag's meaning
// written out (row 0 of the raster is at the top, the right, ... of the view).
TEST(OrientationTest, EachTagShowsTheRasterAsTheStandardSays) {
  struct Case {
    int orientation;
    int w, h;
    std::array<uint8_t, 6> shown;
  };
  const Case cases[] = {
      {1, 3, 2, {0, 1, 2, 10, 11, 12}}, {2, 3, 2, {2, 1, 0, 12, 11, 10}},
      {3, 3, 2, {12, 11, 10, 2, 1, 0}}, {4, 3, 2, {10, 11, 12, 0, 1, 2}},
      {5, 2, 3, {0, 10, 1, 11, 2, 12}}, {6, 2, 3, {10, 0, 11, 1, 12, 2}},
      {7, 2, 3, {12, 2, 11, 1, 10, 0}}, {8, 2, 3, {2, 12, 1, 11, 0, 10}},
      {0, 3, 2, {0, 1, 2, 10, 11, 12}}, {9, 3, 2, {0, 1, 2, 10, 11, 12}},
  };
  const Image<uint8_t> raster = Raster();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    Image<uint8_t> shown;
    OrientUpright<uint8_t>(raster, c.orientation, &shown);
    ASSERT_EQ(shown.width, c.w);
    ASSERT_EQ(shown.height, c.h);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shown.data[i], c.shown[i]) << i;
    int32_t dw, dh;
    DisplayedSize(c.orientation, 3, 2, &dw, &dh);
    EXPECT_EQ(dw, c.w);
    EXPECT_EQ(dh, c.h);

    // The raster a camera would store for that view gives it back.
    Image<uint8_t> stored;
    RasterForOrientation<uint8_t>(shown, c.orientation, &stored);
    ASSERT_EQ(stored.width, 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(stored.data[i], raster.data[i]);

    // Points move with the pixels: each raster pixel's centre lands on the
    // centre of the displayed pixel that shows it.
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const Point2f d = RasterToDisplayed({x + 0.5f, y + 0.5f}, c.orientation, 3, 2);
        EXPECT_EQ(shown.At(static_cast<int>(d.x), static_cast<int>(d.y)), raster.At(x, y));
        const Point2f back = DisplayedToRaster(d, c.orientation, 3, 2);
        EXPECT_EQ(back.x, x + 0.5f);
        EXPECT_EQ(back.y, y + 0.5f);
      }
    }
  }
}

// Twice the signed area; positive for a quad that runs clockwise on screen.
float Area2(const std::array<Point2f, 4>& q) {
  float s = 0;
  for (int i = 0; i < 4; ++i) s += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
  return s;
}

TEST(OrientationTest, CameraRotationsAreQuarterTurnsOnly) {
  const struct {
    int degrees, orientation;
  } cases[] = {{0, 1}, {90, 6}, {180, 3}, {270, 8}, {45, 0}, {-90, 0}, {360, 0}, {450, 0}};
  for (const auto& c : cases) EXPECT_EQ(OrientationOfRotation(c.degrees), c.orientation) << c.degrees;
}

TEST(OrientationTest, QuadsAreRelabelledByWhereTheyAppear) {
  // A page in a 400 x 300 raster, top-left first, clockwise.
  const std::array<Point2f, 4> raster_quad = {
      Point2f{50, 40}, Point2f{330, 60}, Point2f{310, 260}, Point2f{70, 240}};
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const std::array<Point2f, 4> shown = QuadToDisplayed(raster_quad, o, 400, 300);
    int32_t dw, dh;
    DisplayedSize(o, 400, 300, &dw, &dh);
    // The displayed top-left is the corner nearest the displayed frame's.
    int nearest = 0;
    for (int i = 1; i < 4; ++i) {
      if (shown[i].x + shown[i].y < shown[nearest].x + shown[nearest].y) nearest = i;
    }
    EXPECT_EQ(nearest, 0);
    EXPECT_GT(Area2(shown), 0) << "still clockwise on screen";
    // Back in the raster with the displayed labels: the same points, running
    // anticlockwise exactly when the orientation mirrors (2, 4, 5 and 7 show
    // the raster from behind).
    const std::array<Point2f, 4> back = QuadToRaster(shown, o, 400, 300);
    EXPECT_EQ(Area2(back) < 0, o == 2 || o == 4 || o == 5 || o == 7);
    for (int i = 0; i < 4; ++i) {
      const Point2f& p = back[DisplayedCorner(o, i)];
      EXPECT_EQ(p.x, raster_quad[i].x);
      EXPECT_EQ(p.y, raster_quad[i].y);
    }
  }
}

}  // namespace
}  // namespace rectifier
