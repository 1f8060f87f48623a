// Finding the page in a JPEG file: the scale it is decoded at, the detector,
// and the outline of what was found. Shared by the page job and the tool's
// `detect`.
#ifndef RECTIFIER_PIPELINE_PAGE_DETECTION_H_
#define RECTIFIER_PIPELINE_PAGE_DETECTION_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "detect/document_detector.h"
#include "image/exif.h"
#include "image/page_outline.h"
#include "image/point.h"
#include "pipeline/photo_reading.h"

namespace rectifier {

enum class Detector {
  kDefault,   // the fast one of the natives
  kAccurate,  // slower; finds faint, colour-only, turned and cut-off pages
};

// EXIF orientation "as the file says", where an orientation is asked for.
inline constexpr int kOrientationFromExif = 0;

// Everything in the stored raster's frame; `orientation` says how it shows.
struct PhotoDetection {
  ExifInfo exif;
  int orientation = 1;      // the one applied to what is shown
  int32_t photo_width = 0;  // the JPEG's full size
  int32_t photo_height = 0;
  int scale = 1;      // the photo was decoded at 1/scale
  int32_t width = 0;  // of the decoded picture
  int32_t height = 0;
  DocumentSides sides;
  float score = 0;
  // The chance that the quad is the page (detect/confidence.h); found means
  // at least kConfidenceFound, whatever the detector's own verdict.
  float confidence = 0;
  bool found = false;
  bool have_corners = false;
  std::array<Point2f, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
};

// The largest of 8, 4, 2, 1 whose decoded picture (the codec rounds each side
// up) keeps a diagonal of at least 512 pixels.
int ChooseDetectionScale(int32_t width, int32_t height);

// Decodes `path` at 1/scale (0: ChooseDetectionScale), as gray for the
// default detector and in colour for the accurate one, and detects, adding
// the reader's warnings to *warnings. `orientation` is 1 ... 8, or
// kOrientationFromExif. The reader's reason when the file cannot be read.
absl::Status DetectInPhoto(const std::string& path, int scale, Detector detector, int orientation,
                           const PhotoReadSettings& settings, PhotoDetection* result,
                           std::vector<std::string>* warnings);

// The detected corners as an outline of the decoded picture's raster.
PageOutline DetectedOutline(const PhotoDetection& detection);

// The sides of a detection fitted again on the photo decoded larger
// (pipeline/outline_refit.h), for the accurate detector, whose corners are
// otherwise as coarse as the picture it saw. `photo` is the same raster at
// any scale, with only `valid` (RefitRegion, or more) decoded; the corners
// stay in the detection's picture, to a fraction of its pixels. False when
// they were kept.
bool RefitDetection(ImageView<RgbPixel> photo, const PixelRect& valid, PhotoDetection* detection);
bool RefitDetection(ImageView<uint8_t> photo, const PixelRect& valid, PhotoDetection* detection);

// The part of a width x height decode of the detection's photo that
// RefitDetection reads: around the corners, a band's width beyond them.
PixelRect RefitRegion(const PhotoDetection& detection, int32_t width, int32_t height);

// RefitDetection on the photo at `path` decoded at full size, only around the
// page; its warnings added to *warnings.
absl::Status RefitInPhoto(const std::string& path, const PhotoReadSettings& settings,
                          PhotoDetection* detection, std::vector<std::string>* warnings);

}  // namespace rectifier

#endif  // RECTIFIER_PIPELINE_PAGE_DETECTION_H_
