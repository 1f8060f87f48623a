// rectifier: the library's jobs on JPEG files, from the command line.
#include <cstdio>
#include <exception>
#include <new>

#include "CLI/CLI.hpp"
#include "tools/commands.h"

namespace rectifier {
namespace tools {

int Fail(const std::string& message) {
  std::fprintf(stderr, "rectifier: %s\n", message.c_str());
  return 1;
}

namespace {
JpegReadOptions read_options;
}  // namespace

bool ReadRgb(const std::string& path, int scale, Image<RgbPixel>* image) {
  return ReadJpeg(path.c_str(), static_cast<int16_t>(scale), read_options, image, nullptr);
}

bool ReadGray(const std::string& path, int scale, Image<uint8_t>* image) {
  return ReadJpeg(path.c_str(), static_cast<int16_t>(scale), read_options, nullptr, image);
}

// Megabytes of --decode-limit into the readers' limit.
void SetDecodeLimit(int64_t megabytes) { read_options.max_decode_bytes = megabytes * 1000000; }

}  // namespace tools
}  // namespace rectifier

int main(int argc, char** argv) {
  CLI::App app{"rectifier: finds, flattens and enhances document photos"};
  app.require_subcommand(1);
  int64_t decode_limit_mb = rectifier::kDefaultDecodeLimitBytes / 1000000;
  app.add_option("--decode-limit", decode_limit_mb,
                 "Refuse a JPEG whose decoding would hold more than this many megabytes "
                 "(default: a 16384 x 16384 RGB picture)")
      ->check(CLI::Range(int64_t{1}, int64_t{1} << 30))
      ->each([](const std::string& v) { rectifier::tools::SetDecodeLimit(std::stoll(v)); });
  int status = 0;
  rectifier::tools::AddEnhanceCommand(&app, &status);
  rectifier::tools::AddDetectCommand(&app, &status);
  rectifier::tools::AddRectifyCommand(&app, &status);
  rectifier::tools::AddScanCommand(&app, &status);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  } catch (const std::bad_alloc&) {
    return rectifier::tools::Fail("out of memory");
  }
  return status;
}
