/*
 * Runs the detector on generated photos whose true corners are known and on pixel patterns filled
 * in by hand. The photo tests turn the side lists into corners with QuadCorners and measure them
 * against the truth, or count how often the found flag is set. The pattern tests check what must
 * hold without a page: usable lists, the border fallback and a false flag. IsBorders tells the
 * fallback from an accepted quad, and several tests assert on it first so that a fallback cannot
 * pass for a detection.
 */
#include "detect/document_detector.h"

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "image/image.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using test_support::Corners;
using test_support::PageView;
using test_support::PhotoOptions;

// One pose of the parameterised test. The name becomes part of the test's name, so it has to be
// unique and made of letters and digits.
struct PoseCase {
  std::string name;
  int width, height;
  PageView view;
};

// Largest distance between a found corner and the true one, over the
// picture's diagonal.
double CornerError(const std::array<Point2f, 4>& found, const Corners& truth, int w, int h) {
  // The worst corner counts, not the mean, so one misplaced corner cannot hide behind three good
  // ones. Both arrays have to start at the same corner and run the same way round.
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    worst = std::max(worst, std::hypot(double{found[i].x} - truth[i].x, double{found[i].y} - truth[i].y));
  }
  return worst / std::hypot(w, h);
}

// The aspect is the page's height over its width: the default is a portrait page, and 210.0 /
// 297.0 lays it on its side.
PageView View(double rotation, double tilt_x, double tilt_y, double fill, double aspect = 297.0 / 210.0) {
  PageView v;
  v.rotation_deg = rotation;
  v.tilt_x_deg = tilt_x;
  v.tilt_y_deg = tilt_y;
  v.fill = fill;
  v.aspect = aspect;
  return v;
}

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the struct's bytes.
void PrintTo(const PoseCase& c, std::ostream* os) { *os << c.name; }

class DocumentFoundTest : public ::testing::TestWithParam<PoseCase> {};

TEST_P(DocumentFoundTest, CornersWithinTwoPercentOfDiagonal) {
  const PoseCase& c = GetParam();
  PhotoOptions o;
  o.width = c.width;
  o.height = c.height;
  o.corners = test_support::ProjectPage(c.width, c.height, c.view);
  // About the resolution at which the photo shows the page, so that its print
  // is drawn as glyphs and not as solid bars.
  o.page_height = std::max(300, static_cast<int>(c.view.fill * c.height * 1.3));
  // For the upright pose the height is 0.7 * 480 * 1.3, cut to 436, and the width 436 / 1.414
  // rounded to 308. The 160 x 120 picture would get 109 and is raised to 300.
  o.page_width = static_cast<int>(o.page_height / c.view.aspect + 0.5);
  o.lighting = 0.2f;
  const test_support::Photo photo = test_support::MakePhoto(o);
  const Image<uint8_t> gray = test_support::ToGray(photo.image);
  DocumentSides sides;
  DetectDocumentEdges(gray, &sides);
  std::array<Point2f, 4> corners;
  // An assertion and not an expectation, because QuadCorners leaves the array unwritten when it
  // fails.
  ASSERT_TRUE(QuadCorners(sides, &corners));
  const double error = CornerError(corners, photo.corners, c.width, c.height);
  // 2 % of the diagonal is 16 pixels at 640 x 480, but 4 pixels at 160 x 120.
  EXPECT_LT(error, 0.02) << "corners " << corners[0].x << "," << corners[0].y << " "
                         << corners[1].x << "," << corners[1].y << " " << corners[2].x << ","
                         << corners[2].y << " " << corners[3].x << "," << corners[3].y;
}

