/*
 * Checks the page's geometry from ProjectPage on an untilted pose, then MakePhoto through grey
 * levels at a few chosen pixels, and last that a seed repeats its picture. The desk and paper
 * tests turn noise off, so the levels depend on the scene's colours and not on the sensor noise.
 */
#include "testing/synthetic_photo.h"

#include <cmath>

#include "gtest/gtest.h"

namespace rectifier {
namespace test_support {
namespace {

TEST(SyntheticPhotoTest, FlatFrontalPageIsCentredWithItsAspect) {
  PageView view;
  view.aspect = 1.5;
  view.fill = 0.6;
  const Corners c = ProjectPage(800, 600, view);
  // The page should be 360 pixels high and 240 wide, centred on (400, 300).
  EXPECT_NEAR(c[3].y - c[0].y, 0.6 * 600, 0.5);
  EXPECT_NEAR((c[3].y - c[0].y) / (c[1].x - c[0].x), 1.5, 1e-4);
  EXPECT_NEAR((c[0].x + c[2].x) / 2, 400, 1e-3);
  EXPECT_NEAR((c[0].y + c[2].y) / 2, 300, 1e-3);
}

TEST(SyntheticPhotoTest, PhotoShowsPaperInsideAndDeskOutside) {
  PhotoOptions o;
  o.width = 200;
  o.height = 150;
  // A 100 x 90 rectangle. Pixel (53, 115) falls at u of about 0.035, inside the page's margin of
  // 0.1, where no text is drawn.
  o.corners = {{{50, 30}, {150, 30}, {150, 120}, {50, 120}}};
  o.noise = 0;
  const Photo photo = MakePhoto(o);
  ASSERT_EQ(photo.image.width, 200);
  const Image<uint8_t> gray = ToGray(photo.image);
  // Near the page's edge, inside its margin: paper. Far outside: desk.
  EXPECT_GT(gray.At(53, 115), 200);
  EXPECT_LT(gray.At(10, 10), 100);
  EXPECT_LT(gray.At(190, 140), 100);
}

TEST(SyntheticPhotoTest, WithoutThePageTheDeskShowsThrough) {
  PhotoOptions o;
  o.width = 200;
  o.height = 150;
  o.corners = {{{50, 30}, {150, 30}, {150, 120}, {50, 120}}};
  o.noise = 0;
  const Image<uint8_t> with = ToGray(MakePhoto(o).image);
  o.page = false;
  const Image<uint8_t> without = ToGray(MakePhoto(o).image);
  EXPECT_GT(with.At(53, 115), 200);
  EXPECT_LT(without.At(53, 115), 100);
  EXPECT_LT(without.At(100, 75), 100);
  // Away from the page, its absence must change nothing.
  EXPECT_EQ(with.At(10, 10), without.At(10, 10));
  EXPECT_EQ(with.At(190, 140), without.At(190, 140));
}

TEST(SyntheticPhotoTest, SameSeedSamePicture) {
  const Photo a = MakeDefaultPhoto(120, 90, 5);
  const Photo b = MakeDefaultPhoto(120, 90, 5);
  for (int i = 0; i < 120 * 90; ++i) ASSERT_EQ(a.image.data[i].g, b.image.data[i].g);
}

}  // namespace
}  // namespace test_support
}  // namespace rectifier
