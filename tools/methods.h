// What the subcommands share: the short method names of the command line and
// enhancing a page and writing it in the form its method produces.
#ifndef RECTIFIER_TOOLS_METHODS_H_
#define RECTIFIER_TOOLS_METHODS_H_

#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "enhance/enhancement.h"
#include "image/image.h"

namespace rectifier {
namespace tools {

// "none", "auto", "color", "bw", "color-drawing".
std::vector<std::string> MethodNames();
// `name` must be one of MethodNames().
EnhancementMethod MethodFromName(const std::string& name);
const char* MethodName(EnhancementMethod method);

// Enhances `page` with `method` and writes the result to `out` (gray for
// black-and-white, RGB otherwise). Returns false, having printed why, when
// the file cannot be written; *applied gets the method applied.
bool EnhanceAndWrite(const Image<RgbPixel>& page, EnhancementMethod method,
                     const std::string& out, int quality, EnhancementMethod* applied);

// The options --method (one of MethodNames()) and --quality (1 ... 100),
// showing the defaults that *method and *quality hold.
void AddMethodAndQualityOptions(CLI::App* cmd, std::string* method, int* quality);

// "bw" or "color (chosen by auto)".
std::string DescribeApplied(EnhancementMethod requested, EnhancementMethod applied);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_METHODS_H_
