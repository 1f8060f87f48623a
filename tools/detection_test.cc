// Both detectors and their confidence on the scenes that real photos showed
// going wrong, and on pictures without a page; then the same through the
// tool's reading of a JPEG.
#include "tools/detection.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "detect/accurate/accurate_detector.h"
#include "detect/confidence.h"
#include "detect/document_detector.h"
#include "gtest/gtest.h"
#include "image/jpeg_io.h"
#include "testing/hard_cases.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using test_support::HardCase;
using test_support::NoPageScene;
using test_support::Photo;

using Polygon = std::vector<Point2f>;

double Area(const Polygon& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Point2f& u = p[i];
    const Point2f& v = p[(i + 1) % p.size()];
    a += double{u.x} * v.y - double{v.x} * u.y;
  }
  return a / 2;
}

Polygon Oriented(Polygon p) {
  if (Area(p) < 0) p = Polygon(p.rbegin(), p.rend());
  return p;
}

// p clipped to the convex polygon c, both counter-clockwise in these axes.
Polygon Clip(const Polygon& p, const Polygon& c) {
  Polygon out = p;
  for (size_t i = 0; i < c.size() && !out.empty(); ++i) {
    const Point2f a = c[i], b = c[(i + 1) % c.size()];
    const auto side = [&](Point2f q) {
      return (double{b.x} - a.x) * (double{q.y} - a.y) - (double{b.y} - a.y) * (double{q.x} - a.x);
    };
    const Polygon in = out;
    out.clear();
    for (size_t j = 0; j < in.size(); ++j) {
      const Point2f s = in[j], e = in[(j + 1) % in.size()];
      const double ds = side(s), de = side(e);
      if (ds >= 0) out.push_back(s);
      if ((ds >= 0) != (de >= 0)) {
        const double t = ds / (ds - de);
        out.push_back({static_cast<float>(s.x + t * (e.x - s.x)), static_cast<float>(s.y + t * (e.y - s.y))});
      }
    }
  }
  return out;
}

// The Jaccard index of the detection's quad and the page, both clipped to
// the frame: 1 for a cut-off page found up to the frame's border.
double Jaccard(const DocumentDetection& d, const Photo& photo) {
  std::array<Point2f, 4> q;
  if (!QuadCorners(d.sides, &q)) return 0;
  const float w = static_cast<float>(photo.image.width), h = static_cast<float>(photo.image.height);
  const Polygon frame = Oriented({{0, 0}, {w, 0}, {w, h}, {0, h}});
  Polygon truth;
  for (const auto& c : photo.corners) truth.push_back({c.x, c.y});
  const Polygon a = Clip(Oriented(Polygon(q.begin(), q.end())), frame);
  const Polygon b = Clip(Oriented(truth), frame);
  if (a.size() < 3 || b.size() < 3) return 0;
  const Polygon both = Clip(a, b);
  const double inter = both.size() < 3 ? 0 : std::fabs(Area(both));
  const double uni = std::fabs(Area(a)) + std::fabs(Area(b)) - inter;
  return uni > 0 ? inter / uni : 0;
}

struct Answer {
  DocumentDetection detection;
  float confidence;
};

Answer Accurate(const Photo& photo) {
  const Image<uint8_t> luma = test_support::ToGray(photo.image);
  const Image<uint8_t> vu = test_support::ToNv21Chroma(photo.image);
  const ImageView<uint8_t> vu_view = vu;
  Answer a;
  DetectDocumentAccurate(luma, &vu_view, &a.detection);
  a.confidence = DetectionConfidence(luma, &vu_view, a.detection, DetectorKind::kAccurate);
  return a;
}

Answer Default(const Photo& photo) {
  const Image<uint8_t> luma = test_support::ToGray(photo.image);
  Answer a;
  DetectDocument(luma, &a.detection);
  a.confidence = DetectionConfidence(luma, nullptr, a.detection, DetectorKind::kDefault);
  return a;
}

int BorderSides(const DocumentDetection& d, int w, int h) {
  int n = 0;
  for (const auto& list : d.sides) {
    for (int k = 0; k < 4; ++k) {
      const Line b = BorderLine(k, w, h);
      const Line& l = list[0];
      n += l.dx == b.dx && l.dy == b.dy && l.px == b.px && l.py == b.py;
    }
  }
  return n;
}

constexpr uint32_t kSeeds = 4;

// The page's outline found in photo `seed` of case `c` unless the seed is a
// known failure of the accurate detector, which must then still fail: a
// seed that passes is taken off the list.
void ExpectPageFound(HardCase c, std::initializer_list<uint32_t> known_failures) {
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    const Photo photo = test_support::MakeHardCasePhoto(c, seed);
    const double j = Jaccard(Accurate(photo).detection, photo);
    if (std::find(known_failures.begin(), known_failures.end(), seed) != known_failures.end()) {
      EXPECT_LT(j, 0.95) << test_support::HardCaseName(c) << " seed " << seed
                         << " is found now: take it off the known failures";
    } else {
      EXPECT_GE(j, 0.95) << test_support::HardCaseName(c) << " seed " << seed;
    }
  }
}

