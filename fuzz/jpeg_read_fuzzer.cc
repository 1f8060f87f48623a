// Arbitrary bytes through the JPEG readers, gray and RGB, at every scale.
// A read may fail or throw std::bad_alloc for a header too large; it must
// leave the target untouched then, give its reason, and never crash.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "image/jpeg_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using rectifier::Image;
  if (size < 1) return 0;
  // The first byte picks the scale and the colour; the rest is the file.
  const int16_t scales[] = {1, 2, 4, 8};
  const int16_t scale = scales[data[0] & 3];
  const bool gray = (data[0] & 4) != 0;
  rectifier::fuzz::MemoryFile file(data + 1, size - 1);
  try {
    if (gray) {
      Image<uint8_t> image(3, 2);
      const uint8_t* before = image.data;
      if (!rectifier::ReadJpegGray(file.path(), scale, &image) &&
          (image.data != before || image.width != 3 || image.height != 2)) {
        __builtin_trap();  // a failed read changed its target
      }
    } else {
      // With the warnings, reasons and EXIF block asked for, as the tool reads.
      std::vector<std::string> warnings;
      rectifier::ExifInfo exif;
      rectifier::JpegReadOptions options;
      options.warnings = &warnings;
      options.exif = &exif;
      Image<rectifier::RgbPixel> image;
      const absl::Status status =
          rectifier::ReadJpegFile(file.path(), scale, options, &image, nullptr);
      if (!status.ok() && status.message().empty()) __builtin_trap();  // a failure without a reason
      if (warnings.size() > rectifier::kMaxJpegWarnings) __builtin_trap();
      if (exif.orientation < 1 || exif.orientation > 8) __builtin_trap();
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
