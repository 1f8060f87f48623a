// rectifier detect IN.jpg [--scale D] [--overlay OUT.jpg]: finds the page's
// four sides and prints them as JSON.
#include <cstdio>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "tools/commands.h"
#include "tools/detection.h"

namespace rectifier {
namespace tools {
namespace {

struct DetectArgs {
  std::string in;
  int scale = 0;  // 0: chosen from the photo's size
  std::string overlay;
};

int RunDetect(const DetectArgs& args) {
  FileDetection detection;
  if (!DetectInJpeg(args.in, args.scale, &detection)) return 1;
  if (!args.overlay.empty()) {
    Image<RgbPixel> photo;
    if (!ReadRgb(args.in, detection.scale, &photo)) {
      return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
    }
    if (detection.have_corners) DrawQuadOverlay(detection.corners, &photo);
    if (!WriteJpegRgb(photo, args.overlay.c_str(), 90)) {
      return Fail(absl::StrCat(args.overlay, ": cannot write"));
    }
  }
  std::printf("%s\n", DetectionJson(detection).dump().c_str());
  return 0;
}

}  // namespace

void AddDetectCommand(CLI::App* app, int* status) {
  auto args = std::make_shared<DetectArgs>();
  CLI::App* cmd = app->add_subcommand("detect", "find a document's four sides in a photo");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("--scale", args->scale,
                  "decode at 1/D (default: largest of 1, 2, 4, 8 keeping a 512-pixel diagonal)")
      ->check(CLI::IsMember({1, 2, 4, 8}));
  cmd->add_option("--overlay", args->overlay, "write the photo with the found quad drawn on it");
  cmd->callback([args, status] { *status = RunDetect(*args); });
}

}  // namespace tools
}  // namespace rectifier
