// The fast detection loops against their plain reference versions: identical
// bytes and float bits at awkward sizes, on random content and on synthetic
// photos, stage by stage.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "detect/edge_map.h"
#include "detect/gradients.h"
#include "detect/line_accumulator.h"
#include "gtest/gtest.h"
#include "image/filters.h"
#include "image/filters_reference.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

// Around the border formulas and the vector lengths (8 and 16 lanes).
constexpr int kSides[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33};

// Each pixel nonzero with probability `density`, with value 1 ... 255.
Image<uint8_t> RandomGray(int w, int h, uint32_t seed, double density = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coin(0.0, 1.0);
  Image<uint8_t> image(w, h);
  for (int i = 0; i < image.size(); ++i) {
    image.data[i] = coin(rng) < density ? static_cast<uint8_t>(1 + rng() % 255) : 0;
  }
  return image;
}

// Values within the Sobel range, with runs of equal values so that the
// suppression and the threshold meet ties.
Image<int16_t> RandomGradient(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Image<int16_t> image(w, h);
  for (int i = 0; i < image.size(); ++i) {
    const int v = static_cast<int>(rng() % 2041) - 1020;
    image.data[i] = static_cast<int16_t>(rng() % 4 == 0 ? v / 64 * 64 : v);
  }
  return image;
}