// View takes rotation, the two tilts and the fill, in that order. The poses vary one thing at a
// time before combining them, with fills from 0.33 to 0.92 and pictures from 160 x 120 to 1600 x
// 1200.
INSTANTIATE_TEST_SUITE_P(
    Poses, DocumentFoundTest,
    ::testing::Values(
        PoseCase{"Upright", 640, 480, View(0, 0, 0, 0.7)},
        PoseCase{"Rotated10", 640, 480, View(10, 0, 0, 0.7)},
        PoseCase{"Rotated30", 640, 480, View(30, 0, 0, 0.6)},
        PoseCase{"RotatedMinus25", 640, 480, View(-25, 0, 0, 0.6)},
        PoseCase{"TiltedForward35", 640, 480, View(0, 35, 0, 0.7)},
        PoseCase{"TiltedSideways35", 640, 480, View(0, 0, -35, 0.7)},
        PoseCase{"TiltedAndRotated", 640, 480, View(10, 20, 12, 0.7)},
        PoseCase{"Third", 640, 480, View(5, 10, 0, 0.33)},
        PoseCase{"NearlyAll", 640, 480, View(2, 5, 0, 0.92)},
        PoseCase{"LandscapePageNearlyAll", 640, 480, View(0, 0, 0, 0.9, 210.0 / 297.0)},
        PoseCase{"Portrait", 480, 640, View(-8, 15, 5, 0.6)},
        PoseCase{"Small", 160, 120, View(7, 10, 0, 0.7)},
        PoseCase{"Large", 1600, 1200, View(12, 20, -10, 0.65)}),
    [](const ::testing::TestParamInfo<PoseCase>& info) { return info.param.name; });

// Exact float comparison works because the border lines hold converted sizes and constants, with
// no arithmetic. The length test matters too: an accepted quad gives at least two lines per side,
// the best one and its repeat among the candidates.
bool IsBorders(const DocumentSides& sides, int w, int h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  const Line expected[4] = {{1, 0, 0, 0}, {0, 1, fw, 0}, {-1, 0, fw, fh}, {0, -1, 0, fh}};
  for (int i = 0; i < 4; ++i) {
    if (sides[i].size() != 1) return false;
    const Line& l = sides[i][0];
    const Line& e = expected[i];
    if (l.dx != e.dx || l.dy != e.dy || l.px != e.px || l.py != e.py) return false;
  }
  return true;
}

// Exact on purpose: the lines compared come from the same conversion of the same input, so no
// rounding can separate them.
bool SameLine(const Line& a, const Line& b) {
  return a.dx == b.dx && a.dy == b.dy && a.px == b.px && a.py == b.py;
}

TEST(DocumentDetectorTest, ListsLeadWithTheQuadThenOwnThenOppositeCandidates) {
  const test_support::Photo photo = test_support::MakeDefaultPhoto(640, 480, 4);
  DocumentSides sides;
  DetectDocumentEdges(test_support::ToGray(photo.image), &sides);
  // The fallback's lists of one line have no candidates behind the first, so the checks below
  // would say nothing about the order.
  ASSERT_FALSE(IsBorders(sides, 640, 480));
  // List i holds 1 + n_i + n_(i^2) lines, list i^2 holds 1 + n_(i^2) + n_i.
  EXPECT_EQ(sides[0].size(), sides[2].size());
  EXPECT_EQ(sides[1].size(), sides[3].size());
  for (int i = 0; i < 4; ++i) {
    bool repeated = false;
    for (size_t k = 1; k < sides[i].size(); ++k) repeated |= SameLine(sides[i][0], sides[i][k]);
    EXPECT_TRUE(repeated) << "side " << i;
  }
  // Opposite lists hold the same candidates, own side first: the tail of one
  // is the tail of the other rotated by the size of one side's list.
  for (int i = 0; i < 2; ++i) {
    // The own and opposite candidates together, without the leading best line. If side i has A B C
    // and the opposite side D E, the tails are A B C D E and D E A B C, and a shift of 2 matches
    // them.
    const size_t n = sides[i].size() - 1;
    bool rotation = false;
    for (size_t shift = 0; shift <= n && !rotation; ++shift) {
      bool all = true;
      for (size_t k = 0; k < n && all; ++k) {
        all = SameLine(sides[i][1 + k], sides[i + 2][1 + (k + shift) % n]);
      }
      rotation = all;
    }
    EXPECT_TRUE(rotation) << "sides " << i << " and " << i + 2;
  }
  std::array<Point2f, 4> corners;
  ASSERT_TRUE(QuadCorners(sides, &corners));
  EXPECT_LT(CornerError(corners, photo.corners, 640, 480), 0.02);
}

