#include "detect/confidence.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "detect/line.h"
#include "gtest/gtest.h"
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

// A detection whose sides run through the given corners.
DocumentDetection DetectionThrough(const Corners& c, float score = 1, bool found = true) {
  DocumentDetection d;
  for (int k = 0; k < 4; ++k) {
    const auto& a = c[k];
    const auto& b = c[(k + 1) % 4];
    d.sides[k] = {MakeLine(b.x - a.x, b.y - a.y, a.x, a.y)};
  }
  d.score = score;
  d.found = found;
  return d;
}

float DefaultConfidence(const Frame& f) {
  DocumentDetection d;
  DetectDocument(f.luma, &d);
  return DetectionConfidence(f.luma, nullptr, d, DetectorKind::kDefault);
}

// (Both detectors with the confidence on the scenes of the hard cases and
// without a page: tools/detection_test.cc, above the accurate detector.)
TEST(ConfidenceTest, PlainPageIsConfident) {
  for (uint32_t seed = 0; seed < 3; ++seed) {
    EXPECT_GE(DefaultConfidence(FrameOf(test_support::MakeHardCasePhoto(HardCase::kOrdinary, seed))), 0.9f)
        << "seed " << seed;
  }
}

// The page's true outline against the same with one side moved onto the
// page (as a crease or a text block's edge is taken for it): the edges the
// true sides make carry on past the wrong side's ends, and with the same
// score from the detector the confidence is lower.
TEST(ConfidenceTest, SideInsideThePageIsDoubted) {
  const Photo photo = test_support::MakeHardCasePhoto(HardCase::kOrdinary, 1);
  const Frame f = FrameOf(photo);
  Corners inner = photo.corners;
  for (int k : {0, 3}) {  // the left side, a third of the way in
    const int across = k == 0 ? 1 : 2;
    inner[k].x += (photo.corners[across].x - photo.corners[k].x) / 3;
    inner[k].y += (photo.corners[across].y - photo.corners[k].y) / 3;
  }
  const ImageView<uint8_t> vu = f.vu;
  const DetectionEvidence right = GatherDetectionEvidence(f.luma, &vu, DetectionThrough(photo.corners, 2.8f));
  const DetectionEvidence wrong = GatherDetectionEvidence(f.luma, &vu, DetectionThrough(inner, 2.8f));
  EXPECT_EQ(right.border_sides, 0);
  EXPECT_GT(right.min_coverage, 0.9f);
  EXPECT_LT(right.max_extension, 0.5f);
  EXPECT_GT(wrong.max_extension, 0.8f);
  // At scores each detector gives outlines it is unsure of.
  struct Kind {
    DetectorKind kind;
    float score;
  };
  for (const Kind k : {Kind{DetectorKind::kDefault, 0.6f}, Kind{DetectorKind::kAccurate, 2.2f}}) {
    DetectionEvidence r = right, w = wrong;
    r.score = w.score = k.score;
    EXPECT_LT(DetectionConfidence(w, k.kind), DetectionConfidence(r, k.kind)) << k.score;
  }
}

// A page cut off by the frame: its side along the border is not measured.
TEST(ConfidenceTest, SideAlongTheBorderIsLeftOut) {
  test_support::PhotoOptions o;
  o.corners = {{{300, 60}, {640, 70}, {640, 410}, {290, 400}}};
  o.desk = {80, 80, 90};
  o.textured_desk = false;
  const Frame f = FrameOf(test_support::MakePhoto(o));
  const DetectionEvidence e = GatherDetectionEvidence(f.luma, nullptr, DetectionThrough(o.corners));
  EXPECT_TRUE(e.quad);
  EXPECT_EQ(e.border_sides, 1);
  EXPECT_GT(e.min_coverage, 0.9f);
  EXPECT_GT(e.contrast, 50);
  EXPECT_NEAR(e.area, (340.0 * 345) / (640 * 480), 0.02);
}

// A colour picture's luma and chroma are those of the camera frame it would
// be.
TEST(ConfidenceTest, ColourPictureGivesTheFramesConfidence) {
  const Photo photo = test_support::MakeHardCasePhoto(HardCase::kColourOnly, 2, 321, 241);
  const Frame f = FrameOf(photo);
  const ImageView<uint8_t> vu = f.vu;
  const DocumentDetection d = DetectionThrough(photo.corners, 2.6f);
  EXPECT_EQ(DetectionConfidence(photo.image, d, DetectorKind::kAccurate),
            DetectionConfidence(f.luma, &vu, d, DetectorKind::kAccurate));
  EXPECT_GE(DetectionConfidence(photo.image, d, DetectorKind::kAccurate), 0.5f);
  EXPECT_EQ(DetectionConfidence(Image<RgbPixel>(), d, DetectorKind::kAccurate), 0.0f);
}

