#include "tools/existing_outputs.h"

#include <sys/stat.h>

#include <cstdint>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"

namespace rectifier {
namespace tools {

std::string RefuseExistingOutputs(const std::vector<std::string>& outputs, bool overwrite) {
  for (const std::string& path : outputs) {
    if (path.empty()) continue;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) return absl::StrCat(path, ": is a directory");
    if (overwrite) continue;
    int32_t width = 0, height = 0;
    if (S_ISREG(st.st_mode) &&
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
