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
  // The first byte picks the scale, the colour and a region to decode (none,
  // or a rectangle from its top bits); the rest is the file.
  const int16_t scales[] = {1, 2, 4, 8};
  const int16_t scale = scales[data[0] & 3];
  const bool gray = (data[0] & 4) != 0;
  const int region = data[0] >> 4;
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
      if (region != 0) {
        // Cropped and skipped decodes, as rectification asks for them.
        options.region = [region](int32_t width, int32_t height) {
          const int32_t x0 = width * (region & 3) / 5, y0 = height * (region >> 2) / 5;
          return rectifier::PixelRect{x0, y0, x0 + width / 3 + 1, y0 + height / 4 + 1};
        };
      }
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
