/*
 * Holds what the subcommands share: the process-wide settings, the making and printing of
 * outcomes, the JPEG reads and the options common to several commands. ReadRgb and ReadGray go
 * through Read, which applies the decoding limit; like ReadHeader, it passes the codec's warnings
 * to TakeWarnings, where --strict turns the first into an error. Report prints an outcome and
 * gives back its exit code. The settings must be filled in before any read or report, since these
 * look them up as they run.
 */
#include "tools/commands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "image/orientation.h"
#include "rectify/quad_rectifier.h"

namespace rectifier {
namespace tools {

Settings& GlobalSettings() {
  // Built on the first call. It has no lock, so it must not change once work runs on several
  // threads.
  static Settings settings;
  return settings;
}

// The outcome starts afresh, so warnings gathered before the failure are not carried over, and
// input stays empty until the caller sets it.
Outcome Failure(const std::string& file, const std::string& reason, int exit_code) {
  Outcome outcome;
  outcome.exit_code = exit_code;
  outcome.file = file;
  outcome.reason = reason;
  return outcome;
}

Outcome Failure(const std::string& file, const absl::Status& status) {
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
      // Each inner pair starts with a string, so the JSON library builds an object from this list
      // and not an array.
      line["error"] = {{"file", outcome.file},
                       {"reason", outcome.reason},
                       {"exit_code", outcome.exit_code}};
      std::printf("%s\n", line.dump().c_str());
    }
  } else if (!GlobalSettings().quiet) {
    std::printf("%s\n", outcome.report.dump().c_str());
  }
  // Sends the line out as its input completes; into a pipe or a file it would otherwise wait for
  // the buffer to fill.
  std::fflush(stdout);
  return outcome.exit_code;
}

namespace {

// Under --strict the first warning fails the input; otherwise they are added
// to *warnings, without the ones it already holds (a second read of the
// same file, as scan makes, finds the same damage again).
absl::Status TakeWarnings(std::vector<std::string> found, std::vector<std::string>* warnings) {
  if (GlobalSettings().strict && !found.empty()) {
    return absl::DataLossError(absl::StrCat(found[0], " (--strict)"));
  }
  for (std::string& w : found) {
    // Compared by full text: with A already held and A and B found, just B is added.
    if (std::find(warnings->begin(), warnings->end(), w) == warnings->end()) {
      warnings->push_back(std::move(w));
    }
  }
  return absl::OkStatus();
}

// Shared by both readers, each of which passes null for the kind of picture it does not want.
absl::Status Read(const std::string& path, int scale, Image<RgbPixel>* rgb, Image<uint8_t>* gray,
                  std::vector<std::string>* warnings, ExifInfo* exif,
                  const RegionOfSize& region) {
  std::vector<std::string> found;
  JpegReadOptions options;
  options.max_decode_bytes = GlobalSettings().decode_limit_bytes;
  options.warnings = &found;
  options.exif = exif;
  options.region = region;
  absl::Status status =
      ReadJpegFile(path.c_str(), static_cast<int16_t>(scale), options, rgb, gray);
  // A failed read returns its error alone; the warnings collected in found are dropped.
  if (!status.ok()) return status;
  return TakeWarnings(std::move(found), warnings);
}

}  // namespace

absl::Status ReadHeader(const std::string& path, int32_t* width, int32_t* height, ExifInfo* exif,
                        std::vector<std::string>* warnings) {
  std::vector<std::string> found;
  absl::Status status = ReadJpegFileInfo(path.c_str(), width, height, exif, &found);
  if (!status.ok()) return status;
  return TakeWarnings(std::move(found), warnings);
}

absl::Status ReadRgb(const std::string& path, int scale, Image<RgbPixel>* image,
                     std::vector<std::string>* warnings, ExifInfo* exif,
                     const RegionOfSize& region) {
  return Read(path, scale, image, nullptr, warnings, exif, region);
}

absl::Status ReadGray(const std::string& path, int scale, Image<uint8_t>* image,
                      std::vector<std::string>* warnings, ExifInfo* exif) {
  return Read(path, scale, nullptr, image, warnings, exif, nullptr);
}

void AddOrientationOption(CLI::App* cmd, std::string* orientation) {
  cmd->add_option("--orientation", *orientation,
                  "exif: turn the output upright as the photo's EXIF orientation says; raw: "
                  "keep the stored raster")
      ->check(CLI::IsMember({"exif", "raw"}))
      ->capture_default_str();
}

int ChosenOrientation(const std::string& option, const ExifInfo& exif) {
  // Orientation 1 is the one that changes nothing, so raw leaves the raster as stored.
  return option == "raw" ? 1 : NormalOrientation(exif.orientation);
}

void AddFocalOption(CLI::App* cmd, std::string* focal) {
  cmd->add_option("--focal", *focal,
                  "the camera's field of view for the page's proportions: exif (stated in the "
                  "photo, else fixed), fixed (58 degrees diagonal), or a 35 mm equivalent "
                  "focal length in mm")
      ->check(CLI::Validator(
          [](std::string& text) {
            // CLI11 takes an empty string from a validator as acceptance and any other text as the
            // error to show. The number must fill the whole text, so 35 passes and 35mm does not;
            // a NaN fails both comparisons.
            double mm;
            if (text == "exif" || text == "fixed") return std::string();
            return absl::SimpleAtod(text, &mm) && mm >= 8 && mm <= 400
                       ? std::string()
                       : std::string("expected exif, fixed or a focal length of 8 to 400 mm");
          },
          "exif|fixed|MM"))
      ->capture_default_str();
}

double ChosenFieldOfView(const std::string& option, const ExifInfo& exif, int32_t width,
                         int32_t height) {
  if (option == "fixed") return kAssumedFieldOfView;
  double mm;
  // The validator has already held a number to 8 to 400, so no range is checked here. Other text
  // that does not parse falls through to the EXIF case.
  if (option != "exif" && absl::SimpleAtod(option, &mm)) return FieldOfViewOf35mmEquivalent(mm);
  const double stated = ExifFieldOfView(exif, width, height);
  // A result of 0 or less counts as nothing stated.
  return stated > 0 ? stated : kAssumedFieldOfView;
}

nlohmann::ordered_json SizeJson(int32_t width, int32_t height) {
  return {{"width", width}, {"height", height}};
}

}  // namespace tools
}  // namespace rectifier

