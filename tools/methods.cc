#include "tools/methods.h"

#include "absl/strings/str_cat.h"
#include "pipeline/enhancement_output.h"
#include "tools/commands.h"

namespace rectifier {
namespace tools {

std::vector<std::string> MethodNames() {
  std::vector<std::string> names;
  for (const EnhancementMethodNames& m : kEnhancementMethods) names.push_back(m.tool_name);
  return names;
}

EnhancementMethod MethodFromName(const std::string& name) {
  for (const EnhancementMethodNames& m : kEnhancementMethods) {
    if (name == m.tool_name) return m.method;
  }
  return EnhancementMethod::kNone;
}

const char* MethodName(EnhancementMethod method) {
  for (const EnhancementMethodNames& m : kEnhancementMethods) {
    if (m.method == method) return m.tool_name;
  }
  return "?";
}

bool EnhanceAndWrite(const Image<RgbPixel>& page, EnhancementMethod method,
                     const std::string& out, int quality, EnhancementMethod* applied) {
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;
  *applied = ApplyEnhancement(page, method, &rgb, &gray);
  const bool written = WriteEnhancementResult(*applied, rgb, gray, out, quality);
  if (!written) Fail(absl::StrCat(out, ": cannot write"));
  return written;
}

void AddMethodAndQualityOptions(CLI::App* cmd, std::string* method, int* quality) {
  cmd->add_option("--method", *method, "none, auto, color, bw or color-drawing")
      ->check(CLI::IsMember(MethodNames()))
      ->capture_default_str();
  cmd->add_option("--quality", *quality, "JPEG quality")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
}

std::string DescribeApplied(EnhancementMethod requested, EnhancementMethod applied) {
  if (requested == EnhancementMethod::kAuto) {
    return absl::StrCat(MethodName(applied), " (chosen by auto)");
  }
  return MethodName(applied);
}

}  // namespace tools
}  // namespace rectifier