// A flat picture has no gradients, so the edge threshold falls to 0 and Binarize marks the whole
// map. The quad search then settles on lines near the rim, which is an accepted quad and not the
// fallback.
TEST(DocumentDetectorTest, UniformPictureFindsLinesJustInsideTheBorders) {
  Image<uint8_t> gray(640, 480);
  std::fill(gray.data, gray.data + gray.size(), 128);
  DocumentSides sides;
  DetectDocumentEdges(gray, &sides);
  ASSERT_FALSE(IsBorders(sides, 640, 480));
  EXPECT_NEAR(sides[0][0].py, 2, 2.5);  // the top side near y = 2
  std::array<Point2f, 4> corners;
  ASSERT_TRUE(QuadCorners(sides, &corners));
  // The tolerance of 6 pixels leaves room for lines that lie a little inside the rim, and for the
  // coarser analysis pixels, each 800 / 512 or about 1.6 picture pixels wide.
  const float expected[4][2] = {{0, 0}, {640, 0}, {640, 480}, {0, 480}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(corners[i].x, expected[i][0], 6) << i;
    EXPECT_NEAR(corners[i].y, expected[i][1], 6) << i;
  }
}

// Degenerate and extreme pictures: no sanitizer report, four usable lists,
// and corners that are finite and near the picture.
TEST(DocumentDetectorTest, ExtremePicturesGiveSaneQuadsOrTheBorders) {
  struct Case {
    const char* name;
    int w, h;
    // 0 uniform, 1 checkerboard of 32-pixel squares, 2 gradient, 3 fine
    // diagonal hatching, 4 a fine slanted weave (3 and 4 once kept the quad
    // search busy for seconds to minutes with long candidate lists)
    int pattern;
    // True demands the border lines; false leaves the outcome open and checks just that the quad
    // is sane.
    bool borders;
  };
  // The borders are reached in two ways. At 1 x 4000 the scale is 0.128 and the analysis image has
  // fewer than 4 columns, while 7 x 268 grows to about 13 x 512, is analysed, and has to be turned
  // away by its score.
  const Case cases[] = {
      {"empty", 0, 0, 0, true},         {"single pixel", 1, 1, 0, false},
      {"3 x 2", 3, 2, 2, false},        {"1 x 4000", 1, 4000, 2, true},
      {"1000 x 3", 1000, 3, 2, true},   {"uniform 500 x 1000", 500, 1000, 0, false},
      {"checkerboard", 640, 480, 1, false}, {"65500 x 2300", 65500, 2300, 2, false},
      {"7 x 268 hatching", 7, 268, 3, true},   {"2000 x 30 hatching", 2000, 30, 3, true},
      {"7 x 268 weave", 7, 268, 4, true},      {"1503 x 166 weave", 1503, 166, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image<uint8_t> gray(c.w, c.h);
    for (int y = 0; y < c.h; ++y) {
      uint8_t* row = gray.Row(y);
      for (int x = 0; x < c.w; ++x) {
        // The gradient wraps from 255 to 0 along diagonals 256 pixels apart, so large pictures get
        // sharp edges as well as a smooth slope.
        row[x] = c.pattern == 0   ? 90
                 : c.pattern == 1 ? (((x / 32) + (y / 32)) % 2 ? 230 : 20)
                 : c.pattern == 2 ? static_cast<uint8_t>((x + y) % 256)
                 : c.pattern == 3 ? ((x + y) % 3 == 0 ? 255 : 0)
                                  : ((x * 7 + y * 3) % 11 < 5 ? 255 : 0);
      }
    }
    DocumentSides sides;
    DetectDocumentEdges(gray, &sides);
    for (const auto& list : sides) ASSERT_FALSE(list.empty());
    if (c.borders) {
      EXPECT_TRUE(IsBorders(sides, c.w, c.h));
    }
    std::array<Point2f, 4> corners;
    ASSERT_TRUE(QuadCorners(sides, &corners));
    const double diagonal = std::hypot(c.w, c.h);
    // A corner may lie outside the picture by up to its diagonal. The extra 1 lets the strict
    // comparisons hold for the empty picture, whose diagonal is 0.
    for (const Point2f& p : corners) {
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      EXPECT_GT(p.x, -diagonal - 1);
      EXPECT_LT(p.x, c.w + diagonal + 1);
      EXPECT_GT(p.y, -diagonal - 1);
      EXPECT_LT(p.y, c.h + diagonal + 1);
    }
  }
}

// A camera plane whose rows are padded to a larger stride is read where it
// lies: the same sides, bit for bit, as the packed frame, and the padding
// (bright and dark stripes that would add edges) never read.
TEST(DocumentDetectorTest, PaddedRowsGiveTheSidesOfThePackedFrame) {
  struct Case {
    int w, h, stride;
    uint32_t seed;
  };
  // The padding is 64, 2 and 1 bytes a row, so both a wide gap and the smallest possible one are
  // tried.
  for (const Case c : {Case{640, 480, 704, 4}, {333, 517, 335, 5}, {480, 640, 481, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " stride " << c.stride);
    const Image<uint8_t> packed =
        test_support::ToGray(test_support::MakeDefaultPhoto(c.w, c.h, c.seed).image);
    std::vector<uint8_t> plane(static_cast<size_t>(c.stride) * c.h);
    // Stripes two bytes wide go over the whole plane first; copying the rows in afterwards leaves
    // them in the padding alone.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = (i / 2) % 2 ? 255 : 0;
    for (int y = 0; y < c.h; ++y) {
      std::copy(packed.Row(y), packed.Row(y) + c.w, plane.data() + static_cast<size_t>(y) * c.stride);
    }
    DocumentSides expected, found;
    DetectDocumentEdges(packed, &expected);
    DetectDocumentEdges(ImageView<uint8_t>(plane.data(), c.w, c.h, c.stride), &found);
    // Border lines depend on the size alone, so two fallbacks would match even if the padding had
    // been read.
    ASSERT_FALSE(IsBorders(expected, c.w, c.h));
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(found[i].size(), expected[i].size()) << "side " << i;
      for (size_t k = 0; k < found[i].size(); ++k) {
        // Comparing bytes is stricter than ==, which takes 0 and -0 as equal.
        EXPECT_EQ(std::memcmp(&found[i][k], &expected[i][k], sizeof(Line)), 0)
            << "side " << i << " line " << k;
      }
    }
  }
}

TEST(DocumentDetectorTest, ReplacesPreviousResult) {
  DocumentSides sides;
  // Stale lines that the call has to drop: if it appended instead, the top list would hold four
  // lines and IsBorders would fail on its length.
  sides[0].assign(3, Line{1, 0, 5, 5});
  DetectDocumentEdges(Image<uint8_t>(), &sides);
  EXPECT_TRUE(IsBorders(sides, 0, 0));
}

// Pictures without a page's edges: whatever the edge maps make of them, the
// detection must not call them a page.
TEST(DocumentFoundFlagTest, FalseWithoutAPagesEdges) {
  struct Case {
    const char* name;
    int w, h;
    int base;
    int noise;        // uniform in [-noise, noise]
    int ramp;         // gray levels added across the width
  };
  const Case cases[] = {
      {"uniform black", 640, 480, 0, 0, 0},       {"uniform gray", 640, 480, 128, 0, 0},
      {"uniform white", 640, 480, 255, 0, 0},     {"noise 2", 640, 480, 128, 2, 0},
      {"noise 8", 640, 480, 128, 8, 0},           {"noise 40", 640, 480, 128, 40, 0},
      {"lighting ramp", 640, 480, 60, 2, 120},    {"noise, portrait", 480, 640, 200, 3, 0},
      {"noise, large", 1920, 1080, 90, 4, 0},     {"too small (border lines)", 3, 3, 128, 0, 0},
  };
  for (const Case& c : cases) {
    Image<uint8_t> gray(c.w, c.h);
    // Restarted for each case, so a case's pixels do not depend on its place in the table.
    uint32_t state = 12345;
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the top 24 are used. For
        // noise 2 the remainder by 5 is 0 to 4, shifted to -2 to 2; the cast to int has to come
        // before the subtraction, which would wrap in unsigned arithmetic.
        const int n = c.noise == 0 ? 0 : static_cast<int>((state >> 8) % (2 * c.noise + 1)) - c.noise;
        const int v = c.base + n + c.ramp * x / c.w;
        gray.At(x, y) = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
    DocumentDetection detection;
    DetectDocument(gray, &detection);
    // The score may be high here, since dense edge maps can support a quad; what has to hold is
    // that fewer than two sides show a step.
    EXPECT_FALSE(detection.found) << c.name << " score " << detection.score;
    DocumentSides sides;
    DetectDocumentEdges(gray, &sides);
    for (int i = 0; i < 4; ++i) {
      // Both entry points have to give the same lists. The lengths are asserted first because the
      // loop indexes both lists by one of them.
      ASSERT_EQ(detection.sides[i].size(), sides[i].size()) << c.name;
      for (size_t k = 0; k < sides[i].size(); ++k) {
        EXPECT_TRUE(SameLine(detection.sides[i][k], sides[i][k])) << c.name;
      }
    }
  }
}

// The generator's photos over varied poses, desks and light: the share found,
// and the border fallback never counted as found.
TEST(DocumentFoundFlagTest, TrueOnGeneratedPhotos) {
  if (std::getenv("RECTIFIER_UNDER_EMULATOR") != nullptr) {
    GTEST_SKIP() << "minutes under an emulator; the flag's arithmetic is pinned by the golden test";
  }
  constexpr int kPhotos = 240;
  const RgbPixel desks[] = {{92, 64, 44}, {40, 40, 45}, {150, 150, 150},
                            {190, 180, 165}, {60, 90, 130}, {205, 200, 190}};
  uint32_t state = 7;
  const auto uniform = [&state](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    // 16777216 is 2^24, the number of values left after the shift, so the fraction is at least 0
    // and below 1.
    return lo + (hi - lo) * ((state >> 8) / 16777216.0);
  };
  int found = 0, borders = 0;
  std::vector<std::string> missed;
  for (int i = 0; i < kPhotos; ++i) {
    PageView v = View(uniform(-30, 30), uniform(-30, 30), uniform(-25, 25), uniform(0.4, 0.85));
    PhotoOptions o;
    o.width = i % 3 == 0 ? 480 : 640;
    o.height = i % 3 == 0 ? 640 : 480;
    o.corners = test_support::ProjectPage(o.width, o.height, v);
    o.page_height = 400;
    o.page_width = static_cast<int>(o.page_height / v.aspect + 0.5);
    // Six desks and an alternating texture keep step: desks 0, 2 and 4 are always textured, 1, 3
    // and 5 always plain. An odd number of desks would mix the pairs.
    o.desk = desks[i % 6];
    o.textured_desk = i % 2 == 0;
    o.lighting = static_cast<float>(uniform(0, 0.4));
    o.blur = static_cast<float>(uniform(0, 1.5));
    o.noise = static_cast<float>(uniform(1, 6));
    o.seed = static_cast<uint32_t>(i + 1);
    const Image<uint8_t> gray = test_support::ToGray(test_support::MakePhoto(o).image);
    DocumentDetection detection;
    DetectDocument(gray, &detection);
    const bool border = IsBorders(detection.sides, o.width, o.height);
    borders += border;
    if (border) {
      EXPECT_FALSE(detection.found) << "photo " << i;
    }
    if (detection.found) {
      ++found;
    } else if (!border) {
      // Neither found nor a fallback: a quad was accepted, but its sides did not show enough
      // steps. These are listed apart, as they point at the step test and not at the quad search.
      missed.push_back(std::to_string(i));
    }
  }
  std::printf("found on %d of %d generated photos; %d border fallbacks; missed otherwise:",
              found, kPhotos, borders);
  for (const std::string& m : missed) std::printf(" %s", m.c_str());
  std::printf("\n");
  // Multiplied before dividing to stay in whole numbers: 240 * 95 / 100 is 228, so up to 12 photos
  // may be missed, fallbacks included.
  EXPECT_GE(found, kPhotos * 95 / 100);
}


}  // namespace
}  // namespace rectifier