// No quad, no picture, corners far away: a confidence of 0 or a number in
// [0, 1], never a crash or a read outside the planes.
TEST(ConfidenceTest, DegenerateInputs) {
  const Frame f = FrameOf(test_support::MakeDefaultPhoto(64, 48));
  DocumentDetection none;
  EXPECT_EQ(DetectionConfidence(f.luma, nullptr, none, DetectorKind::kDefault), 0.0f);
  DocumentDetection parallel;
  for (auto& list : parallel.sides) list = {MakeLine(1, 0, 0, 10)};
  EXPECT_EQ(DetectionConfidence(f.luma, nullptr, parallel, DetectorKind::kAccurate), 0.0f);
  const Corners far = {{{-1e9f, -1e9f}, {1e9f, -1e9f}, {1e9f, 1e9f}, {-1e9f, 1e9f}}};
  EXPECT_EQ(DetectionConfidence(f.luma, nullptr, DetectionThrough(far), DetectorKind::kDefault), 0.0f);
  const Corners outside = {{{100, 100}, {200, 100}, {200, 200}, {100, 200}}};
  const float c = DetectionConfidence(f.luma, nullptr, DetectionThrough(outside), DetectorKind::kDefault);
  EXPECT_GE(c, 0.0f);
  EXPECT_LE(c, 1.0f);
  // The borders of a uniform picture, or lines just inside them: no side of
  // a page seen, however the detector scored them.
  Image<uint8_t> uniform(800, 600);
  std::fill(uniform.data, uniform.data + 800 * 600, 128);
  DocumentDetection borders;
  for (int k = 0; k < 4; ++k) borders.sides[k] = {BorderLine(k, 800, 600)};
  borders.score = 1;
  EXPECT_EQ(DetectionConfidence(uniform, nullptr, borders, DetectorKind::kDefault), 0.0f);
  const Corners inside = {{{2.7f, 2.5f}, {795.3f, 2.5f}, {795.3f, 595.5f}, {2.7f, 595.5f}}};
  EXPECT_EQ(DetectionConfidence(uniform, nullptr, DetectionThrough(inside, 1.02f), DetectorKind::kDefault), 0.0f);
  Image<uint8_t> tiny(1, 1);
  tiny.data[0] = 9;
  const Corners unit = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  EXPECT_EQ(DetectionConfidence(tiny, nullptr, DetectionThrough(unit), DetectorKind::kDefault), 0.0f);
  // A chroma plane too small for the frame is ignored.
  const ImageView<uint8_t> short_vu(f.vu.data, f.vu.width, f.vu.height - 1, f.vu.width);
  const Corners page = {{{10, 8}, {50, 8}, {50, 40}, {10, 40}}};
  const DetectionEvidence a = GatherDetectionEvidence(f.luma, &short_vu, DetectionThrough(page));
  const DetectionEvidence b = GatherDetectionEvidence(f.luma, nullptr, DetectionThrough(page));
  EXPECT_EQ(a.min_coverage, b.min_coverage);
  EXPECT_EQ(a.contrast, b.contrast);
  EXPECT_EQ(a.max_extension, b.max_extension);
}

// The evidence's bits on pictures made without sine or cosine, outlines
// given: the same on every platform and compiler. (The confidence is a sum
// of products in a fixed order and a table, from these.)
TEST(ConfidenceTest, SameBitsOnEveryPlatform) {
  struct Case {
    const char* name;
    Corners corners;
    RgbPixel desk;
    uint64_t digest;
  };
  const Case cases[] = {
      {"turned", {{{260, 40}, {560, 190}, {420, 450}, {110, 300}}}, {70, 60, 50}, 13076943413765345554ull},
      {"faint", {{{150, 70}, {470, 60}, {500, 420}, {120, 410}}}, {200, 198, 192}, 11721549607267374206ull},
      {"colour", {{{180, 50}, {450, 80}, {430, 440}, {160, 420}}}, {168, 245, 246}, 6473505164237844004ull},
  };
  for (const Case& c : cases) {
    test_support::PhotoOptions o;
    o.corners = c.corners;
    o.desk = c.desk;
    o.textured_desk = false;
    o.lighting = 0.2f;
    const Frame f = FrameOf(test_support::MakePhoto(o));
    const ImageView<uint8_t> vu = f.vu;
    // Slightly off the true corners, so that the measures are not at a knee.
    Corners off = c.corners;
    off[1].x += 1.7f;
    off[2].y -= 2.3f;
    const DetectionEvidence e = GatherDetectionEvidence(f.luma, &vu, DetectionThrough(off, 2.5f));
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&](const void* p, size_t n) {
      for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<const uint8_t*>(p)[i];
        h *= 1099511628211ull;
      }
    };
    const float values[] = {e.score, e.area, e.min_coverage, e.mean_coverage, e.min_step, e.contrast,
                            e.rim, e.spread, e.max_offset, e.mean_offset, e.max_extension, e.mean_extension};
    mix(values, sizeof values);
    mix(&e.border_sides, sizeof e.border_sides);
    EXPECT_EQ(h, c.digest) << c.name;
  }
}

}  // namespace
}  // namespace rectifier
