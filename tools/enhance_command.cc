#include <cstdio>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "tools/commands.h"
#include "tools/methods.h"

namespace rectifier {
namespace tools {
namespace {

struct EnhanceArgs {
  std::string in;
  std::string out;
  std::string method = "auto";
  int quality = 80;
};

int RunEnhance(const EnhanceArgs& args) {
  const EnhancementMethod method = MethodFromName(args.method);
  Image<RgbPixel> photo;
  if (!ReadRgb(args.in, 1, &photo)) {
    return Fail(absl::StrCat(args.in, ": cannot read as JPEG"));
  }
  EnhancementMethod applied;
  if (!EnhanceAndWrite(photo, method, args.out, args.quality, &applied)) return 1;
  std::printf("enhanced %s (%d x %d) with %s into %s\n", args.in.c_str(), photo.width,
              photo.height, DescribeApplied(method, applied).c_str(), args.out.c_str());
  return 0;
}

}  // namespace

void AddEnhanceCommand(CLI::App* app, int* status) {
  auto args = std::make_shared<EnhanceArgs>();
  CLI::App* cmd = app->add_subcommand("enhance", "enhance a document photo");
  cmd->add_option("IN", args->in, "input JPEG")->required();
  cmd->add_option("OUT", args->out, "output JPEG (one-component for bw)")->required();
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  cmd->callback([args, status] { *status = RunEnhance(*args); });
}

}  // namespace tools
}  // namespace rectifier
