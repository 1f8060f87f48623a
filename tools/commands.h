// The subcommands of the rectifier tool and what they share: the global
// settings, the outcome of one input and how it is reported.
//
// Every command works on inputs one at a time through a function that returns
// an Outcome and prints nothing; Report prints it: on success one JSON object
// on stdout (nothing under --quiet), on failure one line "rectifier: FILE:
// reason" on stderr, and before either one line "rectifier: warning: FILE:
// reason" for a damaged but decodable input.
#ifndef RECTIFIER_TOOLS_COMMANDS_H_
#define RECTIFIER_TOOLS_COMMANDS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "absl/status/status.h"
#include "image/image.h"
#include "image/jpeg_io.h"
#include "nlohmann/json.hpp"
#include "pipeline/page_job.h"
#include "pipeline/photo_reading.h"
#include "util/cancellation.h"

namespace rectifier {
namespace tools {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoPage = 3;

// What the command line's global options set, before any input is read.
struct Settings {
  int64_t decode_limit_bytes = kDefaultDecodeLimitBytes;
  bool strict = false;  // a warning fails the input
  bool quiet = false;   // no JSON on stdout
  bool overwrite = false;  // outputs that are already there may be replaced
  const Cancellation* cancel = nullptr;  // polled by every read and page job
};

// The JPEG quality of every command unless --quality says otherwise.
inline constexpr int kDefaultQuality = 90;
Settings& GlobalSettings();

struct Outcome {
  int exit_code = kExitOk;
  std::string file;    // the file a failure names
  std::string reason;  // why it failed
  // Reasons of damage found in the input, each printed naming `input`.
  std::string input;
  std::vector<std::string> warnings;
  nlohmann::ordered_json report;  // printed on success
  // The page's JPEG, for a command that hands it on (scan --pdf).
  std::vector<uint8_t> jpeg;
};

Outcome Failure(const std::string& file, const std::string& reason, int exit_code = kExitFailed);
// The status's message; damage that --strict made a failure says so.
Outcome Failure(const std::string& file, const absl::Status& status);

// Prints `outcome` as the header describes; returns its exit code. With
// `json_on_failure` (batches: one line per input) a failure also prints
// {"input", "error": {"file", "reason", "exit_code"}} on stdout.
int Report(const Outcome& outcome, bool json_on_failure = false);

// The reading settings of the global options: the decoding limit, --strict
// and the cancellation.
PhotoReadSettings GlobalReadSettings();

// Reads `path` at 1/scale with the global settings, adding the codec's
// warnings to *warnings (see ReadPhoto).
absl::Status ReadRgb(const std::string& path, int scale, Image<RgbPixel>* image,
                     std::vector<std::string>* warnings);

// --orientation exif|raw: whether the EXIF orientation is applied (the
// default) or the raster kept as stored.
void AddOrientationOption(CLI::App* cmd, std::string* orientation);
// The page job's orientation for that option: kOrientationFromExif or 1.
int OrientationFromOption(const std::string& option);

// --focal exif|fixed|MM: the camera's field of view for the page's
// proportions, from EXIF (the default; the fixed one when EXIF says
// nothing), the fixed assumption, or a 35 mm equivalent focal length.
void AddFocalOption(CLI::App* cmd, std::string* focal);
// Sets the page job's field of view as that option says.
void SetFieldOfView(const std::string& option, PageJobOptions* job);

// {"width": w, "height": h}
nlohmann::ordered_json SizeJson(int32_t width, int32_t height);

// Each adds its subcommand to `app`; when the command line names it, *run is
// set to the work, which returns the exit status. It runs after the whole
// command line was parsed, so that the global settings apply.
using Run = std::function<int()>;
void AddEnhanceCommand(CLI::App* app, Run* run);
void AddDetectCommand(CLI::App* app, Run* run);
void AddRectifyCommand(CLI::App* app, Run* run);
void AddScanCommand(CLI::App* app, Run* run);
void AddTrackCommand(CLI::App* app, Run* run);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_COMMANDS_H_
