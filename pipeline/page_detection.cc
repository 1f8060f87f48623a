/*
 * Detects the page on a reduced decode of a photo and can then sharpen its corners on a larger
 * one. DetectInPhoto reads the header, settles orientation and scale, runs one of two detectors
 * and fills a PhotoDetection, whose corners are in pixels of the reduced picture. The refit
 * functions scale those corners up to the larger decode, call RefitOutline, and scale them back.
 * RefitRegion tells the reader which pixels that needs, so it has to use the same band as the
 * refit.
 */
#include "pipeline/page_detection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "detect/accurate/accurate_detector.h"
#include "detect/confidence.h"
#include "image/orientation.h"
#include "pipeline/outline_refit.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

constexpr int kScales[] = {8, 4, 2, 1};  // largest first
constexpr double kMinDecodedDiagonal = 512;
// How far a refit seeks each side, in pixels of the detection's picture: the
// accurate detector is rarely further off than that.
constexpr float kRefitBand = 2.5f;
constexpr float kMinRefitBand = 4;   // pixels of the photo
constexpr int32_t kRefitMargin = 3;  // bilinear and gradient taps beyond the band

// At 1/8 of a photo 4000 wide the decode is 500 wide and the band 2.5 * 4000 / 500 = 20 pixels; at
// equal widths 2.5 is raised to 4. Callers check that d.width is positive before dividing by it.
float RefitBand(const PhotoDetection& d, int32_t width) {
  return std::max(kMinRefitBand, kRefitBand * static_cast<float>(width) / d.width);
}

template <typename T>
bool Refit(ImageView<T> photo, const PixelRect& valid, PhotoDetection* d) {
  if (!d->have_corners || d->width <= 0 || d->height <= 0 || photo.empty()) return false;
  // Taken from the real sizes and not from the nominal scale, since decoding rounds up: 4001
  // pixels at 1/8 become 501, a ratio of about 7.986.
  const double sx = static_cast<double>(photo.width) / d->width;
  const double sy = static_cast<double>(photo.height) / d->height;
  std::array<Point2f, 4> corners;
  for (int i = 0; i < 4; ++i) {
    corners[i] = {static_cast<float>(d->corners[i].x * sx),
                  static_cast<float>(d->corners[i].y * sy)};
  }
  OutlineRefit refit;
  refit.band = RefitBand(*d, photo.width);
  refit.valid = valid;
  if (!RefitOutline(photo, refit, &corners)) return false;
  // Only the corners are replaced; the sides, score and confidence remain those of the detection.
  for (int i = 0; i < 4; ++i) {
    d->corners[i] = {static_cast<float>(corners[i].x / sx), static_cast<float>(corners[i].y / sy)};
  }
  return true;
}

}  // namespace

// The first scale that passes is the largest. 4000 x 3000 gives 500 x 375 at 1/8, diagonal 625, so
// 8; 3000 x 2000 gives only about 451 there, so 4. A photo too small even at full size gets 1.
int ChooseDetectionScale(int32_t width, int32_t height) {
  for (int d : kScales) {
    const double w = static_cast<double>((static_cast<int64_t>(width) + d - 1) / d);
    const double h = static_cast<double>((static_cast<int64_t>(height) + d - 1) / d);
    if (util::Hypot(w, h) >= kMinDecodedDiagonal) return d;
  }
  return 1;
}

