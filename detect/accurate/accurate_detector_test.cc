#include "detect/accurate/accurate_detector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "detect/accurate/constants.h"
#include "gtest/gtest.h"
#include "image/image.h"
#include "testing/hard_cases.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using test_support::Corners;
using test_support::HardCase;
using test_support::Photo;

struct Frame {
  Image<uint8_t> luma;
  Image<uint8_t> vu;
};

Frame FrameOf(const Photo& photo) {
  return {test_support::ToGray(photo.image), test_support::ToNv21Chroma(photo.image)};
}

DocumentDetection Detect(const Frame& f, bool chroma = true) {
  const ImageView<uint8_t> vu = f.vu;
  DocumentDetection d;
  DetectDocumentAccurate(f.luma, chroma ? &vu : nullptr, &d);
  return d;
}

// Largest distance, in pixels, between a true corner inside the picture and
// the corner found for it; corners outside the picture are not compared.
double CornerError(const DocumentDetection& d, const Corners& truth, int w, int h) {
  std::array<Point2f, 4> q;
  if (!QuadCorners(d.sides, &q)) return 1e9;
  // Which corner is the page's top-left is a matter of naming for a page
  // turned near 45 degrees: the best of the four namings.
  double best = 1e9;
  for (int shift = 0; shift < 4; ++shift) {
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
      const auto& t = truth[(i + shift) % 4];
      if (t.x < 0 || t.y < 0 || t.x > w || t.y > h) continue;
      worst = std::max(worst, std::hypot(double{q[i].x} - t.x, double{q[i].y} - t.y));
    }
    best = std::min(best, worst);
  }
  return best;
}

bool IsBorder(const Line& l, int side, int w, int h) {
  const Line b[4] = {{1, 0, 0, 0},
                     {0, 1, static_cast<float>(w), 0},
                     {-1, 0, static_cast<float>(w), static_cast<float>(h)},
                     {0, -1, 0, static_cast<float>(h)}};
  return std::memcmp(&l, &b[side], sizeof(Line)) == 0;
}

struct HardCaseBound {
  HardCase hard;
  double max_corner_error;  // pixels of a 640 x 480 frame
};

class AccurateHardCaseTest : public testing::TestWithParam<HardCaseBound> {};

