/*
 * Checks the rectification from outline to page, mostly on synthetic photos whose true corners and
 * proportions are known. Pages are compared with a flat original, with the photo itself where the
 * mapping is an identity or a transposition, or with a second page warped from altered pixels.
 * Other tests cover refused outlines, oversized pages, the effect of the field of view on the
 * estimated proportions, and the source region that a partial decode would rely on.
 */
#include "rectify/quad_rectifier.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "rectify/page_size.h"
#include "testing/page_compare.h"
#include "testing/synthetic_photo.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

using Vertices = std::array<Point2f, 4>;

// Keeps the order of the corners, so they must already run as an outline's vertices do, from the
// top-left clockwise.
Vertices ToVertices(const test_support::Corners& c) {
  return {{{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}}};
}

// Gives no field of view, so these outlines carry PageOutline's default for it.
PageOutline Outline(const Vertices& v, int32_t ref_width, int32_t ref_height) {
  return {v, ref_width, ref_height};
}

// The far corners lie at width and height, not one less: coordinates here name pixel edges, so the
// quad covers the last row and column completely.
Vertices FullFrame(int width, int height) {
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  return {{{0, 0}, {w, 0}, {w, h}, {0, h}}};
}

// The bytes are promoted to int before the subtraction, so a negative difference is kept and abs
// sees its true size.
int MaxChannelDifference(const RgbPixel& a, const RgbPixel& b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

double MeanDifference(const Image<RgbPixel>& page, const Image<RgbPixel>& flat,
                      bool mirrored = false) {
  return test_support::MeanBlockDifference(page, flat, mirrored);
}

// A page of known proportions photographed with perspective comes out with
// those proportions and lines up with the flat original.
TEST(RectifyFromVerticesTest, SyntheticPhotosComeOutFlat) {
  // The first number of a view is the page's height over its width, so 297 / 210 is upright A4 and
  // 0.6 is a landscape page.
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
    // Adding 0.5 rounds to the nearest pixel: for A4, 420 / 1.4143 is 296.97, which becomes 297
    // and not 296.
    options.page_width = static_cast<int>(420 / c.view.aspect + 0.5);
    const test_support::Photo photo = test_support::MakePhoto(options);
    Image<RgbPixel> page;
    RectifyFromVertices(Outline(ToVertices(photo.corners), kPhotoWidth, kPhotoHeight), photo.image,
                        &page);
    ASSERT_GT(page.height, 0) << c.what;
    const double ratio = static_cast<double>(page.width) / page.height;
    // One ratio is width over height and the other height over width, so their product is 1 when
    // the proportions are right; 2 % of error is allowed.
    EXPECT_NEAR(ratio * c.view.aspect, 1.0, 0.02) << c.what;

    const Image<RgbPixel> flat =
        test_support::MakeFlatPage(options.page_width, options.page_height, options.seed);
    const double difference = MeanDifference(page, flat);
    EXPECT_LT(difference, 12) << c.what;
    // A low difference alone could come from a page with little contrast. Requiring the mirrored
    // comparison to be clearly worse shows that the content also has the right orientation.
    EXPECT_GT(MeanDifference(page, flat, /*mirrored=*/true), 2.5 * difference) << c.what;
  }
}

// Gentle colours, so the 1/64 blend of the identity warp stays within a level.
Image<RgbPixel> Smooth(int width, int height) {
  // Neighbouring pixels differ by at most one level per channel. The casts do not wrap at the
  // sizes used here: at 240 x 180 the largest values are 239, 179 and (239 + 358) / 3 = 199.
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
    // The outline stays in the 240 x 180 frame while the photo shrinks, so the vertices must be
    // scaled: for the 120 x 90 photo the corner (240, 180) has to land on (120, 90).
    RectifyFromVertices(Outline(FullFrame(240, 180), 240, 180), photo, &page);
    // The sizes are asserted first because the loop below walks both images with one index.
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
  // Only the drawn photo gets halved corners. Both calls below pass the same full-size vertices
  // and reference frame, which leaves the halving of the page to the scaling of the outline.
  for (auto& p : half.corners) p = {p.x / 2, p.y / 2};
  const Vertices vertices = ToVertices(full.corners);
  Image<RgbPixel> full_page, half_page;
  RectifyFromVertices(Outline(vertices, full.width, full.height),
                      test_support::MakePhoto(full).image, &full_page);
  RectifyFromVertices(Outline(vertices, full.width, full.height),
                      test_support::MakePhoto(half).image, &half_page);
  // Both pages have whole-pixel sizes, so half of one may miss the other by a fraction of a pixel;
  // one pixel of slack covers that.
  EXPECT_NEAR(half_page.width, full_page.width / 2.0, 1.0);
  EXPECT_NEAR(half_page.height, full_page.height / 2.0, 1.0);
}

