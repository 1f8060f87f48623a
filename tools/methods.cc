/*
 * Connects the method names of the command line with the library's enhancement methods, and
 * carries a chosen method through to a written file and its report. The lookups all walk the one
 * table kEnhancementMethods, so the option check, the parsing and the report agree on the names.
 * EnhanceAndWrite queues its result in the caller's OutputFiles, and the caller must still commit
 * it.
 */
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

// A name missing from the table gives kNone, the same value as asking for no enhancement. Callers
// rely on the option check to refuse unknown names first.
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

absl::Status EnhanceAndWrite(Image<RgbPixel>* page, EnhancementMethod method,
                             const std::string& out, int quality, OutputFiles* files,
                             EnhancementMethod* applied) {
  // The RGB methods work in the page itself: no second copy of it.
  Image<uint8_t> gray;
  *applied = ApplyEnhancement(*page, method, page, &gray);
  // The lambda refers to locals such as gray. That works because Add calls it before returning and
  // does not keep it.
  return files->Add(out, [&](const char* temp) {
    return WriteEnhancementResult(*applied, *page, gray, temp, quality);
  });
}

// The pointers must stay valid until parsing is over, and their targets must hold the defaults
// already, since capture_default_str reads them here.
void AddMethodAndQualityOptions(CLI::App* cmd, std::string* method, int* quality) {
  cmd->add_option("--method", *method, "none, auto, color, bw or color-drawing")
      ->check(CLI::IsMember(MethodNames()))
      ->capture_default_str();
  cmd->add_option("--quality", *quality, "JPEG quality")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
}

void AddMethodJson(EnhancementMethod requested, EnhancementMethod applied,
                   nlohmann::ordered_json* report) {
  // An automatic choice that ends in black-and-white gives method_requested "auto" and method
  // "bw".
  if (requested == EnhancementMethod::kAuto) (*report)["method_requested"] = "auto";
  (*report)["method"] = MethodName(applied);
}

}  // namespace tools
}  // namespace rectifier
