#include "rectify/quad_rectifier.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "gtest/gtest.h"
#include "rectify/page_size.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using Vertices = std::array<Point2f, 4>;

Vertices ToVertices(const test_support::Corners& c) {
  return {{{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}}};
}

Vertices FullFrame(int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return {{{0, 0}, {w, 0}, {w, h}, {0, h}}};
}

int Gray(const RgbPixel& p) { return (299 * p.r + 587 * p.g + 114 * p.b + 500) / 1000; }

int MaxChannelDifference(const RgbPixel& a, const RgbPixel& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Mean gray of the part of `image` that the unit-square rectangle
// [x0, x1) x [y0, y1) covers; with `mirrored`, of its left-right mirror.
double BlockMean(const Image<RgbPixel>& image, double x0, double y0, double x1, double y1,
                 bool mirrored) {
  if (mirrored) {
    const double m0 = 1 - x1;
    x1 = 1 - x0;
    x0 = m0;
  }
  const int ax = static_cast<int>(x0 * image.width), bx = static_cast<int>(x1 * image.width);
  const int ay = static_cast<int>(y0 * image.height), by = static_cast<int>(y1 * image.height);
  double sum = 0;
  for (int y = ay; y < by; ++y) {
    for (int x = ax; x < bx; ++x) sum += Gray(image.At(x, y));
  }
  return sum / ((bx - ax) * (by - ay));
}

// Mean absolute difference of block means between `page` and `flat` on a grid
// of blocks about 4 page pixels wide, fine enough to see a text line out of
// place and coarse enough to forgive resampling. The outermost blocks, where
// the desk blends in, are left out. With `mirrored` the flat page is compared
// left-right mirrored, as a control.
double MeanDifference(const Image<RgbPixel>& page, const Image<RgbPixel>& flat,
                      bool mirrored = false) {
  constexpr int kBlock = 4;
  const int cols = page.width / kBlock, rows = page.height / kBlock;
  double sum = 0;
  int count = 0;
  for (int r = 1; r < rows - 1; ++r) {
    for (int c = 1; c < cols - 1; ++c) {
      const double x0 = static_cast<double>(c) / cols, x1 = static_cast<double>(c + 1) / cols;
      const double y0 = static_cast<double>(r) / rows, y1 = static_cast<double>(r + 1) / rows;
      sum += std::abs(BlockMean(page, x0, y0, x1, y1, false) -
                      BlockMean(flat, x0, y0, x1, y1, mirrored));
      ++count;
    }
  }
  return sum / count;
}

// A page of known proportions photographed with perspective comes out with
// those proportions and lines up with the flat original.
TEST(RectifyFromVerticesTest, SyntheticPhotosComeOutFlat) {
  const struct {
    const char* what;
    test_support::PageView view;
  } cases[] = {
      {"A4 tilted both ways", {297.0 / 210.0, 0, 25, 15, 0.6, 0, 0}},
      {"square, turned and tilted", {1.0, 12, -20, 20, 0.6, 0.05, -0.05}},
      {"landscape, one-axis tilt", {0.6, 0, 30, 0, 0.5, 0, 0}},
      {"A4 flat and off-centre", {297.0 / 210.0, 0, 0, 0, 0.6, 0.1, 0.05}},
      {"A4 steep, turned", {297.0 / 210.0, -20, 40, -10, 0.55, 0, 0.05}},
  };
  constexpr int kPhotoWidth = 800, kPhotoHeight = 600;
  for (const auto& c : cases) {
    test_support::PhotoOptions options;
    options.width = kPhotoWidth;
    options.height = kPhotoHeight;
    options.corners = test_support::ProjectPage(kPhotoWidth, kPhotoHeight, c.view);
    options.page_height = 420;
    options.page_width = static_cast<int>(420 / c.view.aspect + 0.5);
    const test_support::Photo photo = test_support::MakePhoto(options);
    Image<RgbPixel> page;
    RectifyFromVertices(ToVertices(photo.corners), kPhotoWidth, kPhotoHeight, photo.image,
                        &page);
    ASSERT_GT(page.height, 0) << c.what;
    const double ratio = static_cast<double>(page.width) / page.height;
    EXPECT_NEAR(ratio * c.view.aspect, 1.0, 0.02) << c.what;

    const Image<RgbPixel> flat =
        test_support::MakeFlatPage(options.page_width, options.page_height, options.seed);
    const double difference = MeanDifference(page, flat);
    EXPECT_LT(difference, 12) << c.what;
    EXPECT_GT(MeanDifference(page, flat, /*mirrored=*/true), 2.5 * difference) << c.what;
  }
}

// Gentle colours, so the 1/64 blend of the identity warp stays within a level.
Image<RgbPixel> Smooth(int width, int height) {
  Image<RgbPixel> image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.At(x, y) = {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                        static_cast<uint8_t>((x + 2 * y) / 3)};
    }
  }
  return image;
}