// Every hard case is found, its corners to a few pixels: the default
// detection misses most of low contrast, colour only, perspective and cut
// off pictures, and pictures with a tray.
TEST_P(AccurateHardCaseTest, FindsThePage) {
  const HardCaseBound c = GetParam();
  for (uint32_t seed = 0; seed < 3; ++seed) {
    const Photo photo = test_support::MakeHardCasePhoto(c.hard, seed);
    const DocumentDetection d = Detect(FrameOf(photo));
    EXPECT_TRUE(d.found) << "seed " << seed;
    EXPECT_LE(CornerError(d, photo.corners, 640, 480), c.max_corner_error) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccurateHardCaseTest,
    testing::Values(HardCaseBound{HardCase::kOrdinary, 3}, HardCaseBound{HardCase::kLowContrast, 3},
                    HardCaseBound{HardCase::kColourOnly, 3}, HardCaseBound{HardCase::kRotated, 3},
                    HardCaseBound{HardCase::kPerspective, 3}, HardCaseBound{HardCase::kCutOff, 3},
                    HardCaseBound{HardCase::kClutter, 3}, HardCaseBound{HardCase::kTray, 3},
                    // The page's edge over the sheets under it is faint, and the
                    // ranking can take a sheet's edge a few pixels beside it.
                    HardCaseBound{HardCase::kStack, 15}, HardCaseBound{HardCase::kFolded, 3},
                    HardCaseBound{HardCase::kLined, 3}),
    [](const testing::TestParamInfo<HardCaseBound>& info) {
      return std::string(test_support::HardCaseName(info.param.hard));
    });

// Pictures where the outline of the sheets under the page, or one sheet's
// edge under it, once outranked the top sheet's own sides: the inner edge
// there has blank paper beyond it, unlike the edge of a page's print.
TEST(AccurateDetectorTest, TopSheetRatherThanTheStacksOutline) {
  const struct {
    HardCase hard;
    uint32_t seed;
  } cases[] = {{HardCase::kTopSheet, 3009}, {HardCase::kTopSheet, 3060}, {HardCase::kStack, 3060}};
  for (const auto& c : cases) {
    const Photo photo = test_support::MakeHardCasePhoto(c.hard, c.seed);
    const DocumentDetection d = Detect(FrameOf(photo));
    const std::string name =
        std::string(test_support::HardCaseName(c.hard)) + " " + std::to_string(c.seed);
    EXPECT_TRUE(d.found) << name;
    EXPECT_LE(CornerError(d, photo.corners, 640, 480), 4) << name;
  }
}

// The recording form weighs the same quads and gives the same bits; each
// quad it lists carries every term, and each pass's list is in rank order.
TEST(AccurateDetectorTest, RecordingChangesNothing) {
  const Photo photo = test_support::MakeHardCasePhoto(HardCase::kClutter, 3001);
  const Frame f = FrameOf(photo);
  const DocumentDetection plain = Detect(f);
  const ImageView<uint8_t> vu = f.vu;
  DocumentDetection recorded;
  std::vector<AccurateCandidate> record;
  DetectDocumentAccurate(f.luma, &vu, &recorded, &record);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(plain.sides[k].size(), recorded.sides[k].size());
    EXPECT_EQ(std::memcmp(plain.sides[k].data(), recorded.sides[k].data(),
                          sizeof(Line) * plain.sides[k].size()),
              0);
  }
  EXPECT_EQ(plain.score, recorded.score);
  ASSERT_FALSE(record.empty());
  for (size_t i = 0; i < record.size(); ++i) {
    EXPECT_EQ(record[i].terms.size(), static_cast<size_t>(accurate::kRankTerms));
    for (double t : record[i].terms) EXPECT_TRUE(std::isfinite(t));
    if (i > 0 && record[i].pass == record[i - 1].pass) {
      EXPECT_LE(record[i].rank, record[i - 1].rank);
    }
  }
  // The chosen quad is the best ranked of all, in the frame's pixels.
  const auto best = std::max_element(record.begin(), record.end(), [](const AccurateCandidate& a,
                                                                      const AccurateCandidate& b) {
    return a.rank < b.rank;
  });
  std::array<Point2f, 4> q;
  ASSERT_TRUE(QuadCorners(recorded.sides, &q));
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(q[k].x, best->corner[k][0], 0.05) << k;
    EXPECT_NEAR(q[k].y, best->corner[k][1], 0.05) << k;
  }
}

TEST(AccurateDetectorTest, PageTurnedFortyDegrees) {
  test_support::PageView view;
  view.rotation_deg = 40;
  view.tilt_x_deg = 12;
  view.fill = 0.62;
  test_support::PhotoOptions o;
  o.corners = test_support::ProjectPage(640, 480, view);
  o.seed = 4;
  const Photo photo = test_support::MakePhoto(o);
  const DocumentDetection d = Detect(FrameOf(photo));
  EXPECT_TRUE(d.found);
  EXPECT_LE(CornerError(d, photo.corners, 640, 480), 3);
}

// A page as bright as the desk, in another colour: found with the chroma
// plane, and (documented) not from luma alone.
TEST(AccurateDetectorTest, ColourOnlyPageNeedsChroma) {
  const Photo photo = test_support::MakeHardCasePhoto(HardCase::kColourOnly, 1);
  const Frame f = FrameOf(photo);
  const DocumentDetection with = Detect(f);
  EXPECT_TRUE(with.found);
  EXPECT_LE(CornerError(with, photo.corners, 640, 480), 3);
  const DocumentDetection without = Detect(f, false);
  EXPECT_FALSE(without.found && CornerError(without, photo.corners, 640, 480) <= 3);
  // The colour picture's entry takes chroma from it.
  DocumentDetection rgb;
  DetectDocumentAccurate(photo.image, &rgb);
  EXPECT_TRUE(rgb.found);
  EXPECT_LE(CornerError(rgb, photo.corners, 640, 480), 3);
}