// The right answers on the scenes that defeat the accurate detector on real
// photos. Each is the page's own outline (Jaccard 0.95 or more); whatever the
// detector answers, a wrong answer (Jaccard below 0.9) is not found.

// Folded in three: the creases have paper on both sides and are no sides.
TEST(RealFailureTest, TrifoldPageNotItsCrease) { ExpectPageFound(HardCase::kTrifold, {1}); }

// On a seat a little larger than the page: the brighter quad with print on
// it, not the seat.
TEST(RealFailureTest, PageNotTheSeatUnderIt) { ExpectPageFound(HardCase::kSeat, {}); }

// The top sheet of a stack: the outermost quad whose inside is one sheet.
TEST(RealFailureTest, TopSheetOfAStack) { ExpectPageFound(HardCase::kTopSheet, {}); }

// Across a corner of the frame: two of the sides are the frame's borders.
TEST(RealFailureTest, PageAcrossAFrameCornerHasTwoBorderSides) {
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    const Photo photo = test_support::MakeHardCasePhoto(HardCase::kFrameCorner, seed);
    const Answer a = Accurate(photo);
    EXPECT_GE(Jaccard(a.detection, photo), 0.95) << "seed " << seed;
    EXPECT_EQ(BorderSides(a.detection, 640, 480), 2) << "seed " << seed;
  }
}

// Whatever either detector answers on these scenes, a wrong outline is not
// reported found.
void ExpectWrongOutlineNotFound(std::initializer_list<HardCase> cases) {
  for (const HardCase c : cases) {
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
      const Photo photo = test_support::MakeHardCasePhoto(c, seed);
      for (const Answer& a : {Default(photo), Accurate(photo)}) {
        if (Jaccard(a.detection, photo) < 0.9) {
          EXPECT_LT(a.confidence, kConfidenceFound) << test_support::HardCaseName(c) << " seed " << seed;
        }
      }
    }
  }
}

TEST(RealFailureTest, WrongOutlineIsNotFound) {
  ExpectWrongOutlineNotFound({HardCase::kSeat, HardCase::kFrameCorner, HardCase::kTray});
}

// Known to fail: an outline built from the edges of the sheets under the top
// one, or from a crease and the sides of one panel, is as well supported as
// the page's own, and the confidence cannot yet tell them apart.
TEST(RealFailureTest, DISABLED_WrongOutlineOnAStackOrAFoldIsNotFound) {
  ExpectWrongOutlineNotFound({HardCase::kTopSheet, HardCase::kStack, HardCase::kTrifold});
}

// Pictures without a page: neither detector reports one found.
TEST(NoPageTest, NothingFound) {
  for (int s = 0; s < test_support::kNoPageSceneCount; ++s) {
    const auto scene = static_cast<NoPageScene>(s);
    for (uint32_t seed = 0; seed < kSeeds; ++seed) {
      const Photo photo = test_support::MakeNoPagePhoto(scene, seed);
      EXPECT_LT(Default(photo).confidence, kConfidenceFound) << test_support::NoPageSceneName(scene) << " " << seed;
      EXPECT_LT(Accurate(photo).confidence, kConfidenceFound) << test_support::NoPageSceneName(scene) << " " << seed;
    }
  }
}

TEST(NoPageTest, PlainPageIsFoundByBoth) {
  for (uint32_t seed = 0; seed < kSeeds; ++seed) {
    const Photo photo = test_support::MakeHardCasePhoto(HardCase::kOrdinary, seed);
    EXPECT_GE(Default(photo).confidence, 0.9f) << "seed " << seed;
    EXPECT_GE(Accurate(photo).confidence, 0.9f) << "seed " << seed;
  }
}

// Through the tool's reading of a JPEG: found follows the confidence, for
// both detectors, on a page and on a desk without one.
TEST(DetectInJpegTest, FoundFollowsTheConfidence) {
  struct Case {
    const char* name;
    Photo photo;
    bool page;
  };
  const Case cases[] = {
      {"page", test_support::MakeHardCasePhoto(HardCase::kOrdinary, 1, 1024, 768), true},
      {"desk", test_support::MakeNoPagePhoto(NoPageScene::kClutter, 1, 1024, 768), false},
  };
  for (const Case& c : cases) {
    const std::string path = testing::TempDir() + "detection_test_" + c.name + ".jpg";
    ASSERT_TRUE(WriteJpegFile(ImageView<RgbPixel>(c.photo.image), path.c_str(), 92).ok());
    for (const char* detector : {"default", "accurate"}) {
      PhotoDetection d;
      std::vector<std::string> warnings;
      ASSERT_TRUE(tools::DetectInJpeg(path, 0, detector, "exif", &d, &warnings).ok());
      EXPECT_EQ(d.found, d.confidence >= kConfidenceFound) << c.name << " " << detector;
      EXPECT_EQ(d.found, c.page) << c.name << " " << detector << " confidence " << d.confidence;
      nlohmann::ordered_json json;
      tools::AddDetectionJson(d, &json);
      EXPECT_EQ(json["confidence"].get<float>(), d.confidence);
      EXPECT_EQ(json["found"].get<bool>(), d.found);
    }
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace rectifier
