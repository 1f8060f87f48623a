/*
 * Checks the edge map steps on small inputs with results worked out by hand, then BuildEdgeMap as
 * a whole on synthetic pictures. The step tests pin ties, borders and in-place calls; the
 * whole-map tests run the Sobel gradients first and look at where edge pixels land.
 */
#include "detect/edge_map.h"

#include <cmath>
#include <vector>

#include "detect/gradients.h"
#include "gtest/gtest.h"

namespace rectifier {
namespace {

Image<uint8_t> Row(const std::vector<uint8_t>& values) {
  Image<uint8_t> image(static_cast<int>(values.size()), 1);
  for (size_t i = 0; i < values.size(); ++i) image.data[i] = values[i];
  return image;
}

std::vector<uint8_t> Values(const Image<uint8_t>& image) {
  return std::vector<uint8_t>(image.data, image.data + image.size());
}

TEST(TopCountThresholdTest, Cases) {
  const Image<uint8_t> image = Row({0, 0, 5, 5, 5, 9, 200, 255});
  struct Case {
    int n;
    int expected;
  };
  // Ties make the result jump: 4 to 6 all give 5, because the three fives come in together. From 7
  // on the zeros are needed, and beyond the 8 pixels the answer stays 0.
  for (const Case c : {Case{0, 256}, {-3, 256}, {1, 255}, {2, 200}, {3, 9}, {4, 5}, {6, 5},
                       {7, 0}, {8, 0}, {9, 0}, {1000, 0}}) {
    EXPECT_EQ(TopCountThreshold(image, c.n), c.expected) << "n = " << c.n;
  }
}

TEST(SuppressNonMaximaTest, KeepsRidgesAndPlateausAlongTheStep) {
  Image<uint8_t> out;
  // Horizontal neighbours: the ridge at 3 survives, the plateau 6-7 too; the
  // border pixels are compared with their one inside neighbour.
  SuppressNonMaxima(Row({9, 2, 5, 8, 5, 1, 7, 7, 3, 4}), 1, 0, &out);
  // Equal neighbours do not suppress each other, so both sevens stay, while the 3 beside them
  // falls. The last 4 has only the 3 to beat.
  EXPECT_EQ(Values(out), (std::vector<uint8_t>{9, 0, 0, 8, 0, 0, 7, 7, 0, 4}));
  // Vertical neighbours only: a one-row image keeps everything.
  SuppressNonMaxima(Row({1, 5, 2}), 0, 1, &out);
  EXPECT_EQ(Values(out), (std::vector<uint8_t>{1, 5, 2}));
  // Diagonal neighbours, in place.
  Image<uint8_t> square(3, 3);
  const uint8_t values[] = {1, 0, 0, 0, 4, 0, 0, 0, 5};
  std::copy(values, values + 9, square.data);
  // Along the diagonal 1 loses to 4 and 4 loses to 5, so a rising chain leaves only its top.
  SuppressNonMaxima(square, 1, 1, &square);
  EXPECT_EQ(Values(square), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 5}));
}

TEST(DilateAlongTest, WidensAcrossTheStepOnly) {
  Image<uint8_t> image(5, 5);
  std::fill(image.data, image.data + 25, 0);
  image.At(2, 2) = 255;
  image.At(0, 0) = 100;
  Image<uint8_t> out;
  DilateAlong(image, 0, 1, &out);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const int expected = (x == 2 && y >= 1 && y <= 3) ? 255 : (x == 0 && y <= 1) ? 100 : 0;
      EXPECT_EQ(out.At(x, y), expected) << x << "," << y;
    }
  }
  // A loop reading its own output would carry the 255 from row 3 on to row 4, so this comparison
  // catches a missing copy or row buffer.
  DilateAlong(image, 0, 1, &image);  // in place gives the same
  EXPECT_EQ(Values(image), Values(out));
}

TEST(BinarizeTest, ThresholdIsInclusive) {
  Image<uint8_t> image = Row({0, 9, 10, 11, 255});
  Binarize(image, 10);
  EXPECT_EQ(Values(image), (std::vector<uint8_t>{0, 0, 255, 255, 255}));
  // Threshold 0 turns even zero pixels on, which is how a picture without edges becomes a full
  // map.
  Image<uint8_t> all = Row({0, 3});
  Binarize(all, 0);
  EXPECT_EQ(Values(all), (std::vector<uint8_t>{255, 255}));
}

void Gradients(const Image<uint8_t>& image, Image<int16_t>* gx, Image<int16_t>* gy) {
  ComputeSobelX(image, gx);
  ComputeSobelY(image, gy);
}

// At 60 x 40 the quota is 24, but all strengths are 0, so the threshold is 0. At 9 x 9 the bright
// centre does give gradients; there int(0.81) = 0 pixels are asked for, and the threshold 256 is
// stored as 0.
TEST(BuildEdgeMapTest, UniformAndTinyPicturesTurnFullyOn) {
  for (const auto& size : {std::pair<int, int>{60, 40}, {9, 9}, {1, 1}}) {
    Image<uint8_t> image(size.first, size.second);
    std::fill(image.data, image.data + image.size(), 77);
    if (size.first == 9) image.At(4, 4) = 250;  // under 100 pixels: no quota at all
    Image<int16_t> gx, gy;
    Gradients(image, &gx, &gy);
    Image<uint8_t> edges;
    BuildEdgeMap(gx, gy, 0.0f, &edges);
    for (int i = 0; i < edges.size(); ++i) ASSERT_EQ(edges.data[i], 255) << size.first;
  }
}

TEST(BuildEdgeMapTest, KeepsTheStrongestOnePercentAlongTheOrientation) {
  // 100 x 100 with a horizontal step at row 50 and a weaker vertical one at
  // column 30: the quota (100 pixels) goes to one thinned row of the
  // horizontal step at angle 0, to the vertical step at angle -90 degrees.
  Image<uint8_t> image(100, 100);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) image.At(x, y) = (y < 50 ? 40 : 200) + (x < 30 ? 0 : 30);
  }
  Image<int16_t> gx, gy;
  Gradients(image, &gx, &gy);
  Image<uint8_t> edges;
  const SuppressionDirection across = BuildEdgeMap(gx, gy, 0.0f, &edges);
  EXPECT_EQ(across.dx, 0);
  EXPECT_EQ(across.dy, 1);
  int count = 0;
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (edges.At(x, y) != 0) {
        ++count;
        EXPECT_TRUE(y == 49 || y == 50) << x << "," << y;
      }
    }
  }
  // Both rows touching the step respond equally and survive the thinning as a tie. The threshold
  // cannot split equal values, so up to 200 pixels may pass a quota of 100.
  EXPECT_GE(count, 100);
  EXPECT_LE(count, 200);

  // The sine is -1 and the cosine almost 0, hence the step (-1, 0). The horizontal step, 160 grey
  // levels against 30, then adds practically nothing to the strength, so the weaker vertical one
  // fills the map.
  const SuppressionDirection sideways =
      BuildEdgeMap(gx, gy, static_cast<float>(-1.5707963267948966), &edges);
  EXPECT_EQ(sideways.dx, -1);
  EXPECT_EQ(sideways.dy, 0);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      if (edges.At(x, y) != 0) {
        EXPECT_TRUE(x == 29 || x == 30) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace rectifier
