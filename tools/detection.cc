/*
 * Connects the command line to the page detector and shows what it found, as JSON or drawn on a
 * photo. Option texts become a detector and an orientation for the detection call, whose result
 * holds corners and side lines in the frame of the stored raster. The Displayed functions map
 * these into the upright frame, and the JSON is built from their results, so a picture must be
 * turned upright before the same corners are drawn on it. Drawing clips each side to the picture
 * and then stamps discs along it.
 */
#include "tools/detection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "absl/strings/str_cat.h"
#include "image/orientation.h"
#include "image/page_outline.h"
#include "tools/commands.h"

namespace rectifier {
namespace tools {
namespace {

constexpr RgbPixel kOutlineColour{0, 230, 60};
constexpr RgbPixel kCornerColour{255, 40, 200};

// Fills a disc, visiting only pixels inside the picture. Rounding the centre down loses none: with
// cx 10.6 and radius 2 the columns 8 to 12 are tried, and 13 would be 2.4 away. The centre must
// fit an int, which callers ensure.
void Stamp(Image<RgbPixel>* image, double cx, double cy, int radius, RgbPixel colour) {
  const int x0 = static_cast<int>(std::floor(cx)) - radius;
  const int y0 = static_cast<int>(std::floor(cy)) - radius;
  for (int y = std::max(y0, 0); y <= std::min(y0 + 2 * radius, image->height - 1); ++y) {
    for (int x = std::max(x0, 0); x <= std::min(x0 + 2 * radius, image->width - 1); ++x) {
      const double ddx = x - cx, ddy = y - cy;
      if (ddx * ddx + ddy * ddy <= static_cast<double>(radius) * radius) image->At(x, y) = colour;
    }
  }
}

// Draws the segment a-b, clipped to the picture grown by the pen's radius.
// With `dash` > 0, in dashes of that many pixels, as long as the gaps.
void DrawSegment(Image<RgbPixel>* image, Point2f a, Point2f b, int radius, RgbPixel colour,
                 int dash = 0) {
  // A NaN would pass through the comparisons below and reach casts to int that have no defined
  // result.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
    return;
  }
  // t0 and t1 bound the visible part as fractions of a-b; each axis can only narrow them.
  double t0 = 0, t1 = 1;
  const double dx = double{b.x} - a.x, dy = double{b.y} - a.y;
  const double lo[2] = {-radius - 1.0, -radius - 1.0};
  const double hi[2] = {image->width + radius + 1.0, image->height + radius + 1.0};
  const double p[2] = {a.x, a.y}, d[2] = {dx, dy};
  for (int k = 0; k < 2; ++k) {
    // A segment parallel to this axis's bounds would divide by zero; it is either wholly outside
    // or not limited by them.
    if (d[k] == 0) {
      if (p[k] < lo[k] || p[k] > hi[k]) return;
      continue;
    }
    double ta = (lo[k] - p[k]) / d[k], tb = (hi[k] - p[k]) / d[k];
    // With a negative direction the far bound is met first, so the two are put in order of entry
    // and exit.
    if (ta > tb) std::swap(ta, tb);
    t0 = std::max(t0, ta);
    t1 = std::min(t1, tb);
  }
  // For a width of 100 and radius 2 the bounds are -3 and 103: a level segment from x -203 to 197
  // keeps t from 0.5 to 0.765, about 106 of its 400 pixels. Without this, a far-off corner would
  // cost a stamp for each pixel on the way.
  if (t0 > t1) return;
  const double length = std::hypot(dx, dy) * (t1 - t0);
  // The extra step keeps the divisor above zero when both ends coincide, and the stamps no more
  // than a pixel apart.
  const int steps = static_cast<int>(std::ceil(length)) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double t = t0 + (t1 - t0) * i / steps;
    // Distance is measured from `a` along the unclipped segment, so clipping does not shift the
    // pattern. With a dash of 12, centres from 0 up to 12 are stamped and those from 12 up to 24
    // skipped.
    if (dash > 0 && static_cast<int64_t>(std::hypot(dx, dy) * t / dash) % 2 == 1) continue;
    Stamp(image, a.x + dx * t, a.y + dy * t, radius, colour);
  }
}

}  // namespace

Detector DetectorFromOption(const std::string& detector) {
  return detector == "accurate" ? Detector::kAccurate : Detector::kDefault;
}

absl::Status DetectInJpeg(const std::string& path, int scale, const std::string& detector,
                          const std::string& orientation_option, PhotoDetection* result,
                          std::vector<std::string>* warnings) {
  return DetectInPhoto(path, scale, DetectorFromOption(detector),
                       OrientationFromOption(orientation_option), GlobalReadSettings(), result,
                       warnings);
}

nlohmann::ordered_json CornersJson(const std::array<Point2f, 4>& corners) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Point2f& c : corners) list.push_back({c.x, c.y});
  return list;
}

