#include "track/focus_measure.h"

#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace rectifier {
namespace {

using Quad = std::array<Point2f, 4>;

const Quad kQuad = {Point2f{150, 100}, Point2f{500, 120}, Point2f{480, 390}, Point2f{160, 370}};

// A bright quad on a dark ground, its edge a Gaussian step of `sigma`
// (0: a hard edge, antialiased by 4 x 4 supersampling).
Image<uint8_t> QuadPicture(float sigma, float dark, float bright) {
  Image<uint8_t> img(640, 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      // Signed distance to the quad (inside positive), from its four sides.
      float inside = 1e9f;
      for (int s = 0; s < 4; ++s) {
        const Point2f a = kQuad[s], b = kQuad[(s + 1) % 4];
        const float len = std::hypot(b.x - a.x, b.y - a.y);
        const float d = ((b.x - a.x) * (y + 0.5f - a.y) - (b.y - a.y) * (x + 0.5f - a.x)) / len;
        inside = std::min(inside, d);
      }
      float cover;
      if (sigma > 0) {
        cover = 0.5f * (1 + std::erf(inside / (sigma * std::sqrt(2.0f))));
      } else {
        cover = std::min(1.0f, std::max(0.0f, inside + 0.5f));
      }
      img.At(x, y) = static_cast<uint8_t>(dark + cover * (bright - dark) + 0.5f);
    }
  }
  return img;
}

TEST(FocusEdgeWidthTest, GrowsWithBlurWhateverTheExposure) {
  struct Exposure {
    float dark, bright;
  } exposures[] = {{40, 220}, {20, 90}, {140, 250}};
  for (const Exposure& e : exposures) {
    const float sharp = FocusEdgeWidth(QuadPicture(0, e.dark, e.bright), kQuad);
    const float soft = FocusEdgeWidth(QuadPicture(1, e.dark, e.bright), kQuad);
    const float blurred = FocusEdgeWidth(QuadPicture(2, e.dark, e.bright), kQuad);
    EXPECT_LT(sharp, 1.8f) << e.dark;
    EXPECT_NEAR(soft, 2.5f, 0.5f) << e.dark;
    EXPECT_NEAR(blurred, 2.0f * std::sqrt(2 * 3.14159265f), 0.6f) << e.dark;
  }
}

TEST(FocusEdgeWidthTest, NothingToMeasureIsNaN) {
  Image<uint8_t> flat(640, 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) flat.At(x, y) = 128;
  }
  EXPECT_TRUE(std::isnan(FocusEdgeWidth(flat, kQuad)));
  const Quad outside = {Point2f{-900, -900}, Point2f{-800, -900}, Point2f{-800, -800},
                        Point2f{-900, -800}};
  EXPECT_TRUE(std::isnan(FocusEdgeWidth(QuadPicture(0, 40, 220), outside)));
  const Quad nan_quad = {Point2f{NAN, 0}, Point2f{NAN, 0}, Point2f{NAN, 0}, Point2f{NAN, 0}};
  EXPECT_TRUE(std::isnan(FocusEdgeWidth(QuadPicture(0, 40, 220), nan_quad)));
  EXPECT_TRUE(std::isnan(FocusEdgeWidth(ImageView<uint8_t>(), kQuad)));
}

}  // namespace
}  // namespace rectifier
