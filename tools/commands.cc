#include "tools/commands.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"

namespace rectifier {
namespace tools {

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
      line["error"] = {{"file", outcome.file},
                       {"reason", outcome.reason},
                       {"exit_code", outcome.exit_code}};
      std::printf("%s\n", line.dump().c_str());
    }
  } else if (!GlobalSettings().quiet) {
    std::printf("%s\n", outcome.report.dump().c_str());
  }
  std::fflush(stdout);
  return outcome.exit_code;
}

namespace {

template <typename Pixel>
absl::Status Read(const std::string& path, int scale, Image<RgbPixel>* rgb, Image<uint8_t>* gray,
                  std::vector<std::string>* warnings) {
  std::vector<std::string> found;
  JpegReadOptions options;
  options.max_decode_bytes = GlobalSettings().decode_limit_bytes;
  options.warnings = &found;
  absl::Status status =
      ReadJpegFile(path.c_str(), static_cast<int16_t>(scale), options, rgb, gray);
  if (!status.ok()) return status;
  if (GlobalSettings().strict && !found.empty()) {
    return absl::DataLossError(absl::StrCat(found[0], " (--strict)"));
  }
  for (std::string& w : found) {
    // A second read of the same file (scan) finds the same damage again.
    if (std::find(warnings->begin(), warnings->end(), w) == warnings->end()) {
      warnings->push_back(std::move(w));
    }
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status ReadRgb(const std::string& path, int scale, Image<RgbPixel>* image,
                     std::vector<std::string>* warnings) {
  return Read<RgbPixel>(path, scale, image, nullptr, warnings);
}

absl::Status ReadGray(const std::string& path, int scale, Image<uint8_t>* image,
                      std::vector<std::string>* warnings) {
  return Read<uint8_t>(path, scale, nullptr, image, warnings);
}

nlohmann::ordered_json SizeJson(int32_t width, int32_t height) {
  return {{"width", width}, {"height", height}};
}

}  // namespace tools
}  // namespace rectifier

