// rectifier scan IN.jpg OUT.jpg | IN.jpg... --out-dir DIR: the whole job of an
// app in one command: detect the page at a reduced scale, flatten the
// full-size photo to it, enhance, write.
#include <array>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "nlohmann/json.hpp"
#include "pipeline/page_rectification.h"
#include "rectify/quad_rectifier.h"
#include "tools/batch.h"
#include "tools/commands.h"
#include "tools/detection.h"
#include "tools/methods.h"
#include "tools/output_files.h"
#include "tools/scan_command.h"

namespace rectifier {
namespace tools {
namespace {

constexpr int kOverlayQuality = 90;

// Adds the batch options to the settings, so that ScanOne depends on the settings and one item and
// can be called without a command line.
struct ScanArgs : ScanSettings {
  BatchArgs batch;
};

}  // namespace

// Finds the page in a reduced picture, then reads the photo again at full size and flattens that.
// The corners stay in the detection's frame for flattening and are scaled up just for the overlay
// and the report. Page and overlay share one OutputFiles, so they are committed together.
Outcome ScanOne(const ScanSettings& args, const BatchItem& item) {
  Outcome outcome;
  outcome.input = item.input;
  // The file at fault may be an output, while the outcome must still name the input it belongs to.
  // Warnings gathered up to the moment of the call go along.
  const auto fail = [&](const std::string& file, const absl::Status& s) {
    Outcome failure = Failure(file, s);
    failure.input = item.input;
    failure.warnings = outcome.warnings;
    return failure;
  };
  FileDetection detection;
  // Kept apart from the outcome's own warnings, since the full-size read may report the same
  // damage again.
  std::vector<std::string> detection_warnings;
  if (absl::Status s =
          DetectInJpeg(item.input, 0, args.detector, args.orientation, &detection,
                       &detection_warnings);
      !s.ok()) {
    return fail(item.input, s);
  }
  // Raster positions with the labels of where they show: the page comes out
  // of the raster upright.
  std::array<Point2f, 4> frame_corners = detection.corners;
  // Both flags are needed: a page found without corners cannot be flattened and is treated like no
  // page.
  if (!detection.found || !detection.have_corners) {
    if (!args.whole_photo) {
      Outcome none = Failure(item.input, "no page found", kExitNoPage);
      none.input = item.input;
      none.warnings = detection_warnings;
      return none;
    }
    const float w = static_cast<float>(detection.width), h = static_cast<float>(detection.height);
    // The whole frame, clockwise from the raster's top-left: for 400 x 300 it is (0,0), (400,0),
    // (400,300), (0,300).
    frame_corners = {Point2f{0, 0}, Point2f{w, 0}, Point2f{w, h}, Point2f{0, h}};
  }

  const int o = detection.orientation;
  const std::array<Point2f, 4> shown_quad =
      QuadToDisplayed(frame_corners, o, detection.width, detection.height);
  // Going to the displayed frame and back keeps the positions but starts the list at the corner
  // that shows top-left. With orientation 6 the raster's bottom-left corner shows there, so for
  // the whole frame the list begins with (0, height).
  const std::array<Point2f, 4> labelled =
      QuadToRaster(shown_quad, o, detection.width, detection.height);
  // Only the part of the photo the page can reach, unless the overlay shows
  // all of it.
  RegionOfSize region;
  // With an overlay the region stays empty and the whole photo is decoded, because the outline is
  // drawn on all of it.
  if (args.overlay.empty()) {
    region = [&](int32_t w, int32_t h) {
      // The corners are in the reduced frame and w and h describe the picture being read, so both
      // sizes are needed to relate the two.
      return RectificationSourceRegion(labelled, detection.width, detection.height, w, h);
    };
  }
  Image<RgbPixel> photo;
  // Scale 1 gives full resolution. The EXIF data is already in the detection, so none is asked
  // for.
  if (absl::Status s = ReadRgb(item.input, 1, &photo, &outcome.warnings, nullptr, region);
      !s.ok()) {
    return fail(item.input, s);
  }
  // The full-size read finds the same damage in finer rows; its words win.
  if (outcome.warnings.empty()) outcome.warnings = detection_warnings;
  const double field_of_view =
      ChosenFieldOfView(args.focal, detection.exif, photo.width, photo.height);
  Image<RgbPixel> page;
  // Takes the corners with the detection's size and the photo at its own, so they need no scaling
  // first.
  if (absl::Status s = RectifyPage(labelled, detection.width, detection.height, photo,
                                   GlobalSettings().decode_limit_bytes, &page, field_of_view);
      !s.ok()) {
    return fail(item.input, s);
  }

  OutputFiles files;
  const EnhancementMethod method = MethodFromName(args.method);
  EnhancementMethod applied;
  if (absl::Status s = EnhanceAndWrite(&page, method, item.output, args.quality, &files, &applied);
      !s.ok()) {
    return fail(item.output, s);
  }
  // The corners in the full-size photo's displayed pixels.
  const float sx = static_cast<float>(photo.width) / static_cast<float>(detection.width);
  // Each axis has its own factor, as a reduced size rounded to whole pixels need not keep the
  // exact proportions. A photo 3000 high detected at 375 gives 8, so y = 30 becomes 240.
  const float sy = static_cast<float>(photo.height) / static_cast<float>(detection.height);
  std::array<Point2f, 4> full;
  // Starts from frame_corners, not labelled, because QuadToDisplayed below expects the raster's
  // order, as in the first conversion above.
  for (int i = 0; i < 4; ++i) full[i] = {frame_corners[i].x * sx, frame_corners[i].y * sy};
  const std::array<Point2f, 4> corners = QuadToDisplayed(full, o, photo.width, photo.height);
  int32_t shown_width, shown_height;
  // Must come before the overlay turns the photo: afterwards its width and height are the
  // displayed ones, and for orientations 5 to 8 this call would swap them back.
  DisplayedSize(o, photo.width, photo.height, &shown_width, &shown_height);
  if (!args.overlay.empty()) {
    // The page has been flattened from the raster by now, so the photo can be turned in place. The
    // outline follows the turn because its corners are in displayed pixels.
    if (o != 1) OrientUpright<RgbPixel>(photo, o, &photo);
    DrawQuadOverlay(corners, &photo);
    // If this fails, the return destroys files, which also removes the page's temporary: neither
    // output appears.
    if (absl::Status s = files.Add(args.overlay,
                                   [&](const char* temp) {
                                     return WriteJpegFile(ImageView<RgbPixel>(photo), temp,
                                                          kOverlayQuality);
                                   });
        !s.ok()) {
      return fail(args.overlay, s);
    }
  }
  if (absl::Status s = files.Commit(); !s.ok()) return fail(files.failed_path(), s);

  nlohmann::ordered_json& report = outcome.report;
  report["input"] = item.input;
  report["output"] = item.output;
  if (!args.overlay.empty()) report["overlay"] = args.overlay;
  report["photo"] = SizeJson(shown_width, shown_height);
  report["orientation"] = o;
  // The detector's own answer, so it can be false in a successful report when --whole-photo
  // supplied the corners.
  report["found"] = detection.found;
  report["score"] = detection.score;
  report["corners"] = CornersJson(corners);
  report["page"] = SizeJson(page.width, page.height);
  AddMethodJson(method, applied, &report);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  return outcome;
}

void AddScanCommand(CLI::App* app, Run* run) {
  // Held by the callback and by the stored job, so the fields bound to the options below outlive
  // this function.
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
      // The overlay is a single path, which the photos of a batch would overwrite in turn. The
      // test runs at the start of the job, before a photo is opened, and ends with the usage
      // status.
      if (!args->overlay.empty() && !args->batch.out_dir.empty()) {
        std::fprintf(stderr, "rectifier: --overlay takes one input, not --out-dir\n");
        return kExitUsage;
      }
      // The lambda borrows args by reference, which holds because the job owns them for the length
      // of this call.
      return RunBatchCommand(args->batch,
                             [&](const BatchItem& item) { return ScanOne(*args, item); });
    };
  });
}

}  // namespace tools
}  // namespace rectifier
