#include "pipeline/enhancement_output.h"

#include "image/jpeg_io.h"

namespace rectifier {

absl::Status WriteEnhancementResult(EnhancementMethod applied, const Image<RgbPixel>& rgb,
                                    const Image<uint8_t>& gray, const std::string& path,
                                    int quality, const Cancellation* cancel) {
  return IsGrayResult(applied)
             ? WriteJpegFile(ImageView<uint8_t>(gray), path.c_str(), quality, 0, cancel)
             : WriteJpegFile(ImageView<RgbPixel>(rgb), path.c_str(), quality, 0, cancel);
}

}  // namespace rectifier
