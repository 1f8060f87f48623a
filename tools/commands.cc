/*
 * Turns the outcome of one input into the tool's output lines and exit code, and the global
 * options into the settings that reads and page jobs take. One Settings object stands behind these
 * helpers and is looked at on each call, so it must be filled before they run. A command builds
 * its Outcome itself or through a Failure overload, and Report prints it and passes the exit code
 * on. The option helpers work in pairs: one registers and checks the text, the other later turns
 * the checked text into page job values.
 */
#include "tools/commands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "image/page_outline.h"

namespace rectifier {
namespace tools {

// The object is built on the first call and handed out by reference, so a change made through one
// call is seen by every later one.
Settings& GlobalSettings() {
  static Settings settings;
  return settings;
}

Outcome Failure(const std::string& file, const std::string& reason, int exit_code) {
  Outcome outcome;
  outcome.exit_code = exit_code;
  outcome.file = file;
  outcome.reason = reason;
  return outcome;
}

// The suffix needs both --strict and a data loss status; other errors keep their plain message
// under --strict too.
Outcome Failure(const std::string& file, const absl::Status& status) {
  if (GlobalSettings().strict && absl::IsDataLoss(status)) {
    return Failure(file, absl::StrCat(status.message(), " (--strict)"));
  }
  return Failure(file, std::string(status.message()));
}

int Report(const Outcome& outcome, bool json_on_failure) {
  for (const std::string& w : outcome.warnings) {
    std::fprintf(stderr, "rectifier: warning: %s: %s\n", outcome.input.c_str(), w.c_str());
  }
  if (outcome.exit_code != kExitOk) {
    std::fprintf(stderr, "rectifier: %s: %s\n", outcome.file.c_str(), outcome.reason.c_str());
    if (json_on_failure && !GlobalSettings().quiet) {
      nlohmann::ordered_json line;
      line["input"] = outcome.input;
      line["error"] = {{"file", outcome.file},
                       {"reason", outcome.reason},
                       {"exit_code", outcome.exit_code}};
      // Goes to stdout in addition to the stderr line above, so a batch's stdout still has a line
      // for a failed input.
      std::printf("%s\n", line.dump().c_str());
    }
  } else if (!GlobalSettings().quiet) {
    std::printf("%s\n", outcome.report.dump().c_str());
  }
  // Pushes the line out now, so that a reader on a pipe does not wait for the buffer to fill.
  std::fflush(stdout);
  return outcome.exit_code;
}

PhotoReadSettings GlobalReadSettings() {
  PhotoReadSettings settings;
  settings.max_decode_bytes = GlobalSettings().decode_limit_bytes;
  settings.strict = GlobalSettings().strict;
  settings.cancel = GlobalSettings().cancel;
  return settings;
}

absl::Status ReadRgb(const std::string& path, int scale, Image<RgbPixel>* image,
                     std::vector<std::string>* warnings) {
  return ReadPhoto(path, scale, GlobalReadSettings(), image, nullptr, warnings);
}

void AddOrientationOption(CLI::App* cmd, std::string* orientation) {
  cmd->add_option("--orientation", *orientation,
                  "exif: turn the output upright as the photo's EXIF orientation says; raw: "
                  "keep the stored raster")
      ->check(CLI::IsMember({"exif", "raw"}))
      ->capture_default_str();
}

int OrientationFromOption(const std::string& option) {
  return option == "raw" ? 1 : kOrientationFromExif;
}

void AddFocalOption(CLI::App* cmd, std::string* focal) {
  cmd->add_option("--focal", *focal,
                  "the camera's field of view for the page's proportions: exif (stated in the "
                  "photo, else fixed), fixed (58 degrees diagonal), or a 35 mm equivalent "
                  "focal length in mm")
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string tells CLI11 that the text is accepted, any other is the error shown.
            // The range test also turns away "nan" and "inf", which SimpleAtod parses.
            double mm;
            if (text == "exif" || text == "fixed") return std::string();
            return absl::SimpleAtod(text, &mm) && mm >= 8 && mm <= 400
                       ? std::string()
                       : std::string("expected exif, fixed or a focal length of 8 to 400 mm");
          },
          "exif|fixed|MM"))
      ->capture_default_str();
}

// The number is parsed only when the option is neither word, so `mm` is read only after a
// successful parse: "50" gives the angle of a 50 mm equivalent. "exif" sets the flag and leaves
// the assumed angle as the fallback.
void SetFieldOfView(const std::string& option, PageJobOptions* job) {
  double mm;
  job->exif_field_of_view = option == "exif";
  job->field_of_view = option != "exif" && option != "fixed" && absl::SimpleAtod(option, &mm)
                           ? FieldOfViewOf35mmEquivalent(mm)
                           : kAssumedFieldOfView;
}

nlohmann::ordered_json SizeJson(int32_t width, int32_t height) {
  return {{"width", width}, {"height", height}};
}

}  // namespace tools
}  // namespace rectifier

