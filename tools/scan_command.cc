// rectifier scan IN.jpg OUT.jpg | IN.jpg... --out-dir DIR: the whole job of an
// app in one command: detect the page at a reduced scale, flatten the
// full-size photo to it, enhance, write.
#include "tools/scan_command.h"

#include <array>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "nlohmann/json.hpp"
#include "pipeline/page_job.h"
#include "tools/batch.h"
#include "tools/commands.h"
#include "tools/detection.h"
#include "tools/methods.h"
#include "tools/output_files.h"

namespace rectifier {
namespace tools {
namespace {

constexpr int kOverlayQuality = 90;

struct ScanArgs : ScanSettings {
  BatchArgs batch;
};

}  // namespace

Outcome ScanOne(const ScanSettings& args, const BatchItem& item) {
  OutputFiles files;
  PageJobOptions job;
  job.read = GlobalReadSettings();
  job.read_exif = true;
  job.orientation = OrientationFromOption(args.orientation);
  SetFieldOfView(args.focal, &job);
  job.source = PageSource::kDetect;
  job.detector = DetectorFromOption(args.detector);
  job.whole_photo_fallback = args.whole_photo;
  // The overlay shows the whole photo.
  job.keep_photo = !args.overlay.empty();
  job.max_page_bytes = GlobalSettings().decode_limit_bytes;
  job.method = MethodFromName(args.method);
  job.sink = FileSink(item.output, args.quality, &files);
  PageJobResult result;
  const absl::Status status = RunPageJob(item.input, job, &result);
  const auto fail = [&](const std::string& file, const absl::Status& s, int exit_code) {
    Outcome failure = exit_code == kExitFailed ? Failure(file, s)
                                               : Failure(file, std::string(s.message()), exit_code);
    failure.input = item.input;
    failure.warnings = result.warnings;
    return failure;
  };
  if (absl::IsNotFound(status)) return fail(item.input, status, kExitNoPage);
  // A failing write names the output, any other failure the input.
  if (!status.ok()) {
    return fail(files.failed_path().empty() ? item.input : item.output, status, kExitFailed);
  }
  const std::array<Point2f, 4>& corners = result.outline.vertices;
  if (!args.overlay.empty()) {
    DrawQuadOverlay(corners, &result.photo);
    if (absl::Status s = files.Add(args.overlay,
                                   [&](const char* temp) {
                                     return WriteJpegFile(ImageView<RgbPixel>(result.photo), temp,
                                                          kOverlayQuality);
                                   });
        !s.ok()) {
      return fail(args.overlay, s, kExitFailed);
    }
  }
  if (absl::Status s = files.Commit(); !s.ok()) return fail(files.failed_path(), s, kExitFailed);

  Outcome outcome;
  outcome.input = item.input;
  outcome.warnings = result.warnings;
  nlohmann::ordered_json& report = outcome.report;
  report["input"] = item.input;
  report["output"] = item.output;
  if (!args.overlay.empty()) report["overlay"] = args.overlay;
  report["photo"] = SizeJson(result.outline.ref_width, result.outline.ref_height);
  report["orientation"] = result.orientation;
  report["found"] = result.detection.found;
  report["score"] = result.detection.score;
  report["corners"] = CornersJson(corners);
  report["page"] = SizeJson(result.page_width, result.page_height);
  AddMethodJson(job.method, result.applied, &report);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  return outcome;
}

void AddScanCommand(CLI::App* app, Run* run) {
  auto args = std::make_shared<ScanArgs>();
  CLI::App* cmd = app->add_subcommand(
      "scan", "detect the page in a photo, flatten it to its true proportions and enhance it");
  AddBatchOptions(cmd, &args->batch);
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  cmd->add_option("--overlay", args->overlay,
                  "also write the photo with the page outlined (one input only)");
  AddOrientationOption(cmd, &args->orientation);
  AddFocalOption(cmd, &args->focal);
  AddDetectorOption(cmd, &args->detector);
  cmd->add_flag("--whole-photo", args->whole_photo,
                "when no page is found, flatten and enhance the whole photo instead of "
                "failing with exit status 3");
  cmd->callback([args, run] {
    *run = [args] {
      if (!args->overlay.empty() && !args->batch.out_dir.empty()) {
        std::fprintf(stderr, "rectifier: --overlay takes one input, not --out-dir\n");
        return kExitUsage;
      }
      return RunBatchCommand(args->batch,
                             [&](const BatchItem& item) { return ScanOne(*args, item); });
    };
  });
}

}  // namespace tools
}  // namespace rectifier
