// rectifier enhance IN.jpg OUT.jpg | IN.jpg... --out-dir DIR: enhances whole
// photos, without detection or rectification.
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "tools/batch.h"
#include "tools/commands.h"
#include "tools/methods.h"
#include "tools/output_files.h"

namespace rectifier {
namespace tools {
namespace {

struct EnhanceArgs {
  BatchArgs batch;
  std::string method = "auto";
  // AddMethodAndQualityOptions reads this value for the help text, so a new default here shows up
  // there by itself.
  int quality = 80;
  std::string orientation = "exif";
};

// Decodes at full size, turns the photo upright, enhances it in place, writes it, and fills the
// report last. Each failure returns before the report is touched, so a report describes a file
// that is in place.
Outcome EnhanceOne(const EnhanceArgs& args, const BatchItem& item) {
  Outcome outcome;
  outcome.input = item.input;
  const EnhancementMethod method = MethodFromName(args.method);
  Image<RgbPixel> photo;
  ExifInfo exif;
  if (absl::Status s = ReadRgb(item.input, 1, &photo, &outcome.warnings, &exif); !s.ok()) {
    Outcome failure = Failure(item.input, s);
    failure.input = item.input;
    return failure;
  }
  const int orientation = ChosenOrientation(args.orientation, exif);
  // Orientation 1 is already upright. The photo is both source and destination, so from here on
  // its pixels and sides are the displayed ones.
  if (orientation != 1) OrientUpright<RgbPixel>(photo, orientation, &photo);
  OutputFiles files;
  EnhancementMethod applied;
  if (absl::Status s = EnhanceAndWrite(&photo, method, item.output, args.quality, &files, &applied);
      !s.ok()) {
    return Failure(item.output, s);
  }
  // The output has its final name only after this. On an earlier return the destructor of files
  // removes the temporary.
  if (absl::Status s = files.Commit(); !s.ok()) return Failure(files.failed_path(), s);
  nlohmann::ordered_json& report = outcome.report;
  report["input"] = item.input;
  report["output"] = item.output;
  report["photo"] = SizeJson(photo.width, photo.height);
  report["orientation"] = orientation;
  AddMethodJson(method, applied, &report);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  return outcome;
}

}  // namespace

void AddEnhanceCommand(CLI::App* app, Run* run) {
  // Shared ownership, because the parser writes into the arguments and the job reads them after
  // this function has returned.
  auto args = std::make_shared<EnhanceArgs>();
  CLI::App* cmd = app->add_subcommand("enhance", "enhance whole document photos");
  AddBatchOptions(cmd, &args->batch);
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  AddOrientationOption(cmd, &args->orientation);
  // Parsing only stores the job. main runs it later, once the decode limit and log output are set.
  cmd->callback([args, run] {
    *run = [args] {
      return RunBatchCommand(args->batch,
                             [&](const BatchItem& item) { return EnhanceOne(*args, item); });
    };
  });
}

}  // namespace tools
}  // namespace rectifier
