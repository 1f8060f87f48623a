#include <string>

#include "absl/strings/str_cat.h"
#include "enhance/optimize_for_color.h"
#include "image/jpeg_io.h"
#include "tools/commands.h"

namespace rectifier {
namespace tools {
namespace {

struct EnhanceArgs {
  std::string in;
  std::string out;
  std::string method = "color";
  int quality = 80;
};

int RunEnhance(const EnhanceArgs& args) {
  Image<RgbPixel> photo;
  if (!ReadJpegRgb(args.in.c_str(), 1, &photo)) {
    return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
  }
  Image<RgbPixel> page;
  OptimizeForColor(photo, &page);
  if (!WriteJpegRgb(page, args.out.c_str(), args.quality)) {
    return Fail(absl::StrCat(args.out, ": cannot write"));
  }
  std::printf("enhanced %s (%d x %d) with %s into %s\n", args.in.c_str(), photo.width,
              photo.height, args.method.c_str(), args.out.c_str());
  return 0;
}

}  // namespace

void AddEnhanceCommand(CLI::App* app, int* status) {
  auto args = std::make_shared<EnhanceArgs>();
  CLI::App* cmd = app->add_subcommand("enhance", "enhance a document photo");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("OUT", args->out, "output JPEG")->required();
  cmd->add_option("--method", args->method, "enhancement method")
      ->check(CLI::IsMember({"color"}));
  cmd->add_option("--quality", args->quality, "JPEG quality")->check(CLI::Range(1, 100));
  cmd->callback([args, status] { *status = RunEnhance(*args); });
}

}  // namespace tools
}  // namespace rectifier