TEST(AccurateDetectorTest, CutOffPageHasOneBorderSide) {
  for (uint32_t seed = 0; seed < 4; ++seed) {
    const Photo photo = test_support::MakeHardCasePhoto(HardCase::kCutOff, seed);
    int outside = 0, outside_side = -1;
    for (int k = 0; k < 4; ++k) {
      const auto& p = photo.corners[k];
      const auto& q = photo.corners[(k + 1) % 4];
      if ((p.x < 0 && q.x < 0) || (p.y < 0 && q.y < 0) || (p.x > 640 && q.x > 640) ||
          (p.y > 480 && q.y > 480)) {
        ++outside;
        outside_side = k;
      }
    }
    if (outside != 1) continue;  // the page leaves the frame across a corner
    const DocumentDetection d = Detect(FrameOf(photo));
    ASSERT_TRUE(d.found) << "seed " << seed;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(IsBorder(d.sides[k][0], k, 640, 480), k == outside_side) << "seed " << seed << " side " << k;
    }
  }
}

// A page that covers a corner of the frame has two border sides, that
// corner's, and its two other sides where the page's edges are.
TEST(AccurateDetectorTest, PageAcrossAFrameCornerHasTwoBorderSides) {
  struct Case {
    const char* name;
    Corners corners;
    bool border[4];  // top, right, bottom, left
  };
  const Case cases[] = {
      {"top left", {{{-150, -100}, {430, -60}, {470, 380}, {-100, 360}}}, {true, false, false, true}},
      {"bottom right", {{{180, 120}, {760, 90}, {790, 560}, {150, 530}}}, {false, true, true, false}},
  };
  for (const Case& c : cases) {
    test_support::PhotoOptions o;
    o.corners = c.corners;
    o.seed = 3;
    const Photo photo = test_support::MakePhoto(o);
    const DocumentDetection d = Detect(FrameOf(photo));
    ASSERT_TRUE(d.found) << c.name;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(IsBorder(d.sides[k][0], k, 640, 480), c.border[k]) << c.name << " side " << k;
    }
    EXPECT_LE(CornerError(d, photo.corners, 640, 480), 3) << c.name;
  }
}

// Pictures without a page: nothing is found, and each list still holds a line.
TEST(AccurateDetectorTest, NoPageInUniformOrNoise) {
  struct Case {
    const char* name;
    int amplitude;
  };
  for (const Case c : {Case{"uniform", 0}, Case{"faint noise", 3}, Case{"strong noise", 40}}) {
    Frame f{Image<uint8_t>(640, 480), Image<uint8_t>(640, 240)};
    uint32_t state = 99;
    for (int i = 0; i < 640 * 480; ++i) {
      state = state * 1664525u + 1013904223u;
      f.luma.data[i] = static_cast<uint8_t>(128 + static_cast<int>(state >> 24) % (2 * c.amplitude + 1) -
                                            c.amplitude);
    }
    for (int i = 0; i < 640 * 240; ++i) {
      state = state * 1664525u + 1013904223u;
      f.vu.data[i] = static_cast<uint8_t>(128 + static_cast<int>(state >> 24) % (c.amplitude / 4 + 1));
    }
    const DocumentDetection d = Detect(f);
    EXPECT_FALSE(d.found) << c.name;
    for (const auto& list : d.sides) EXPECT_FALSE(list.empty()) << c.name;
  }
}