std::array<Point2f, 4> DisplayedCorners(const PhotoDetection& d) {
  return OutlineToDisplayed(DetectedOutline(d), d.orientation).vertices;
}

// Regroups the lines by the side they show as, and maps each line's point and direction into the
// upright frame.
DocumentSides DisplayedSides(const PhotoDetection& d) {
  DocumentSides out;
  // Side i runs from corner i to corner i + 1; it shows as the side between
  // where those corners show.
  for (int i = 0; i < 4; ++i) {
    const int a = DisplayedCorner(d.orientation, i);
    const int b = DisplayedCorner(d.orientation, (i + 1) % 4);
    // If corners 0 and 1 show at 1 and 2, the lines go to side 1. If they show at 1 and 0, the
    // order is reversed and the side between them is 0, which is `b`.
    const int side = (b == (a + 1) % 4) ? a : b;  // mirrored: the corners swap
    std::vector<Line>& list = out[side];
    for (const Line& l : d.sides[i]) {
      const Point2f p = RasterToDisplayed({l.px, l.py}, d.orientation, d.width, d.height);
      // A direction turns without the frame's shift: the map of a 0 x 0 frame.
      const Point2f t = RasterToDisplayed({l.dx, l.dy}, d.orientation, 0, 0);
      // Line takes its direction first and then its point, the reverse of the order in the JSON.
      list.push_back({t.x, t.y, p.x, p.y});
    }
  }
  return out;
}

void AddDetectionJson(const PhotoDetection& detection, nlohmann::ordered_json* report) {
  nlohmann::ordered_json& out = *report;
  int32_t photo_w, photo_h, frame_w, frame_h;
  DisplayedSize(detection.orientation, detection.photo_width, detection.photo_height, &photo_w,
                &photo_h);
  DisplayedSize(detection.orientation, detection.width, detection.height, &frame_w, &frame_h);
  out["photo"] = SizeJson(photo_w, photo_h);
  out["orientation"] = detection.orientation;
  out["scale"] = detection.scale;
  out["frame"] = SizeJson(frame_w, frame_h);
  out["found"] = detection.found;
  out["score"] = detection.score;
  out["confidence"] = detection.confidence;
  // The key is there even without corners, as an empty array, and depends on have_corners rather
  // than on `found`.
  out["corners"] = detection.have_corners ? CornersJson(DisplayedCorners(detection))
                                          : nlohmann::ordered_json::array();
  nlohmann::ordered_json side_list = nlohmann::ordered_json::array();
  // A side without lines still adds an empty array, so the position in the list tells which side
  // it is.
  for (const auto& list : DisplayedSides(detection)) {
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const Line& l : list) lines.push_back({l.px, l.py, l.dx, l.dy});
    side_list.push_back(lines);
  }
  out["sides"] = side_list;
}

void AddDetectorOption(CLI::App* cmd, std::string* detector, bool* coarse) {
  cmd->add_option("--detector", *detector,
                  "default: the fast detector the library's natives use; accurate: slower, and "
                  "finds faint, colour-only, turned, cut-off pages and pages on trays or stacks")
      ->check(CLI::IsMember({"default", "accurate"}))
      ->capture_default_str();
  // A command that passes null gets no --coarse flag.
  if (coarse != nullptr) {
    cmd->add_flag("--coarse", *coarse,
                  "with the accurate detector: keep the corners as found in the reduced picture "
                  "instead of fitting the sides again on the photo at full size");
  }
}

// At scale 1 the detection already saw the photo at full size, so a refit would have nothing finer
// to work on.
bool RefitsCorners(const std::string& detector, bool coarse, const PhotoDetection& detection) {
  return DetectorFromOption(detector) == Detector::kAccurate && !coarse && detection.scale > 1 &&
         detection.have_corners;
}

void DrawQuadOverlay(const std::array<Point2f, 4>& corners, Image<RgbPixel>* photo, bool dashed) {
  // The pen grows with the picture: a 4000 x 3000 photo has a diagonal of 5000 and gets radius 12,
  // while small ones stay at 2.
  const int radius = std::max(2, static_cast<int>(std::hypot(photo->width, photo->height) / 400));
  for (int i = 0; i < 4; ++i) {
    DrawSegment(photo, corners[i], corners[(i + 1) % 4], radius, kOutlineColour,
                dashed ? 6 * radius : 0);
  }
  // Drawn after all four sides so that the marks lie on top of the lines.
  for (const Point2f& c : corners) {
    // Stamp casts the centre to int without clipping it first, as DrawSegment does for its ends,
    // so huge values are kept out here.
    if (std::isfinite(c.x) && std::isfinite(c.y) && std::fabs(c.x) < 1e7f &&
        std::fabs(c.y) < 1e7f) {
      Stamp(photo, c.x, c.y, radius * 4, kCornerColour);
    }
  }
}

}  // namespace tools
}  // namespace rectifier
