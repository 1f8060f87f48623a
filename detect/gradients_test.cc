/*
 * Checks the gradient functions on small synthetic images whose results can be worked out by hand.
 * The Sobel tests build gray images and compare derivatives, the vertical one through a transposed
 * copy of the input. The orientation tests skip the images and write gradients straight into gx
 * and gy, so that one direction and magnitude at a time reaches the histogram and the choice of
 * its largest bin.
 */
#include "detect/gradients.h"

#include <cmath>

#include "gtest/gtest.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

using util::kPi;

Image<uint8_t> VerticalStep(int w, int h, int at, uint8_t lo, uint8_t hi) {
  Image<uint8_t> image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image.At(x, y) = x < at ? lo : hi;
  }
  return image;
}

Image<uint8_t> Transposed(const Image<uint8_t>& in) {
  Image<uint8_t> out(in.height, in.width);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) out.At(y, x) = in.At(x, y);
  }
  return out;
}

// The derivative spans both neighbours, so the two columns beside the step respond: column 4 sees
// 120 - 20 between columns 5 and 3, while column 3 sees 20 - 20. All rows are equal, hence gy is
// 0.
TEST(SobelTest, VerticalStepEdge) {
  const Image<uint8_t> image = VerticalStep(10, 6, 5, 20, 120);
  Image<int16_t> gx, gy;
  ComputeSobelX(image, &gx);
  ComputeSobelY(image, &gy);
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(gx.At(0, y), 0);
    EXPECT_EQ(gx.At(3, y), 0);
    EXPECT_EQ(gx.At(4, y), 400);  // (1 + 2 + 1) * 100, borders mirrored
    EXPECT_EQ(gx.At(5, y), 400);
    EXPECT_EQ(gx.At(9, y), 0);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(gy.At(x, y), 0);
  }
}

// The 63 pixel values are all distinct, as 251 is prime, so mixed-up axes or neighbours would
// show.
TEST(SobelTest, YIsTheTransposeOfX) {
  Image<uint8_t> image(7, 9);
  for (int i = 0; i < image.size(); ++i) image.data[i] = static_cast<uint8_t>((i * 53) % 251);
  Image<int16_t> gx, gy;
  ComputeSobelX(image, &gx);
  ComputeSobelY(Transposed(image), &gy);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 7; ++x) ASSERT_EQ(gx.At(x, y), gy.At(y, x)) << x << "," << y;
  }
}

// Only the sizes are compared; the loops must cope with missing neighbours on every side.
TEST(SobelTest, TinyImagesStayInside) {
  for (const auto& size : {std::pair<int, int>{0, 0}, {1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 2}}) {
    Image<uint8_t> image(size.first, size.second);
    for (int i = 0; i < image.size(); ++i) image.data[i] = static_cast<uint8_t>(i * 40);
    Image<int16_t> gx, gy;
    ComputeSobelX(image, &gx);
    ComputeSobelY(image, &gy);
    EXPECT_EQ(gx.width, size.first);
    EXPECT_EQ(gy.height, size.second);
  }
}

// gx, gy of one pixel, the others zero.
void SetGradient(Image<int16_t>* gx, Image<int16_t>* gy, int i, double degrees, double magnitude) {
  // Rounding to whole numbers turns the direction slightly, so the tests aim at half degrees, away
  // from bin edges.
  gx->data[i] = static_cast<int16_t>(std::lround(magnitude * std::cos(degrees * kPi / 180)));
  gy->data[i] = static_cast<int16_t>(std::lround(magnitude * std::sin(degrees * kPi / 180)));
}

TEST(DominantOrientationTest, BinsToAngles) {
  struct Case {
    double gradient_degrees;
    float expected;
  };
  // Expected angles repeat the double expression of AngleOfLargestBin, which makes exact
  // comparison possible.
  const Case cases[] = {
      {0, 0.0f},                                     // vertical step edge
      {90, 0.0f},                                    // horizontal: 90 modulo 90
      {180, 0.0f},
      {10.5, static_cast<float>(10 * -kPi / 180)},   // bin 10
      {80.5, static_cast<float>(-10 * -kPi / 180)},  // bin 80 is -10
      {45.5, static_cast<float>(-45 * -kPi / 180)},  // bin 45 is -45
      {44.5, static_cast<float>(44 * -kPi / 180)},
      {190.5, static_cast<float>(10 * -kPi / 180)},  // opposite direction, same bin
      {-79.5, static_cast<float>(10 * -kPi / 180)},
  };
  for (const Case& c : cases) {
    Image<int16_t> gx(3, 1), gy(3, 1);
    for (int i = 0; i < 3; ++i) gx.data[i] = gy.data[i] = 0;
    SetGradient(&gx, &gy, 1, c.gradient_degrees, 500);
    EXPECT_EQ(DominantOrientationAngle(gx, gy), c.expected) << c.gradient_degrees;
  }
}

TEST(DominantOrientationTest, MagnitudeWeightsAndLimit) {
  Image<int16_t> gx(20, 1), gy(20, 1);
  for (int i = 0; i < 20; ++i) gx.data[i] = gy.data[i] = 0;
  EXPECT_EQ(DominantOrientationAngle(gx, gy), 0.0f);  // nothing votes
  // Many weak gradients at 20 degrees lose to one strong one at 30.
  for (int i = 0; i < 10; ++i) SetGradient(&gx, &gy, i, 20.5, 40);
  // Ten votes of about 40 sum to roughly 400 in bin 20, against 1000 in bin 30.
  SetGradient(&gx, &gy, 15, 30.5, 1000);
  EXPECT_EQ(DominantOrientationAngle(gx, gy), static_cast<float>(30 * -kPi / 180));
  // Below the limit (31^2 + 0 = 961 <= 1000) a pixel does not vote at all.
  Image<int16_t> weak_x(2, 1), weak_y(2, 1);
  weak_x.data[0] = 31;
  weak_y.data[0] = 0;
  weak_x.data[1] = 0;
  weak_y.data[1] = 0;
  // Rounds to (15, 27): 225 + 729 = 954, no vote.
  SetGradient(&weak_x, &weak_y, 1, 60.5, 31);
  EXPECT_EQ(DominantOrientationAngle(weak_x, weak_y), 0.0f);
  weak_x.data[0] = 32;  // 1024 votes
  weak_y.data[0] = 0;
  EXPECT_EQ(DominantOrientationAngle(weak_x, weak_y), 0.0f);
  weak_x.data[0] = 0;
  // Rounds to (16, 29): 256 + 841 = 1097 votes in bin 60, which stands for -30.
  SetGradient(&weak_x, &weak_y, 1, 60.5, 33);
  EXPECT_EQ(DominantOrientationAngle(weak_x, weak_y), static_cast<float>(-30 * -kPi / 180));
}

}  // namespace
}  // namespace rectifier
