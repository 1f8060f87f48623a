// Detection as the tool shows it, shared by `detect` and `scan`: the JSON
// form of the result in the displayed frame, and the overlay drawing.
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
#include "pipeline/page_detection.h"

namespace rectifier {
namespace tools {

// --detector's value as the page job's detector.
Detector DetectorFromOption(const std::string& detector);

// DetectInPhoto with the global reading settings and the options' values.
absl::Status DetectInJpeg(const std::string& path, int scale, const std::string& detector,
                          const std::string& orientation_option, PhotoDetection* result,
                          std::vector<std::string>* warnings);

// The corners in the displayed frame of the decoded picture, top-left first.
std::array<Point2f, 4> DisplayedCorners(const PhotoDetection& detection);
// The side lists in the displayed frame: each raster list moved to the side
// it shows as, its lines turned with it.
DocumentSides DisplayedSides(const PhotoDetection& detection);

// Adds "photo", "orientation", "scale", "frame" (the decoded picture the
// corners and sides are in), "found", "score", "confidence", "corners" and "sides" to
// *report, in that order, all in the displayed frame.
void AddDetectionJson(const PhotoDetection& detection, nlohmann::ordered_json* report);

// [[x, y], ...] of `corners`.
nlohmann::ordered_json CornersJson(const std::array<Point2f, 4>& corners);

// --detector default|accurate, and with `coarse` --coarse.
void AddDetectorOption(CLI::App* cmd, std::string* detector, bool* coarse = nullptr);

// The accurate detector's corners from a reduced picture are fitted again on
// the photo at full size unless --coarse says not to.
bool RefitsCorners(const std::string& detector, bool coarse, const PhotoDetection& detection);

// Draws the quad's outline and corner marks, thick enough to see at a glance,
// with `corners` in the photo's pixels; dashed for an outline the detector
// did not accept.
void DrawQuadOverlay(const std::array<Point2f, 4>& corners, Image<RgbPixel>* photo,
                     bool dashed = false);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_DETECTION_H_
