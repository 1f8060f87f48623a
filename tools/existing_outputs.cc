#include "tools/existing_outputs.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"

namespace rectifier {
namespace tools {

std::string RefuseExistingOutputs(const std::vector<std::string>& outputs, bool overwrite) {
  for (const std::string& path : outputs) {
    if (path.empty()) continue;
    // std::filesystem, whose status works on 32-bit ARM as well, where a
    // plain stat() can fail on a file that is there.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) continue;
    if (std::filesystem::is_directory(status)) return absl::StrCat(path, ": is a directory");
    if (overwrite) continue;
    int32_t width = 0, height = 0;
    if (std::filesystem::is_regular_file(status) &&
        ReadJpegFileInfo(path.c_str(), &width, &height, nullptr, nullptr).ok()) {
      return absl::StrCat(path, ": exists and is a photo (a JPEG of ", width, " x ", height,
                          "); not replaced without --overwrite (several inputs go with "
                          "--out-dir DIR or --pdf OUT.pdf)");
    }
    return absl::StrCat(path, ": exists; not replaced without --overwrite");
  }
  return std::string();
}

}  // namespace tools
}  // namespace rectifier