TEST(RectifyFromVerticesTest, CounterClockwiseVerticesMirrorAboutTheDiagonal) {
  const Image<RgbPixel> photo = Smooth(60, 40);
  // Top-left, bottom-left, bottom-right, top-right. The page's top edge therefore runs down the
  // photo's left side, which is 40 pixels long, and the 60 x 40 photo gives a 40 x 60 page.
  const Vertices counter_clockwise{{{0, 0}, {0, 40}, {60, 40}, {60, 0}}};
  Image<RgbPixel> page;
  RectifyFromVertices(Outline(counter_clockwise, 60, 40), photo, &page);
  ASSERT_EQ(page.width, 40);
  ASSERT_EQ(page.height, 60);
  int worst = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      // The swapped indices are the mirroring about the main diagonal: page pixel (x, y) shows
      // photo pixel (y, x).
      worst = std::max(worst, MaxChannelDifference(page.At(x, y), photo.At(y, x)));
    }
  }
  EXPECT_LE(worst, 2);
}

TEST(RectifyFromVerticesTest, DegenerateInputGivesAnEmptyPage) {
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const Vertices frame = FullFrame(64, 48);
  // In the overflow case the vertex itself is finite, but a 64-pixel photo over a reference width
  // of 32 doubles 3e38 to 6e38, beyond the largest float of about 3.4e38. The outlines are written
  // for a 64 x 48 photo.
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
  // Index 7 picks the collinear case by its position in the table, so inserting or moving rows
  // above it means changing this index.
  ASSERT_TRUE(VerticesToCorners(Outline(cases[7].vertices, 64, 48), 64, 48, &collinear));
  int32_t width, height;
  ComputeRectifiedSize(collinear, EstimateAspectRatio(collinear, 64, 48, kAssumedFieldOfView),
                       &width, &height);
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  for (const auto& c : cases) {
    // Starts out non-empty, so a call that merely returned without replacing the page would fail
    // the checks.
    Image<RgbPixel> page(5, 5);
    RectifyFromVertices(Outline(c.vertices, c.ref_width, c.ref_height),
                        c.empty_photo ? Image<RgbPixel>() : Smooth(64, 48), &page);
    EXPECT_EQ(page.width, 0) << c.what;
    EXPECT_EQ(page.height, 0) << c.what;
    EXPECT_EQ(page.data, nullptr) << c.what;
  }
}

TEST(RectifyFromVerticesTest, PageTooLargeThrowsBadAlloc) {
  const Image<RgbPixel> photo = Smooth(64, 48);
  // A square with sides of 1e8 pixels has 1e16 pixels of three bytes, far more than an allocation
  // can provide. The vertices are finite, so the outline is not refused for them.
  const Vertices huge{{{0, 0}, {1e8f, 0}, {1e8f, 1e8f}, {0, 1e8f}}};
  Image<RgbPixel> page;
  EXPECT_THROW(RectifyFromVertices(Outline(huge, 64, 48), photo, &page), std::bad_alloc);
  // After the throw the page must still be a consistent empty image, not a large size without
  // pixels behind it.
  EXPECT_TRUE(page.empty());
}

// Pages with one pair of sides parallel in the photo (tilted about one axis
// only), taken with cameras of 50 to 85 degrees: the page's proportions with
// the field of view the photo states, against the fixed assumption. Prints
// the table; the stated one must be within 1 % for at least 95 % of them.
TEST(FieldOfViewTest, TheStatedOneGivesTheProportionsWhereAPairIsParallel) {
  using util::kPi;
  constexpr int kWidth = 4000, kHeight = 3000;
  // The diagonal of a 36 x 24 mm frame, the square root of 36² + 24².
  constexpr double kFullFrameDiagonalMm = 43.266615305567875;
  struct Column {
    const char* name;
    std::vector<double> errors;
  };
  // The order must match that of the angles array below, since one index serves both.
  Column columns[3] = {{"stated (focal plane)", {}}, {"stated (35 mm, rounded)", {}},
                       {"fixed 58 degrees", {}}};
  for (int degrees = 50; degrees <= 85; degrees += 5) {
    const double fov = degrees * kPi / 180;
    // Mimics a photo that states its 35 mm equivalent focal length in whole millimetres. At 60
    // degrees the length is 37.47 mm, rounded to 37, and the next line turns that back into about
    // 60.6 degrees.
    const double f35 = std::round(kFullFrameDiagonalMm / 2 / std::tan(fov / 2));
    const double fov35 = 2 * std::atan(kFullFrameDiagonalMm / (2 * f35));
    for (double aspect : {297.0 / 210.0, 11.0 / 8.5, 1.0, 0.7}) {
      for (double tilt : {15.0, 25.0, 35.0, 45.0}) {
        // Tilts one axis at a time. With 8 angles, 4 aspects, 4 tilts, 2 axes and 2 turns, a
        // column collects 512 errors.
        for (int axis = 0; axis < 2; ++axis) {
          for (double turn : {0.0, 8.0}) {
            test_support::PageView view;
            view.aspect = aspect;
            view.tilt_x_deg = axis == 0 ? tilt : 0;
            view.tilt_y_deg = axis == 1 ? tilt : 0;
            view.rotation_deg = turn;
            view.fill = 0.6;
            view.field_of_view = fov;
            const Vertices v = ToVertices(test_support::ProjectPage(kWidth, kHeight, view));
            Quad corners;
            ASSERT_TRUE(VerticesToCorners(Outline(v, kWidth, kHeight), kWidth, kHeight, &corners));
            const double truth = 1 / aspect;  // width over height
            const double angles[3] = {fov, fov35, kAssumedFieldOfView};
            for (int c = 0; c < 3; ++c) {
              // The corners are the same for the three angles, so differences between the columns
              // come from the assumed field of view alone.
              const double ratio = EstimateAspectRatio(corners, kWidth, kHeight, angles[c]);
              // The error is relative: a ratio of 0.72 for A4, whose truth is 0.7071, counts as
              // about 0.018 and misses the 1 % limit.
              columns[c].errors.push_back(std::fabs(ratio / truth - 1));
            }
          }
        }
      }
    }
  }
  std::printf("%-26s %9s %12s %9s   (%zu pages)\n", "field of view", "median", "within 1 %",
              "worst", columns[0].errors.size());
  double within[3];
  for (int c = 0; c < 3; ++c) {
    // Sorting puts the worst error last and the median in the middle; for an even count, the upper
    // of the two middle values is printed.
    std::vector<double> e = columns[c].errors;
    std::sort(e.begin(), e.end());
    const double share =
        static_cast<double>(std::count_if(e.begin(), e.end(), [](double x) { return x <= 0.01; })) /
        e.size();
    within[c] = share;
    std::printf("%-26s %8.3f%% %11.1f%% %8.2f%%\n", columns[c].name, 100 * e[e.size() / 2],
                100 * share, 100 * e.back());
  }
  // With 512 pages, 95 % means that at least 487 must be within the limit.
  EXPECT_GE(within[0], 0.95);
  EXPECT_GE(within[1], 0.95);
  // Guards the purpose of passing a field of view: the fixed assumption has to do worse than the
  // stated angle.
  EXPECT_LT(within[2], within[0]);
}