// Any size: never a crash, a line in each list, nothing found in a picture
// too small or too elongated to hold a page.
TEST(AccurateDetectorTest, HostileSizes) {
  struct Size {
    int w, h;
  };
  for (const Size s : {Size{0, 0}, Size{1, 1}, Size{1, 500}, Size{500, 1}, Size{3, 3}, Size{12, 9},
                       Size{5000, 2}, Size{2, 5000}, Size{4000, 30}}) {
    Image<uint8_t> luma(s.w, s.h);
    for (int64_t i = 0; i < int64_t{s.w} * s.h; ++i) luma.data[i] = static_cast<uint8_t>(i * 37);
    Image<uint8_t> vu(2 * ((s.w + 1) / 2), (s.h + 1) / 2);
    for (int64_t i = 0; i < int64_t{vu.width} * vu.height; ++i) vu.data[i] = static_cast<uint8_t>(i * 11);
    const ImageView<uint8_t> view = vu;
    DocumentDetection d;
    DetectDocumentAccurate(luma, &view, &d);
    for (const auto& list : d.sides) EXPECT_FALSE(list.empty()) << s.w << "x" << s.h;
    if (s.w < 20 || s.h < 20) {
      EXPECT_FALSE(d.found) << s.w << "x" << s.h;
    }
    Image<RgbPixel> rgb(s.w, s.h);
    for (int64_t i = 0; i < int64_t{s.w} * s.h; ++i) rgb.data[i] = {luma.data[i], 0, 255};
    DetectDocumentAccurate(rgb, &d);
    for (const auto& list : d.sides) EXPECT_FALSE(list.empty()) << s.w << "x" << s.h;
  }
}

// Views that claim a size but hold no pixels: nothing read, nothing found.
TEST(AccurateDetectorTest, ViewsWithoutPixels) {
  DocumentDetection d;
  DetectDocumentAccurate(ImageView<uint8_t>(nullptr, 640, 480, 640), nullptr, &d);
  EXPECT_FALSE(d.found);
  for (const auto& list : d.sides) EXPECT_EQ(list.size(), 1u);
  d = DocumentDetection();
  DetectDocumentAccurate(ImageView<RgbPixel>(nullptr, 640, 480, 640), &d);
  EXPECT_FALSE(d.found);
  for (const auto& list : d.sides) EXPECT_EQ(list.size(), 1u);
  std::array<Point2f, 4> corners;
  ASSERT_TRUE(QuadCorners(d.sides, &corners));
  EXPECT_FLOAT_EQ(corners[2].x, 640);
  EXPECT_FLOAT_EQ(corners[2].y, 480);
}

// A chroma plane smaller than the frame needs is ignored, not read past.
TEST(AccurateDetectorTest, ShortChromaPlaneIsIgnored) {
  const Photo photo = test_support::MakeHardCasePhoto(HardCase::kOrdinary, 2);
  const Frame f = FrameOf(photo);
  const ImageView<uint8_t> short_vu(f.vu.data, f.vu.width, f.vu.height - 1, f.vu.width);
  DocumentDetection a, b;
  DetectDocumentAccurate(f.luma, &short_vu, &a);
  DetectDocumentAccurate(f.luma, nullptr, &b);
  ASSERT_EQ(a.sides[0].size(), b.sides[0].size());
  EXPECT_EQ(std::memcmp(&a.sides[0][0], &b.sides[0][0], sizeof(Line)), 0);
  EXPECT_EQ(a.score, b.score);
}

// Planes with padded rows give the same bits as packed ones.
TEST(AccurateDetectorTest, PaddedRowsGiveTheSameResult) {
  const Photo photo = test_support::MakeHardCasePhoto(HardCase::kRotated, 3, 641, 479);
  const Frame f = FrameOf(photo);
  const int luma_stride = f.luma.width + 13, vu_stride = f.vu.width + 6;
  std::vector<uint8_t> luma(static_cast<size_t>(luma_stride) * f.luma.height, 7);
  std::vector<uint8_t> vu(static_cast<size_t>(vu_stride) * f.vu.height, 250);
  for (int y = 0; y < f.luma.height; ++y) {
    std::memcpy(&luma[static_cast<size_t>(y) * luma_stride], f.luma.data + y * f.luma.width, f.luma.width);
  }
  for (int y = 0; y < f.vu.height; ++y) {
    std::memcpy(&vu[static_cast<size_t>(y) * vu_stride], f.vu.data + y * f.vu.width, f.vu.width);
  }
  const ImageView<uint8_t> padded_luma(luma.data(), f.luma.width, f.luma.height, luma_stride);
  const ImageView<uint8_t> padded_vu(vu.data(), f.vu.width, f.vu.height, vu_stride);
  DocumentDetection padded;
  DetectDocumentAccurate(padded_luma, &padded_vu, &padded);
  const DocumentDetection packed = Detect(f);
  EXPECT_TRUE(packed.found);
  EXPECT_EQ(padded.found, packed.found);
  EXPECT_EQ(padded.score, packed.score);
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(padded.sides[k].size(), packed.sides[k].size());
    EXPECT_EQ(std::memcmp(padded.sides[k].data(), packed.sides[k].data(), sizeof(Line) * packed.sides[k].size()), 0);
  }
}

