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

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_METHODS_H_