// The warp reads nothing outside RectificationSourceRegion: pixels there may
// be anything, and the page is the same to the bit.
TEST(RectificationSourceRegionTest, TheWarpReadsOnlyTheRegion) {
  const test_support::Photo photo = test_support::MakeDefaultPhoto(400, 300, 2);
  const Vertices cases[] = {
      ToVertices(photo.corners),
      {{{-40, -30}, {250, 10}, {380, 320}, {20, 260}}},    // partly outside the photo
      {{{100, 100}, {104, 100}, {104, 103}, {100, 103}}},  // a few pixels
      {{{0, 0}, {400, 0}, {400, 300}, {0, 300}}},          // the whole frame
      {{{150, 40}, {390, 150}, {160, 290}, {10, 160}}},    // a diamond
  };
  for (const Vertices& v : cases) {
    // For the quad of a few pixels the region is columns 98 to 106 and rows 98 to 105, so nearly
    // the whole photo is replaced by noise.
    const PixelRect r = RectificationSourceRegion(Outline(v, 400, 300), 400, 300);
    Image<RgbPixel> noisy(400, 300);
    // A fixed seed makes the noise, and thus a failure, repeatable.
    uint32_t state = 17;
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 400; ++x) {
        // Advances for inside pixels too, so the noise at a given position does not depend on the
        // region.
        state = state * 1664525u + 1013904223u;
        const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
        // Takes the top byte because the low bits of a generator modulo 2^32 repeat after short
        // periods.
        const auto n = static_cast<uint8_t>(state >> 24);
        noisy.At(x, y) = inside ? photo.image.At(x, y) : RgbPixel{n, n, n};
      }
    }
    Image<RgbPixel> expected, page;
    // Both photos are 400 x 300 and share the outline, so the geometry is identical and a
    // difference between the pages can only come from the pixels read.
    RectifyFromVertices(Outline(v, 400, 300), photo.image, &expected);
    RectifyFromVertices(Outline(v, 400, 300), noisy, &page);
    ASSERT_EQ(page.width, expected.width);
    ASSERT_EQ(page.height, expected.height);
    EXPECT_EQ(std::memcmp(page.data, expected.data, 3 * static_cast<size_t>(page.size())), 0)
        << "region " << r.x0 << "," << r.y0 << " - " << r.x1 << "," << r.y1;
    // Clipping must keep the area within the photo's 120000 pixels, even for the quad that reaches
    // outside it.
    EXPECT_LT(int64_t{r.x1 - r.x0} * (r.y1 - r.y0), 400 * 300 + 1);
  }
  // A bow tie may map anywhere: the whole photo. Refused vertices: nothing.
  const Vertices bow_tie = {{{0, 0}, {300, 250}, {300, 0}, {0, 250}}};
  const PixelRect all = RectificationSourceRegion(Outline(bow_tie, 400, 300), 400, 300);
  EXPECT_EQ(all.x1 - all.x0, 400);
  EXPECT_EQ(all.y1 - all.y0, 300);
  // The zero reference width makes the outline unusable, although its vertices are good.
  const PixelRect none =
      RectificationSourceRegion(Outline(ToVertices(photo.corners), 0, 300), 400, 300);
  EXPECT_EQ(none.x1 - none.x0, 0);
}

}  // namespace
}  // namespace rectifier
