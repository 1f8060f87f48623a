// What the subcommands share: the short method names of the command line and
// the page job's sink into the command's output files.
#ifndef RECTIFIER_TOOLS_METHODS_H_
#define RECTIFIER_TOOLS_METHODS_H_

#include <functional>
#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "absl/status/status.h"
#include "enhance/enhancement.h"
#include "image/image.h"
#include "nlohmann/json.hpp"
#include "pipeline/page_job.h"
#include "tools/batch.h"
#include "tools/output_files.h"

namespace rectifier {
namespace tools {

// "none", "auto", "color", "bw", "color-drawing".
std::vector<std::string> MethodNames();
// `name` must be one of MethodNames().
EnhancementMethod MethodFromName(const std::string& name);
const char* MethodName(EnhancementMethod method);

// A page job's sink that writes `out` among `files`, moved into place with
// them on Commit.
PageSink FileSink(const std::string& out, int quality, OutputFiles* files);

// The options --method (one of MethodNames()) and --quality (1 ... 100),
// showing the defaults that *method and *quality hold.
void AddMethodAndQualityOptions(CLI::App* cmd, std::string* method, int* quality);

// "method_requested" (only when it was auto) and "method", the one applied.
void AddMethodJson(EnhancementMethod requested, EnhancementMethod applied,
                   nlohmann::ordered_json* report);

// How the page is turned and how large it is printed, shared by scan,
// rectify and (for the turn) enhance.
struct PageLayoutOptions {
  int rotate = 0;               // --rotate: clockwise degrees, 0, 90, 180 or 270
  std::string upright = "none";  // --upright text|none
  std::string paper = "auto";   // --paper: auto, a4, letter, legal, fit
  int dpi = 300;                // --dpi: for fit, and auto without a near paper
};

// --rotate; with `upright`, --upright; with `paper`, --paper and --dpi.
void AddPageLayoutOptions(CLI::App* cmd, PageLayoutOptions* options, bool upright, bool paper);

// The page job's turns, its upright-by-text and the JPEG's density: that of
// the paper the page goes on (see LayOutPdfPage), else --dpi. `density`
// false (enhance): none, as before.
void ApplyPageLayoutOptions(const PageLayoutOptions& options, bool density, PageJobOptions* job);

// "rotation" (the clockwise degrees the page was turned in all) when --rotate
// or --upright text was given, and "text" ({"lines": "across"|"down",
// "upside_down": true|false|null for undecided}) with --upright text.
void AddTurnJson(const PageLayoutOptions& options, const PageJobResult& result,
                 nlohmann::ordered_json* report);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_METHODS_H_
