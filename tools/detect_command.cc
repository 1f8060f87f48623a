// rectifier detect IN.jpg [--scale D] [--overlay OUT.jpg]: finds the page's
// four sides and prints them as JSON.
#include <cstdio>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "tools/commands.h"
#include "tools/detection.h"
#include "tools/existing_outputs.h"
#include "tools/output_files.h"

namespace rectifier {
namespace tools {
namespace {

// Filled by the parser and read when the command runs; the initial strings are also the defaults
// that the help text captures.
struct DetectArgs {
  std::string in;
  int scale = 0;  // 0: chosen from the photo's size
  std::string overlay;
  std::string orientation = "exif";
  std::string detector = "default";
  bool coarse = false;
};

// Detects, refits the corners where that applies, then writes the overlay and builds the report.
// The refit comes first because it changes `detection`, from which both the overlay and the JSON
// are made.
Outcome DetectOne(const DetectArgs& args) {
  Outcome outcome;
  outcome.input = args.in;
  PhotoDetection detection;
  if (absl::Status s =
          DetectInJpeg(args.in, args.scale, args.detector, args.orientation, &detection,
                       &outcome.warnings);
      !s.ok()) {
    return Failure(args.in, s);
  }
  if (RefitsCorners(args.detector, args.coarse, detection)) {
    if (absl::Status s = RefitInPhoto(args.in, GlobalReadSettings(), &detection, &outcome.warnings);
        !s.ok()) {
      return Failure(args.in, s);
    }
  }
  if (!args.overlay.empty()) {
    Image<RgbPixel> photo;
    // Reads at the scale the detection reports, not at args.scale, which may be 0; the corners are
    // in pixels of that reduced picture.
    if (absl::Status s = ReadRgb(args.in, detection.scale, &photo, &outcome.warnings); !s.ok()) {
      return Failure(args.in, s);
    }
    // The picture has to be turned before the drawing, since DisplayedCorners gives positions in
    // the upright frame.
    if (detection.orientation != 1) OrientUpright<RgbPixel>(photo, detection.orientation, &photo);
    if (detection.have_corners) DrawQuadOverlay(DisplayedCorners(detection), &photo);
    OutputFiles files;
    absl::Status s = files.Add(args.overlay, [&](const char* temp) {
      return WriteJpegFile(ImageView<RgbPixel>(photo), temp, 90);
    });
    // Commit is reached only when Add succeeded; either error ends up in `s` and is reported under
    // the path that failed, not under the input.
    if (s.ok()) s = files.Commit();
    if (!s.ok()) return Failure(files.failed_path(), s);
  }
  nlohmann::ordered_json& report = outcome.report;
  report["input"] = args.in;
  if (!args.overlay.empty()) report["overlay"] = args.overlay;
  AddDetectionJson(detection, &report);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  return outcome;
}

}  // namespace

void AddDetectCommand(CLI::App* app, Run* run) {
  auto args = std::make_shared<DetectArgs>();
  CLI::App* cmd = app->add_subcommand("detect", "find a document's four sides in a photo");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("--scale", args->scale,
                  "decode at 1/D, D one of 1, 2, 4, 8 (default: the largest keeping a "
                  "512-pixel diagonal)")
      ->check(CLI::IsMember({1, 2, 4, 8}));
  cmd->add_option("--overlay", args->overlay, "write the photo with the found quad drawn on it");
  AddOrientationOption(cmd, &args->orientation);
  AddDetectorOption(cmd, &args->detector, &args->coarse);
  // The shared pointer is copied into both lambdas, so the arguments outlive this function. `run`
  // is a plain pointer and must still be valid when the command line is parsed.
  cmd->callback([args, run] {
    *run = [args] {
      // Checked before the detection, so a refused overlay costs no decoding. The overwrite
      // setting is read here, when the command runs, and not while options are being registered.
      if (const std::string refused =
              RefuseExistingOutputs({args->overlay}, GlobalSettings().overwrite);
          !refused.empty()) {
        std::fprintf(stderr, "rectifier: %s\n", refused.c_str());
        return kExitUsage;
      }
      return Report(DetectOne(*args));
    };
  });
}

}  // namespace tools
}  // namespace rectifier
