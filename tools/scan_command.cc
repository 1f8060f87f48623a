// rectifier scan IN.jpg OUT.jpg [--method M] [--overlay OVERLAY.jpg]: the whole
// job of an app in one command: detect the page at a reduced scale, flatten
// the full-size photo to it, enhance, write.
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "nlohmann/json.hpp"
#include "rectify/quad_rectifier.h"
#include "tools/commands.h"
#include "tools/detection.h"
#include "tools/methods.h"

namespace rectifier {
namespace tools {
namespace {

constexpr int kDefaultQuality = 90;

struct ScanArgs {
  std::string in;
  std::string out;
  std::string method = "auto";
  int quality = kDefaultQuality;
  std::string overlay;
};

int RunScan(const ScanArgs& args) {
  FileDetection detection;
  if (!DetectInJpeg(args.in, 0, &detection)) return 1;
  if (!detection.have_corners) return Fail(absl::StrCat(args.in, ": no page found"));

  Image<RgbPixel> photo;
  if (!ReadRgb(args.in, 1, &photo)) {
    return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
  }
  Image<RgbPixel> page;
  RectifyFromVertices(detection.corners, detection.width, detection.height, photo, &page);
  if (page.empty()) return Fail(absl::StrCat(args.in, ": the page found has no area"));

  const EnhancementMethod method = MethodFromName(args.method);
  EnhancementMethod applied;
  if (!EnhanceAndWrite(page, method, args.out, args.quality, &applied)) return 1;

  // The corners in the full-size photo's pixels.
  const float sx = static_cast<float>(photo.width) / static_cast<float>(detection.width);
  const float sy = static_cast<float>(photo.height) / static_cast<float>(detection.height);
  std::array<Point2f, 4> corners;
  for (int i = 0; i < 4; ++i) {
    corners[i] = {detection.corners[i].x * sx, detection.corners[i].y * sy};
  }
  if (!args.overlay.empty()) {
    DrawQuadOverlay(corners, &photo);
    if (!WriteJpegRgb(photo, args.overlay.c_str(), kDefaultQuality)) {
      return Fail(absl::StrCat(args.overlay, ": cannot write"));
    }
  }

  nlohmann::ordered_json report;
  report["input"] = args.in;
  report["output"] = args.out;
  report["photo"] = {{"width", photo.width}, {"height", photo.height}};
  nlohmann::ordered_json corner_list = nlohmann::ordered_json::array();
  for (const Point2f& c : corners) corner_list.push_back({c.x, c.y});
  report["corners"] = corner_list;
  report["page"] = {{"width", page.width}, {"height", page.height}};
  report["method"] = DescribeApplied(method, applied);
  std::printf("%s\n", report.dump().c_str());
  return 0;
}

}  // namespace

void AddScanCommand(CLI::App* app, int* status) {
  auto args = std::make_shared<ScanArgs>();
  CLI::App* cmd = app->add_subcommand(
      "scan", "detect the page in a photo, flatten it to its true proportions and enhance it");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("OUT", args->out, "output JPEG (one-component for bw)")->required();
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  cmd->add_option("--overlay", args->overlay, "also write the photo with the page outlined");
  cmd->callback([args, status] { *status = RunScan(*args); });
}

}  // namespace tools
}  // namespace rectifier