TEST(RectifyFromVerticesTest, FullFrameIsTheIdentityAtAnyScale) {
  // The reference frame is 240 x 180; photos decoded at 1/1, 1/2, 1/3.
  for (const auto& size : {std::pair<int, int>{240, 180}, {120, 90}, {80, 60}}) {
    const Image<RgbPixel> photo = Smooth(size.first, size.second);
    Image<RgbPixel> page;
    RectifyFromVertices(FullFrame(240, 180), 240, 180, photo, &page);
    ASSERT_EQ(page.width, photo.width);
    ASSERT_EQ(page.height, photo.height);
    int worst = 0;
    for (int i = 0; i < page.size(); ++i) {
      worst = std::max(worst, MaxChannelDifference(page.data[i], photo.data[i]));
    }
    EXPECT_LE(worst, 2) << photo.width;
  }
}

TEST(RectifyFromVerticesTest, HalfScalePhotoGivesHalfThePage) {
  test_support::PageView view{297.0 / 210.0, 5, 20, 10, 0.6, 0, 0};
  test_support::PhotoOptions full;
  full.corners = test_support::ProjectPage(full.width, full.height, view);
  test_support::PhotoOptions half = full;
  half.width /= 2;
  half.height /= 2;
  for (auto& p : half.corners) p = {p.x / 2, p.y / 2};
  const Vertices vertices = ToVertices(full.corners);
  Image<RgbPixel> full_page, half_page;
  RectifyFromVertices(vertices, full.width, full.height, test_support::MakePhoto(full).image,
                      &full_page);
  RectifyFromVertices(vertices, full.width, full.height, test_support::MakePhoto(half).image,
                      &half_page);
  EXPECT_NEAR(half_page.width, full_page.width / 2.0, 1.0);
  EXPECT_NEAR(half_page.height, full_page.height / 2.0, 1.0);
}

TEST(RectifyFromVerticesTest, CounterClockwiseVerticesMirrorAboutTheDiagonal) {
  const Image<RgbPixel> photo = Smooth(60, 40);
  const Vertices counter_clockwise{{{0, 0}, {0, 40}, {60, 40}, {60, 0}}};
  Image<RgbPixel> page;
  RectifyFromVertices(counter_clockwise, 60, 40, photo, &page);
  ASSERT_EQ(page.width, 40);
  ASSERT_EQ(page.height, 60);
  int worst = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      worst = std::max(worst, MaxChannelDifference(page.At(x, y), photo.At(y, x)));
    }
  }
  EXPECT_LE(worst, 2);
}

TEST(RectifyFromVerticesTest, DegenerateInputGivesAnEmptyPage) {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const Vertices frame = FullFrame(64, 48);
  const struct {
    const char* what;
    Vertices vertices;
    int32_t ref_width, ref_height;
    bool empty_photo;
  } cases[] = {
      {"zero reference width", frame, 0, 48, false},
      {"zero reference height", frame, 64, 0, false},
      {"negative reference size", frame, -64, -48, false},
      {"NaN vertex", {{{0, 0}, {64, kNan}, {64, 48}, {0, 48}}}, 64, 48, false},
      {"infinite vertex", {{{-kInf, 0}, {64, 0}, {64, 48}, {0, 48}}}, 64, 48, false},
      {"vertex overflowing when scaled", {{{0, 0}, {3e38f, 0}, {64, 48}, {0, 48}}}, 32, 48,
       false},
      {"four identical vertices", {{{9, 9}, {9, 9}, {9, 9}, {9, 9}}}, 64, 48, false},
      // Top-right, bottom-right and bottom-left on one line: no homography.
      {"three collinear corners", {{{0, 40}, {30, 0}, {60, 40}, {30, 40}}}, 64, 48, false},
      {"empty photo", frame, 64, 48, true},
  };
  // The collinear corners have a proper size: only the missing homography
  // empties the page.
  Quad collinear;
  ASSERT_TRUE(VerticesToCorners(cases[7].vertices, 64, 48, 64, 48, &collinear));
  int32_t width, height;
  ComputeRectifiedSize(collinear, EstimateAspectRatio(collinear, 64, 48, kAssumedFieldOfView),
                       &width, &height);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  for (const auto& c : cases) {
    Image<RgbPixel> page(5, 5);
    RectifyFromVertices(c.vertices, c.ref_width, c.ref_height,
                        c.empty_photo ? Image<RgbPixel>() : Smooth(64, 48), &page);
    EXPECT_EQ(page.width, 0) << c.what;
    EXPECT_EQ(page.height, 0) << c.what;
    EXPECT_EQ(page.data, nullptr) << c.what;
  }
}

TEST(RectifyFromVerticesTest, PageTooLargeThrowsBadAlloc) {
  const Image<RgbPixel> photo = Smooth(64, 48);
  const Vertices huge{{{0, 0}, {1e8f, 0}, {1e8f, 1e8f}, {0, 1e8f}}};
  Image<RgbPixel> page;
  EXPECT_THROW(RectifyFromVertices(huge, 64, 48, photo, &page), std::bad_alloc);
  EXPECT_TRUE(page.empty());
}

}  // namespace
}  // namespace rectifier