template <typename T>
void ExpectSameImage(const Image<T>& fast, const Image<T>& reference, const char* what) {
  ASSERT_EQ(fast.width, reference.width) << what;
  ASSERT_EQ(fast.height, reference.height) << what;
  ASSERT_EQ(std::memcmp(fast.data, reference.data, sizeof(T) * fast.size()), 0)
      << what << " " << fast.width << " x " << fast.height;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameLines(const EdgeLineList& fast, const EdgeLineList& reference) {
  ASSERT_EQ(fast.size(), reference.size());
  for (size_t i = 0; i < fast.size(); ++i) {
    const EdgeLine& a = fast[i];
    const EdgeLine& b = reference[i];
    EXPECT_TRUE(SameBits(a.p0, b.p0) && SameBits(a.p1, b.p1) && SameBits(a.rho, b.rho) &&
                SameBits(a.theta, b.theta) && SameBits(a.sin_theta, b.sin_theta) &&
                SameBits(a.cos_theta, b.cos_theta))
        << "line " << i;
    EXPECT_EQ(a.half, b.half) << "line " << i;
    EXPECT_EQ(a.support, b.support) << "line " << i;
  }
}

// Returns the number of lines found, so that a test can make sure it
// compared some.
size_t ExpectSameAccumulation(const Image<uint8_t>& edges, float angle, int dx, int dy) {
  EdgeLineList fast_first, fast_second, ref_first, ref_second;
  AccumulateLines(edges, angle, dx, dy, &fast_first, &fast_second);
  AccumulateLinesReference(edges, angle, dx, dy, &ref_first, &ref_second);
  SCOPED_TRACE(::testing::Message() << edges.width << " x " << edges.height << " angle "
                                    << angle << " step " << dx << "," << dy);
  ExpectSameLines(fast_first, ref_first);
  ExpectSameLines(fast_second, ref_second);
  return ref_first.size() + ref_second.size();
}

TEST(FastPathTest, SobelYAtAwkwardSizes) {
  uint32_t seed = 1;
  for (int w : kSides) {
    for (int h : kSides) {
      const Image<uint8_t> image = RandomGray(w, h, seed++);
      Image<int16_t> fast, reference;
      ComputeSobelY(image, &fast);
      ComputeSobelYReference(image, &reference);
      ExpectSameImage(fast, reference, "gy");
    }
  }
}

TEST(FastPathTest, TopCountThresholdAtAwkwardSizes) {
  uint32_t seed = 1;
  for (int w : kSides) {
    const Image<uint8_t> image = RandomGray(w, 3, seed++, 0.3);
    for (int n : {-1, 0, 1, 2, 3, 4, 5, w, 2 * w, 3 * w, 3 * w + 1}) {
      EXPECT_EQ(TopCountThreshold(image, n), TopCountThresholdReference(image, n))
          << w << " x 3, n = " << n;
    }
  }
}

TEST(FastPathTest, BuildEdgeMapAtAwkwardSizesAndAngles) {
  const float angles[] = {0.0f, 0.3f, -0.7f, 0.7853982f, -1.5707964f, -2.3561945f,
                          std::numeric_limits<float>::quiet_NaN()};
  uint32_t seed = 1;
  for (int w : kSides) {
    for (int h : {1, 2, 3, 5, 17, 33}) {
      const Image<int16_t> gx = RandomGradient(w, h, seed++);
      const Image<int16_t> gy = RandomGradient(w, h, seed++);
      for (float angle : angles) {
        Image<uint8_t> fast, reference;
        const SuppressionDirection a = BuildEdgeMap(gx, gy, angle, &fast);
        const SuppressionDirection b = BuildEdgeMapReference(gx, gy, angle, &reference);
        EXPECT_EQ(a.dx, b.dx);
        EXPECT_EQ(a.dy, b.dy);
        ExpectSameImage(fast, reference, "edges");
      }
    }
  }
}

TEST(FastPathTest, LocalMaximaAtAwkwardSizesAndWindows) {
  struct Window {
    int width, height;
  };
  uint32_t seed = 1;
  for (int w : {1, 2, 3, 5, 16, 31, 256}) {
    for (int h : {1, 2, 3, 11, 31}) {
      // Few values, so that plateaus tie with their neighbours.
      Image<uint8_t> image = RandomGray(w, h, seed++, 0.4);
      for (int i = 0; i < image.size(); ++i) image.data[i] = image.data[i] / 64;
      for (const Window win : {Window{15, 10}, {1, 1}, {0, 0}, {4, 3}, {600, 600}}) {
        Image<uint8_t> fast, reference;
        LocalMaxima(image, win.width, win.height, &fast);
        LocalMaximaReference(image, win.width, win.height, &reference);
        ExpectSameImage(fast, reference, "maxima");
      }
    }
  }
}

TEST(FastPathTest, AccumulateLinesOnRandomEdgeMaps) {
  struct Case {
    int w, h;
    double density;
  };
  uint32_t seed = 1;
  for (const Case c : {Case{5, 5, 0.5}, {7, 4, 0.3}, {17, 9, 0.2}, {33, 65, 0.05},
                       {409, 307, 0.01}, {307, 409, 0.02}, {600, 40, 0.01}}) {
    Image<uint8_t> edges = RandomGray(c.w, c.h, seed++, c.density);
    for (int i = 0; i < edges.size(); ++i) edges.data[i] = edges.data[i] != 0 ? 255 : 0;
    ExpectSameAccumulation(edges, 0.2f, 0, 1);
    ExpectSameAccumulation(edges, -1.3707964f, -1, 0);
    ExpectSameAccumulation(edges, 0.7f, 1, 1);
  }
}

// Every stage of the detection, fed with the reference's own previous result.
TEST(FastPathTest, StagesOnSyntheticPhotos) {
  struct Case {
    int w, h;
    uint32_t seed;
  };
  for (const Case c : {Case{640, 480, 7}, {640, 480, 2}, {480, 640, 3}, {409, 307, 4},
                       {333, 517, 5}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " seed " << c.seed);
    const Image<uint8_t> photo = test_support::ToGray(test_support::MakeDefaultPhoto(c.w, c.h, c.seed).image);
    const float scale = 512.0f / static_cast<float>(std::sqrt(static_cast<double>(c.w * c.w + c.h * c.h)));
    Image<uint8_t> resized, analysis, fast_smooth;
    ResizeNearest(photo, scale, scale, &resized);
    GaussianSmooth5Reference(resized, &analysis);
    GaussianSmooth5(resized, &fast_smooth);
    ExpectSameImage(fast_smooth, analysis, "analysis");

    Image<int16_t> gx, gy, fast_gy;
    ComputeSobelX(analysis, &gx);
    ComputeSobelYReference(analysis, &gy);
    ComputeSobelY(analysis, &fast_gy);
    ExpectSameImage(fast_gy, gy, "gy");

    const float angle0 = DominantOrientationAngle(gx, gy);
    for (float angle : {angle0, static_cast<float>(angle0 - 1.5707963267948966)}) {
      Image<uint8_t> edges, fast_edges;
      const SuppressionDirection step = BuildEdgeMapReference(gx, gy, angle, &edges);
      BuildEdgeMap(gx, gy, angle, &fast_edges);
      ExpectSameImage(fast_edges, edges, "edges");
      EXPECT_GT(ExpectSameAccumulation(edges, angle, step.dx, step.dy), 0u);
    }
  }
}

}  // namespace
}  // namespace rectifier