// A page whose left side shows no step at all: the desk there is as light
// as the paper, in a wedge that opens away from the page, so that the top
// and bottom sides still end at the page's corners. The side is where they
// stop.
TEST(AccurateDetectorTest, SideWithoutAnyStepIsWhereItsNeighboursStop) {
  const int w = 640, h = 480;
  const Corners page = {{{200, 120}, {520, 120}, {520, 360}, {200, 360}}};
  Image<uint8_t> luma;
  luma.Allocate(w, h);
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool paper = x >= 200 && x < 520 && y >= 120 && y < 360;
      const bool wedge = x < 200 && std::abs(2 * y + 1 - 480) < 240 + 2 * (200 - x);
      // A few print lines inside, whose left ends are the picture's
      // strongest edge across the page.
      const bool print = x >= 260 && x < 470 && y >= 150 && y < 330 && (y / 6) % 3 == 0;
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) % 3) - 1;
      luma.At(x, y) = static_cast<uint8_t>((print ? 60 : paper || wedge ? 200 : 110) + n);
    }
  }
  Image<uint8_t> vu;
  vu.Allocate(w, h / 2);
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w; ++x) vu.At(x, y) = 128;
  }
  const ImageView<uint8_t> vu_view = vu;
  DocumentDetection d;
  DetectDocumentAccurate(luma, &vu_view, &d);
  EXPECT_LT(CornerError(d, page, w, h), 6);
}

// The result's bits on generated photos whose making needs no sine or
// cosine (corners given, plain desks), so that the pictures are the same
// everywhere: the detection's own arithmetic must then give the same bits on
// every platform and compiler.
TEST(AccurateDetectorTest, SameBitsOnEveryPlatform) {
  struct Case {
    const char* name;
    Corners corners;
    RgbPixel desk;
    uint64_t digest;
  };
  const Case cases[] = {
      {"turned", {{{260, 40}, {560, 190}, {420, 450}, {110, 300}}}, {70, 60, 50}, 7515927913233510236ull},
      {"faint", {{{150, 70}, {470, 60}, {500, 420}, {120, 410}}}, {200, 198, 192}, 6779645587024182182ull},
      {"colour", {{{180, 50}, {450, 80}, {430, 440}, {160, 420}}}, {168, 245, 246}, 13223689556495876127ull},
      {"cut off", {{{300, 60}, {700, 80}, {690, 420}, {290, 400}}}, {80, 80, 90}, 4020589394495093728ull},
  };
  for (const Case& c : cases) {
    test_support::PhotoOptions o;
    o.corners = c.corners;
    o.desk = c.desk;
    o.textured_desk = false;
    o.lighting = 0.2f;
    const Photo photo = test_support::MakePhoto(o);
    const DocumentDetection d = Detect(FrameOf(photo));
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&](const void* p, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<const uint8_t*>(p)[i];
        h *= 1099511628211ull;
      }
    };
    for (const auto& list : d.sides) mix(list.data(), list.size() * sizeof(Line));
    mix(&d.score, sizeof d.score);
    mix(&d.found, sizeof d.found);
    EXPECT_TRUE(d.found) << c.name;
    EXPECT_EQ(h, c.digest) << c.name;
  }
}

}  // namespace
}  // namespace rectifier
