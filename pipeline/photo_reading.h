// Reading a photo the way every caller of the page job reads it: one decoding
// limit, the codec's warnings gathered without repeats, and damage that may be
// made a failure.
#ifndef RECTIFIER_PIPELINE_PHOTO_READING_H_
#define RECTIFIER_PIPELINE_PHOTO_READING_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "image/exif.h"
#include "image/image.h"
#include "image/jpeg_io.h"
#include "util/cancellation.h"

namespace rectifier {

struct PhotoReadSettings {
  // The one decoding limit of the natives and the tool alike.
  int64_t max_decode_bytes = kDefaultDecodeLimitBytes;
  // A codec warning fails the read: a DataLoss status whose message is the
  // first warning.
  bool strict = false;
  const Cancellation* cancel = nullptr;
};

using RegionOfSize = std::function<PixelRect(int32_t width, int32_t height)>;

// Decodes `path` at 1/scale into *rgb if given, else into *gray, adding the
// codec's warnings to *warnings without the ones it already holds (a second
// read of the same file finds the same damage again). With `exif`, also the
// file's EXIF block; with `region`, only the pixels it names (see
// JpegReadOptions::region). The reader's reason on failure.
absl::Status ReadPhoto(const std::string& path, int scale, const PhotoReadSettings& settings,
                       Image<RgbPixel>* rgb, Image<uint8_t>* gray,
                       std::vector<std::string>* warnings, ExifInfo* exif = nullptr,
                       const RegionOfSize& region = nullptr);

// The JPEG's stored size and EXIF block from its header, its warning (a
// malformed EXIF block) taken as ReadPhoto takes the codec's.
absl::Status ReadPhotoHeader(const std::string& path, const PhotoReadSettings& settings,
                             int32_t* width, int32_t* height, ExifInfo* exif,
                             std::vector<std::string>* warnings);

}  // namespace rectifier

#endif  // RECTIFIER_PIPELINE_PHOTO_READING_H_
