// Detection on a JPEG file as the tool does it, shared by `detect` and `scan`:
// the scale rule, the JSON form of the result, and the overlay drawing.
#ifndef RECTIFIER_TOOLS_DETECTION_H_
#define RECTIFIER_TOOLS_DETECTION_H_

#include <array>
#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "absl/status/status.h"

#include "detect/document_detector.h"
#include "image/exif.h"
#include "image/image.h"
#include "image/point.h"
#include "nlohmann/json.hpp"

namespace rectifier {
namespace tools {

// Everything in the stored raster's frame; the Displayed... functions below
// turn it as `orientation` says.
struct FileDetection {
  ExifInfo exif;
  int orientation = 1;      // the one applied to what is shown
  int32_t photo_width = 0;  // the JPEG's full size
  int32_t photo_height = 0;
  int scale = 1;       // the photo was decoded at 1/scale
  int32_t width = 0;   // of the decoded picture
  int32_t height = 0;
  DocumentSides sides;
  float score = 0;
  bool found = false;
  bool have_corners = false;
  std::array<Point2f, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
};

// The largest of 8, 4, 2, 1 whose decoded picture (the codec rounds each side
// up) keeps a diagonal of at least 512 pixels.
int ChooseDetectionScale(int32_t width, int32_t height);

// Decodes `path` as gray at 1/scale (0: ChooseDetectionScale) and detects,
// adding the decoder's warnings to *warnings. The reason when the file cannot
// be read.
// `detector` and `orientation_option` are --detector's and --orientation's
// values.
absl::Status DetectInJpeg(const std::string& path, int scale, const std::string& detector,
                          const std::string& orientation_option, FileDetection* result,
                          std::vector<std::string>* warnings);

// The corners in the displayed frame of the decoded picture, top-left first.
std::array<Point2f, 4> DisplayedCorners(const FileDetection& detection);
// The side lists in the displayed frame: each raster list moved to the side
// it shows as, its lines turned with it.
DocumentSides DisplayedSides(const FileDetection& detection);

// Adds "photo", "orientation", "scale", "frame" (the decoded picture the
// corners and sides are in), "found", "score", "corners" and "sides" to
// *report, in that order, all in the displayed frame.
void AddDetectionJson(const FileDetection& detection, nlohmann::ordered_json* report);

// [[x, y], ...] of `corners`.
nlohmann::ordered_json CornersJson(const std::array<Point2f, 4>& corners);

// --detector default|accurate.
void AddDetectorOption(CLI::App* cmd, std::string* detector);

// Draws the quad's outline and corner marks, thick enough to see at a glance,
// with `corners` in the photo's pixels.
void DrawQuadOverlay(const std::array<Point2f, 4>& corners, Image<RgbPixel>* photo);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_DETECTION_H_
