/*
 * Turns the subcommands' shared options into page job settings, and the job's result into JSON.
 * The functions that register options bind them to the caller's variables; after parsing,
 * MethodFromName, FileSink and ApplyPageLayoutOptions carry the values into the job. Once it has
 * run, AddMethodJson and AddTurnJson report what it did. Method names are looked up both ways in
 * the one table kEnhancementMethods.
 */
#include "tools/methods.h"

#include "absl/strings/str_cat.h"
#include "pdf/pdf_writer.h"
#include "tools/commands.h"

namespace rectifier {
namespace tools {

std::vector<std::string> MethodNames() {
  std::vector<std::string> names;
  for (const EnhancementMethodNames& m : kEnhancementMethods) names.push_back(m.tool_name);
  return names;
}

// A name without a row gives kNone; the IsMember check on --method refuses such a name at parsing.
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

// The sink keeps the pointer, so files must outlive the job that uses it. Writing goes through
// Add, and nothing appears at out until the caller's Commit.
PageSink FileSink(const std::string& out, int quality, OutputFiles* files) {
  PageSink sink;
  sink.jpeg_path = out;
  sink.quality = quality;
  sink.place_file = [files](const std::string& path, const PageSink::FileWriter& write) {
    return files->Add(path, write);
  };
  return sink;
}

// capture_default_str reads the variables now, so they must already hold their defaults, and they
// must stay alive until parsing writes to them.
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

void AddPageLayoutOptions(CLI::App* cmd, PageLayoutOptions* options, bool upright, bool paper) {
  cmd->add_option("--rotate", options->rotate,
                  "turn every page clockwise by 0, 90, 180 or 270 degrees")
      ->check(CLI::IsMember({0, 90, 180, 270}))
      ->capture_default_str();
  if (upright) {
    cmd->add_option("--upright", options->upright,
                    "text: turn each page so that its text reads upright (before --rotate); "
                    "none: as photographed")
        ->check(CLI::IsMember({"none", "text"}))
        ->capture_default_str();
  }
  if (paper) {
    cmd->add_option("--paper", options->paper,
                    "the paper a page is printed on, for the JPEG's density and the PDF's "
                    "page size: auto (the standard paper within 3 % of the page's "
                    "proportions, else fit), a4, letter, legal, fit (the page's pixels at "
                    "--dpi)")
        ->check(CLI::IsMember({"auto", "a4", "letter", "legal", "fit"}))
        ->capture_default_str();
    cmd->add_option("--dpi", options->dpi, "dots per inch for fit")
        ->check(CLI::Range(1, 65535))
        ->capture_default_str();
  }
}

void ApplyPageLayoutOptions(const PageLayoutOptions& options, bool density, PageJobOptions* job) {
  job->quarter_turns = options.rotate / 90;
  job->upright_by_text = options.upright == "text";
  if (!density) return;
  Paper paper = Paper::kAuto;
  ParsePaper(options.paper, &paper);
  const int dpi = options.dpi;
  // The density depends on the page's size, known only when this is called. The captures are
  // copies, so options need not live that long. The caller assigns job->sink before this function,
  // since a later assignment would drop the callback.
  job->sink.dots_per_inch = [paper, dpi](int32_t width, int32_t height) {
    return LayOutPdfPage(paper, dpi, width, height).dots_per_inch;
  };
}

void AddTurnJson(const PageLayoutOptions& options, const PageJobResult& result,
                 nlohmann::ordered_json* report) {
  const bool by_text = options.upright == "text";
  // Nothing asked, nothing reported. Otherwise both turns add up within a full circle: --rotate
  // 270 with 2 text turns gives 270 + 180 = 450, reported as 90.
  if (options.rotate == 0 && !by_text) return;
  (*report)["rotation"] = (options.rotate + 90 * result.text_turns) % 360;
  if (!by_text) return;
  const TextOrientation& t = result.text_orientation;
  nlohmann::ordered_json text;
  // No lines at all: nothing to say either way.
  text["lines"] = t.line_evidence == 0 ? nlohmann::ordered_json(nullptr)
                                       : nlohmann::ordered_json(t.sideways ? "down" : "across");
  // Quarter turns of 2 or 3 count as upside down, 0 or 1 do not; null keeps undecided apart from
  // false.
  text["upside_down"] = t.flip_decided ? nlohmann::ordered_json(t.quarter_turns >= 2)
                                       : nlohmann::ordered_json(nullptr);
  (*report)["text"] = text;
}

}  // namespace tools
}  // namespace rectifier
