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

// A page as bright as its desk, printed with lines of dark strokes 2 pixels
// high, then blurred by a Gaussian of `sigma` (0: none).
Image<uint8_t> PrintOnlyPicture(float sigma) {
  std::vector<float> sharp(640 * 480, 200.0f);
  for (int y = 130; y < 360; y += 12) {
    for (int x = 190; x < 460; ++x) {
      if ((x / 9) % 4 != 3) sharp[(y)*640 + x] = sharp[(y + 1) * 640 + x] = 60.0f;
    }
  }
  std::vector<float> blurred = sharp;
  if (sigma > 0) {
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<float> k(2 * r + 1);
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[i + r] = std::exp(-0.5f * i * i / (sigma * sigma));
    for (float& v : k) v /= sum;
    std::vector<float> tmp(sharp.size(), 0.0f);
    for (int y = 0; y < 480; ++y) {
      for (int x = r; x < 640 - r; ++x) {
        for (int i = -r; i <= r; ++i) tmp[y * 640 + x] += k[i + r] * sharp[y * 640 + x + i];
      }
    }
    for (int y = r; y < 480 - r; ++y) {
      for (int x = 0; x < 640; ++x) {
        float v = 0;
        for (int i = -r; i <= r; ++i) v += k[i + r] * tmp[(y + i) * 640 + x];
        blurred[y * 640 + x] = v;
      }
    }
  }
  Image<uint8_t> img(640, 480);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) img.At(x, y) = static_cast<uint8_t>(blurred[y * 640 + x] + 0.5f);
  }
  return img;
}

// Without a step at its sides, the page's print tells a sharp frame from a
// blurred one on the same scale.
TEST(FocusEdgeWidthTest, PageWithoutContrastIsMeasuredOnItsPrint) {
  const Quad page = {Point2f{180, 120}, Point2f{470, 120}, Point2f{470, 370}, Point2f{180, 370}};
  EXPECT_LT(FocusEdgeWidth(PrintOnlyPicture(0), page), 2.5f);
  EXPECT_GT(FocusEdgeWidth(PrintOnlyPicture(2), page), 4.0f);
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
