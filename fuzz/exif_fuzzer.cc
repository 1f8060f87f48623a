// Arbitrary bytes as an APP1 EXIF payload (after the "Exif\0\0" header that
// the reader looks for): parsed, and the field of view taken, as a photo's
// header gets them. Any verdict is fine; a crash, a hang or a field out of
// range is not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), data, data + size);
  rectifier::ExifInfo info;
  std::string problem;
  if (rectifier::ParseExif(block.data(), block.size(), &info, &problem)) {
    if (info.orientation < 1 || info.orientation > 8) __builtin_trap();
    const double fov = rectifier::ExifFieldOfView(info, 4000, 3000);
    if (!(fov == 0 || (fov > 0.17 && fov < 2.62))) __builtin_trap();
  } else if (problem.empty()) {
    __builtin_trap();  // refused without a reason
  }
  return 0;
}
