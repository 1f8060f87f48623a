#include "pipeline/page_detection.h"

#include <cmath>
#include <utility>

#include "detect/accurate/accurate_detector.h"
#include "detect/confidence.h"
#include "image/orientation.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

constexpr int kScales[] = {8, 4, 2, 1};  // largest first
constexpr double kMinDecodedDiagonal = 512;

}  // namespace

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
  result->sides = std::move(detection.sides);
  result->score = detection.score;
  result->found = result->confidence >= kConfidenceFound;
  result->have_corners = QuadCorners(result->sides, &result->corners);
  return absl::OkStatus();
}

PageOutline DetectedOutline(const PhotoDetection& detection) {
  return {detection.corners, detection.width, detection.height};
}

}  // namespace rectifier
