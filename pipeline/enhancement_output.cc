#include "pipeline/enhancement_output.h"

#include "image/jpeg_io.h"

namespace rectifier {

bool WriteEnhancementResult(EnhancementMethod applied, const Image<RgbPixel>& rgb,
                            const Image<uint8_t>& gray, const std::string& path,
                            int quality) {
  return IsGrayResult(applied) ? WriteJpegGray(gray, path.c_str(), quality)
                               : WriteJpegRgb(rgb, path.c_str(), quality);
}

}  // namespace rectifier
