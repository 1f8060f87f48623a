// Detection on a JPEG file as the tool does it, shared by `detect` and `scan`:
// the scale rule, the JSON form of the result, and the overlay drawing.
#ifndef RECTIFIER_TOOLS_DETECTION_H_
#define RECTIFIER_TOOLS_DETECTION_H_

#include <array>
#include <string>

#include "detect/document_detector.h"
#include "image/image.h"
#include "image/point.h"
#include "nlohmann/json.hpp"

namespace rectifier {
namespace tools {

struct FileDetection {
  int scale = 1;       // the photo was decoded at 1/scale
  int32_t width = 0;   // of the decoded picture
  int32_t height = 0;
  DocumentSides sides;
  bool have_corners = false;
  std::array<Point2f, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
};

// The largest of 8, 4, 2, 1 whose decoded picture (the codec rounds each side
// up) keeps a diagonal of at least 512 pixels.
int ChooseDetectionScale(int32_t width, int32_t height);

// Decodes `path` as gray at 1/scale (0: ChooseDetectionScale) and detects.
// False, having printed why, when the file cannot be read.
bool DetectInJpeg(const std::string& path, int scale, FileDetection* result);

// {"width", "height", "scale", "corners", "sides"} in that order.
nlohmann::ordered_json DetectionJson(const FileDetection& detection);

// Draws the quad's outline and corner marks, thick enough to see at a glance,
// with `corners` in the photo's pixels.
void DrawQuadOverlay(const std::array<Point2f, 4>& corners, Image<RgbPixel>* photo);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_DETECTION_H_
