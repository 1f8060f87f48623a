// rectifier enhance IN.jpg OUT.jpg | IN.jpg... --out-dir DIR: enhances whole
// photos, without detection or rectification.
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "pipeline/page_job.h"
#include "tools/batch.h"
#include "tools/commands.h"
#include "tools/methods.h"
#include "tools/output_files.h"

namespace rectifier {
namespace tools {
namespace {

// One parse's options, shared by the batch's items and only read while they run.
struct EnhanceArgs {
  BatchArgs batch;
  std::string method = "auto";
  int quality = kDefaultQuality;
  std::string orientation = "exif";
  PageLayoutOptions layout;  // --rotate only
};

// Runs one photo through the page job and reports on it. The job's sink writes a temporary file
// held by files, and only Commit gives it the output's name, so a return before that leaves the
// destructor to remove it.
Outcome EnhanceOne(const EnhanceArgs& args, const BatchItem& item) {
  OutputFiles files;
  PageJobOptions job;
  job.read = GlobalReadSettings();
  job.read_exif = true;
  job.orientation = OrientationFromOption(args.orientation);
  job.source = PageSource::kWholePhoto;
  job.method = MethodFromName(args.method);
  job.sink = FileSink(item.output, args.quality, &files);
  ApplyPageLayoutOptions(args.layout, /*density=*/false, &job);
  PageJobResult result;
  if (absl::Status s = RunPageJob(item.input, job, &result); !s.ok()) {
    // Add records failed_path only when writing the output failed. An empty one means the job
    // stopped elsewhere, for instance on a cancellation that Add saw before writing, and the
    // failure goes under the input.
    if (!files.failed_path().empty()) return Failure(item.output, s);
    Outcome failure = Failure(item.input, s);
    failure.input = item.input;
    return failure;
  }
  if (absl::Status s = files.Commit(); !s.ok()) return Failure(files.failed_path(), s);
  Outcome outcome;
  outcome.input = item.input;
  outcome.warnings = result.warnings;
  nlohmann::ordered_json& report = outcome.report;
  report["input"] = item.input;
  report["output"] = item.output;
  report["photo"] = SizeJson(result.page_width, result.page_height);
  report["orientation"] = result.orientation;
  AddTurnJson(args.layout, result, &report);
  AddMethodJson(job.method, result.applied, &report);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  return outcome;
}

}  // namespace

void AddEnhanceCommand(CLI::App* app, Run* run) {
  auto args = std::make_shared<EnhanceArgs>();
  CLI::App* cmd = app->add_subcommand("enhance", "enhance whole document photos");
  AddBatchOptions(cmd, &args->batch);
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  AddOrientationOption(cmd, &args->orientation);
  AddPageLayoutOptions(cmd, &args->layout, /*upright=*/false, /*paper=*/false);
  // Parsing only stores the work in *run, which main calls once the global options are settled.
  // The lambdas copy the shared_ptr, so the options outlive this function and stay at the
  // addresses the parser writes to.
  cmd->callback([args, run] {
    *run = [args] {
      return RunBatchCommand(args->batch,
                             [&](const BatchItem& item) { return EnhanceOne(*args, item); });
    };
  });
}

}  // namespace tools
}  // namespace rectifier