absl::Status DetectInPhoto(const std::string& path, int scale, Detector detector, int orientation,
                           const PhotoReadSettings& settings, PhotoDetection* result,
                           std::vector<std::string>* warnings) {
  // The header comes first because its size decides the scale and its EXIF may decide the
  // orientation.
  int32_t full_width = 0, full_height = 0;
  if (absl::Status s =
          ReadPhotoHeader(path, settings, &full_width, &full_height, &result->exif, warnings);
      !s.ok()) {
    return s;
  }
  result->orientation = orientation == kOrientationFromExif
                            ? NormalOrientation(result->exif.orientation)
                            : NormalOrientation(orientation);
  if (scale <= 0) scale = ChooseDetectionScale(full_width, full_height);
  DocumentDetection detection;
  if (detector == Detector::kAccurate) {
    // In colour at the same scale: it sees edges of chroma too.
    Image<RgbPixel> rgb;
    if (absl::Status s = ReadPhoto(path, scale, settings, &rgb, nullptr, warnings); !s.ok()) {
      return s;
    }
    result->width = rgb.width;
    result->height = rgb.height;
    DetectDocumentAccurate(rgb, &detection);
    result->confidence = DetectionConfidence(rgb, detection, DetectorKind::kAccurate);
  } else {
    Image<uint8_t> gray;
    if (absl::Status s = ReadPhoto(path, scale, settings, nullptr, &gray, warnings); !s.ok()) {
      return s;
    }
    result->width = gray.width;
    result->height = gray.height;
    DetectDocument(gray, &detection);
    result->confidence = DetectionConfidence(gray, nullptr, detection, DetectorKind::kDefault);
  }
  result->photo_width = full_width;
  result->photo_height = full_height;
  result->scale = scale;
  // The sides are moved out only after the confidence has been computed from them, and the corners
  // below are taken from their new place.
  result->sides = std::move(detection.sides);
  result->score = detection.score;
  result->found = result->confidence >= kConfidenceFound;
  result->have_corners = QuadCorners(result->sides, &result->corners);
  return absl::OkStatus();
}

PageOutline DetectedOutline(const PhotoDetection& detection) {
  return {detection.corners, detection.width, detection.height};
}

bool RefitDetection(ImageView<RgbPixel> photo, const PixelRect& valid, PhotoDetection* detection) {
  return Refit(photo, valid, detection);
}

bool RefitDetection(ImageView<uint8_t> photo, const PixelRect& valid, PhotoDetection* detection) {
  return Refit(photo, valid, detection);
}

PixelRect RefitRegion(const PhotoDetection& d, int32_t width, int32_t height) {
  if (!d.have_corners || d.width <= 0 || d.height <= 0) return PixelRect{};
  const double sx = static_cast<double>(width) / d.width;
  const double sy = static_cast<double>(height) / d.height;
  // Starts inside out, so that the corners set the bounds.
  double x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (const Point2f& c : d.corners) {
    x0 = std::min(x0, c.x * sx);
    x1 = std::max(x1, c.x * sx);
    y0 = std::min(y0, c.y * sy);
    y1 = std::max(y1, c.y * sy);
  }
  const double pad = std::ceil(RefitBand(d, width)) + kRefitMargin;
  // Clamped while still a double: converting a value beyond int32_t's range would be undefined.
  const auto clip = [](double v, int32_t hi) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(hi)));
  };
  // The far bounds are exclusive, hence the + 1 and the clip to width rather than width - 1. With
  // a pad of 23, corners from x = 100.4 to 801.2 give 77 ... 826.
  return PixelRect{clip(std::floor(x0 - pad), width), clip(std::floor(y0 - pad), height),
                   clip(std::ceil(x1 + pad) + 1, width), clip(std::ceil(y1 + pad) + 1, height)};
}

absl::Status RefitInPhoto(const std::string& path, const PhotoReadSettings& settings,
                          PhotoDetection* detection, std::vector<std::string>* warnings) {
  if (!detection->have_corners) return absl::OkStatus();
  PixelRect valid;
  // The full size is known only once the reader asks for the region; the rectangle is kept so that
  // the refit stays within the decoded pixels.
  const RegionOfSize region = [&](int32_t width, int32_t height) {
    valid = RefitRegion(*detection, width, height);
    return valid;
  };
  Image<uint8_t> gray;
  if (absl::Status s = ReadPhoto(path, 1, settings, nullptr, &gray, warnings, nullptr, region);
      !s.ok()) {
    return s;
  }
  // Corners that could not be improved are no error, so the result is not reported.
  RefitDetection(gray, valid, detection);
  return absl::OkStatus();
}

}  // namespace rectifier
