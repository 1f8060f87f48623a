#include <cstdio>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "enhance/enhancement.h"
#include "image/jpeg_io.h"
#include "tools/commands.h"

namespace rectifier {
namespace tools {
namespace {

struct NamedMethod {
  const char* name;
  EnhancementMethod method;
};

// The tool's short names for the methods.
constexpr NamedMethod kMethods[] = {
    {"none", EnhancementMethod::kNone},
    {"auto", EnhancementMethod::kAuto},
    {"color", EnhancementMethod::kOptimizeForColor},
    {"bw", EnhancementMethod::kOptimizeForBw},
    {"color-drawing", EnhancementMethod::kOptimizeForColorDrawing},
};

const char* ShortName(EnhancementMethod method) {
  for (const NamedMethod& m : kMethods) {
    if (m.method == method) return m.name;
  }
  return "?";
}

struct EnhanceArgs {
  std::string in;
  std::string out;
  std::string method = "auto";
  int quality = 80;
};

int RunEnhance(const EnhanceArgs& args) {
  EnhancementMethod method = EnhancementMethod::kAuto;
  for (const NamedMethod& m : kMethods) {
    if (args.method == m.name) method = m.method;
  }
  Image<RgbPixel> photo;
  if (!ReadJpegRgb(args.in.c_str(), 1, &photo)) {
    return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
  }
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;
  const EnhancementMethod applied = ApplyEnhancement(photo, method, &rgb, &gray);
  const bool written = IsGrayResult(applied) ? WriteJpegGray(gray, args.out.c_str(), args.quality)
                                             : WriteJpegRgb(rgb, args.out.c_str(), args.quality);
  if (!written) return Fail(absl::StrCat(args.out, ": cannot write"));
  const std::string how = method == EnhancementMethod::kAuto
                              ? absl::StrCat(ShortName(applied), " (chosen by auto)")
                              : ShortName(applied);
  std::printf("enhanced %s (%d x %d) with %s into %s\n", args.in.c_str(), photo.width,
              photo.height, how.c_str(), args.out.c_str());
  return 0;
}

}  // namespace

void AddEnhanceCommand(CLI::App* app, int* status) {
  auto args = std::make_shared<EnhanceArgs>();
  CLI::App* cmd = app->add_subcommand("enhance", "enhance a document photo");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("OUT", args->out, "output JPEG (one-component for bw)")->required();
  cmd->add_option("--method", args->method, "none, auto, color, bw or color-drawing")
      ->check(CLI::IsMember({"none", "auto", "color", "bw", "color-drawing"}))
      ->capture_default_str();
  cmd->add_option("--quality", args->quality, "JPEG quality")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  cmd->callback([args, status] { *status = RunEnhance(*args); });
}

}  // namespace tools
}  // namespace rectifier
