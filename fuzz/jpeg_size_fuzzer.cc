// Arbitrary bytes through the header-only size reader.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "image/jpeg_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rectifier::fuzz::MemoryFile file(data, size);
  int32_t width = -1, height = -1;
  if (rectifier::ReadJpegFileInfo(file.path(), &width, &height, nullptr, nullptr).ok() &&
      (width <= 0 || height <= 0)) {
    __builtin_trap();  // a size was reported that no picture has
  }
  return 0;
}
