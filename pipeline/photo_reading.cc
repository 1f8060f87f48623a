/*
 * Reads a JPEG's pixels, or only its header, under one policy for warnings. Both readers gather
 * warnings in a local list, return the codec's own error at once, and otherwise let TakeWarnings
 * fail the read or merge the list into the caller's.
 */
#include "pipeline/photo_reading.h"

#include <algorithm>
#include <utility>

namespace rectifier {
namespace {

absl::Status TakeWarnings(const PhotoReadSettings& settings, std::vector<std::string> found,
                          std::vector<std::string>* warnings) {
  if (settings.strict && !found.empty()) return absl::DataLossError(found[0]);
  for (std::string& w : found) {
    // Searching the growing list also drops repeats within `found`: a, b, a merged into a list
    // holding b gives b, a.
    if (std::find(warnings->begin(), warnings->end(), w) == warnings->end()) {
      warnings->push_back(std::move(w));
    }
  }
  return absl::OkStatus();
}

}  // namespace

absl::Status ReadPhoto(const std::string& path, int scale, const PhotoReadSettings& settings,
                       Image<RgbPixel>* rgb, Image<uint8_t>* gray,
                       std::vector<std::string>* warnings, ExifInfo* exif,
                       const RegionOfSize& region) {
  std::vector<std::string> found;
  JpegReadOptions options;
  options.max_decode_bytes = settings.max_decode_bytes;
  options.cancel = settings.cancel;
  options.warnings = &found;
  options.exif = exif;
  options.region = region;
  absl::Status status = ReadJpegFile(path.c_str(), static_cast<int16_t>(scale), options, rgb, gray);
  // Warnings gathered before a failure are dropped with the local list.
  if (!status.ok()) return status;
  return TakeWarnings(settings, std::move(found), warnings);
}

absl::Status ReadPhotoHeader(const std::string& path, const PhotoReadSettings& settings,
                             int32_t* width, int32_t* height, ExifInfo* exif,
                             std::vector<std::string>* warnings) {
  std::vector<std::string> found;
  absl::Status status = ReadJpegFileInfo(path.c_str(), width, height, exif, &found);
  if (!status.ok()) return status;
  // A strict failure arises after the header was read, so the outputs may already be filled.
  return TakeWarnings(settings, std::move(found), warnings);
}

}  // namespace rectifier
