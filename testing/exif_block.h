// EXIF blocks written by hand, byte by byte, for tests and the generator's
// phone-like photos: a little-endian TIFF structure with IFD0 and an EXIF
// sub-IFD, and the JPEG file with it as its first segment.
#ifndef RECTIFIER_TESTING_EXIF_BLOCK_H_
#define RECTIFIER_TESTING_EXIF_BLOCK_H_

#include <cstdint>
#include <string>
#include <vector>

namespace rectifier {
namespace test_support {

struct ExifFields {
  int orientation = 0;             // 0: no tag
  double focal_length_mm = 0;      // 0: no tag (written as a rational of 1/1000 mm)
  int focal_length_35mm = 0;       // 0: no tag
  double focal_plane_x_per_mm = 0; // 0: no tags (written per centimetre, unit 3)
  int32_t pixel_x_dimension = 0;   // 0: no tag
  int32_t pixel_y_dimension = 0;
  // IFD1, the thumbnail's (compression and resolution unit only), at the end
  // of the block, as phones write it: its next-IFD offset is the last four
  // bytes.
  bool ifd1 = false;
};

// The APP1 payload: "Exif\0\0" and the TIFF structure of `fields`.
std::vector<uint8_t> MakeExifBlock(const ExifFields& fields);

// `jpeg` with an APP1 segment of `payload` right after its SOI marker; the
// file unchanged when it does not start with SOI or the payload is too long.
std::vector<uint8_t> WithApp1(const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& payload);

// Reads, inserts and writes back; false when the file cannot be read or written.
bool AddExifToFile(const std::string& path, const std::vector<uint8_t>& payload);

}  // namespace test_support
}  // namespace rectifier

#endif  // RECTIFIER_TESTING_EXIF_BLOCK_H_
