// rectifier rectify IN OUT --corners x0,y0,...,x3,y3: flattens the page whose
// corners (top-left, top-right, bottom-right, bottom-left) are given.
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "image/orientation.h"
#include "image/page_outline.h"
#include "nlohmann/json.hpp"
#include "pipeline/page_job.h"
#include "tools/commands.h"
#include "tools/detection.h"
#include "tools/existing_outputs.h"
#include "tools/methods.h"
#include "tools/output_files.h"

namespace rectifier {
namespace tools {
namespace {

// Flattens a page whose corners are given on the command line, with no detection step.
// AddRectifyCommand declares the options and leaves in *run a closure that shares the parsed
// RectifyArgs. When that closure runs, it first asks whether the output may be written, then
// RectifyOne turns the strings into a PageJobOptions, runs the job, commits the output and builds
// the JSON report. Corners and reference size are parsed twice by the same functions: the option
// checks refuse bad text, and RectifyOne relies on that and ignores the parsers' results.
struct RectifyArgs {
  std::string in;
  std::string out;
  std::string corners;
  std::string ref;
  int scale = 1;
  bool allow_mirrored = false;
  std::string orientation = "exif";
  std::string focal = "exif";
  std::string method = "none";
  int quality = kDefaultQuality;
  PageLayoutOptions layout;
};

// "x0,y0,x1,y1,x2,y2,x3,y3": eight finite numbers.
bool ParseCorners(const std::string& text, std::array<Point2f, 4>* vertices) {
  // StrSplit keeps empty pieces, so a trailing comma makes nine parts and is refused, and an empty
  // string makes one.
  const std::vector<std::string> parts = absl::StrSplit(text, ',');
  if (parts.size() != 8) return false;
  for (int i = 0; i < 8; ++i) {
    float value;
    // SimpleAtof accepts "nan" and "inf", so finiteness needs its own test. A failure here leaves
    // the coordinates before it already written.
    if (!absl::SimpleAtof(parts[i], &value) || !std::isfinite(value)) return false;
    // Even parts are x and odd ones y: part 5 goes to vertices[2].y, the bottom-right corner's y.
    float& coordinate = i % 2 == 0 ? (*vertices)[i / 2].x : (*vertices)[i / 2].y;
    coordinate = value;
  }
  return true;
}

// "WxH": two positive integers.
bool ParseSize(const std::string& text, int32_t* width, int32_t* height) {
  // Only a lower-case x separates: "1200x900" gives two parts, "1200X900" one, which fails.
  const std::vector<std::string> parts = absl::StrSplit(text, 'x');
  return parts.size() == 2 && absl::SimpleAtoi(parts[0], width) &&
         absl::SimpleAtoi(parts[1], height) && *width > 0 && *height > 0;
}

Outcome RectifyOne(const RectifyArgs& args) {
  PageJobOptions job;
  // The corners are in the displayed photo's pixels unless told otherwise.
  ParseCorners(args.corners, &job.outline.vertices);  // validated by the option's check
  if (!args.ref.empty()) ParseSize(args.ref, &job.outline.ref_width, &job.outline.ref_height);
  // Tested before the job starts, so wrongly ordered corners cost no decoding. With y pointing
  // down, 0,0,100,0,100,50,0,50 runs clockwise; swapping its second and fourth corners gives
  // 0,0,0,50,100,50,100,0, which does not.
  if (!args.allow_mirrored && IsMirrored(job.outline)) {
    return Failure("--corners",
                   "the corners run counter-clockwise, which gives a mirrored page; give them "
                   "clockwise from the top-left, or pass --allow-mirrored",
                   kExitUsage);
  }
  // The sink set below gets a pointer to this object, so it must live until the job has run and
  // Commit has returned.
  OutputFiles files;
  job.read = GlobalReadSettings();
  job.scale = args.scale;
  job.read_exif = true;
  job.orientation = OrientationFromOption(args.orientation);
  SetFieldOfView(args.focal, &job);
  job.source = PageSource::kOutline;
  job.max_page_bytes = GlobalSettings().decode_limit_bytes;
  job.method = MethodFromName(args.method);
  job.sink = FileSink(args.out, args.quality, &files);
  ApplyPageLayoutOptions(args.layout, /*density=*/true, &job);
  PageJobResult result;
  if (absl::Status s = RunPageJob(args.in, job, &result); !s.ok()) {
    // An empty failed_path means that no output write failed, so the error is put down to the
    // input.
    return Failure(files.failed_path().empty() ? args.in : args.out, s);
  }
  // Success is reported only after the commit, whose own failure names the path that failed.
  if (absl::Status s = files.Commit(); !s.ok()) return Failure(files.failed_path(), s);
  Outcome outcome;
  outcome.input = args.in;
  outcome.warnings = result.warnings;
  int32_t shown_width, shown_height;
  DisplayedSize(result.orientation, result.photo_width, result.photo_height, &shown_width,
                &shown_height);
  // A reference into outcome, so filling it fills the returned value. ordered_json keeps insertion
  // order, which makes the order of these statements the order of the keys in the output.
  nlohmann::ordered_json& report = outcome.report;
  report["input"] = args.in;
  report["output"] = args.out;
  report["photo"] = SizeJson(shown_width, shown_height);
  report["orientation"] = result.orientation;
  report["scale"] = args.scale;
  report["reference"] = SizeJson(result.outline.ref_width, result.outline.ref_height);
  report["corners"] = CornersJson(result.outline.vertices);
  report["page"] = SizeJson(result.page_width, result.page_height);
  AddTurnJson(args.layout, result, &report);
  AddMethodJson(job.method, result.applied, &report);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  return outcome;
}

}  // namespace

void AddRectifyCommand(CLI::App* app, Run* run) {
  // The options are bound to these fields by reference and the closures run after this function
  // returns, so the arguments live on the heap and are shared.
  auto args = std::make_shared<RectifyArgs>();
  CLI::App* cmd = app->add_subcommand("rectify", "flatten the page with the given corners");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("OUT", args->out, "output JPEG")->required();
  cmd->add_option("--corners", args->corners,
                  "x0,y0,x1,y1,x2,y2,x3,y3: the page's top-left, top-right, bottom-right "
                  "and bottom-left corners in the reference frame")
      ->required()
      ->check(CLI::Validator(
          [](std::string& text) {
            // Scratch space: the check only judges the text. An empty string means accepted; any
            // other is the error shown to the user.
            std::array<Point2f, 4> vertices;
            return ParseCorners(text, &vertices) ? std::string()
                                                 : std::string("expected 8 numbers x0,y0,...");
          },
          "X0,Y0,...,X3,Y3"));
  cmd->add_option("--ref", args->ref,
                  "WxH: the frame the corners are given in (default: the JPEG's own size)")
      ->check(CLI::Validator(
          [](std::string& text) {
            int32_t w, h;
            return ParseSize(text, &w, &h) ? std::string()
                                           : std::string("expected WxH, both positive");
          },
          "WxH"));
  cmd->add_option("--scale", args->scale, "decode the photo at 1/D of its size, D one of 1, 2, 4, 8")
      ->check(CLI::IsMember({1, 2, 4, 8}));
  cmd->add_flag("--allow-mirrored", args->allow_mirrored,
                "accept counter-clockwise corners (the page comes out mirrored)");
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  AddOrientationOption(cmd, &args->orientation);
  AddFocalOption(cmd, &args->focal);
  AddPageLayoutOptions(cmd, &args->layout, /*upright=*/true, /*paper=*/true);
  // Parsing only stores the work in *run; nothing is read or written until the caller invokes it.
  cmd->callback([args, run] {
    *run = [args] {
      if (const std::string refused = RefuseExistingOutputs({args->out}, GlobalSettings().overwrite);
          !refused.empty()) {
        std::fprintf(stderr, "rectifier: %s\n", refused.c_str());
        return kExitUsage;
      }
      return Report(RectifyOne(*args));
    };
  });
}

}  // namespace tools
}  // namespace rectifier
