#include "tools/methods.h"

#include "absl/strings/str_cat.h"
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

PageSink FileSink(const std::string& out, int quality, OutputFiles* files) {
  PageSink sink;
  sink.jpeg_path = out;
  sink.quality = quality;
  sink.place_file = [files](const std::string& path, const PageSink::FileWriter& write) {
    return files->Add(path, write);
  };
  return sink;
}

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
  if (requested == EnhancementMethod::kAuto) (*report)["method_requested"] = "auto";
  (*report)["method"] = MethodName(applied);
}

}  // namespace tools
}  // namespace rectifier
