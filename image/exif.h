// What a photo's EXIF block says about how to show it and about its camera:
// the orientation of the stored raster and the lens's focal length. Parsed
// with libexif from the APP1 payload the JPEG reader keeps; the bytes are
// untrusted, so a block that is malformed in any way is ignored as a whole.
#ifndef RECTIFIER_IMAGE_EXIF_H_
#define RECTIFIER_IMAGE_EXIF_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace rectifier {

struct ExifInfo {
  bool present = false;   // a well-formed block was read
  int orientation = 1;    // 1 ... 8, the tag's meaning; 1 when not stated
  double focal_length_mm = 0;       // 0 when not stated
  double focal_length_35mm = 0;     // 35 mm equivalent, 0 when not stated
  double focal_plane_x_per_mm = 0;  // sensor pixels per millimetre, 0 when not stated
  double focal_plane_y_per_mm = 0;
  int32_t pixel_x_dimension = 0;    // the image those pixels are of; 0 when not stated
  int32_t pixel_y_dimension = 0;
};

// Parses an APP1 payload ("Exif\0\0" and a TIFF structure). On success fills
// *info (present = true) and returns true. A block with an IFD, entry, value,
// offset or count that reaches past its end, one that libexif reports as
// corrupt, or one whose tags we read have another type, count or range than
// the standard gives, returns false with *problem saying why and *info
// untouched.
bool ParseExif(const uint8_t* data, size_t size, ExifInfo* info, std::string* problem);

// The diagonal field of view in radians of a lens of this 35 mm equivalent
// focal length (a full frame's diagonal, 43.27 mm, over the lens).
double FieldOfViewOf35mmEquivalent(double focal_length_mm);

// The angle in radians that the diagonal of a raster of width x height
// pixels subtends at the camera, from the 35 mm equivalent focal length or
// else from the focal length and the focal plane's resolution; 0 when the
// block does not say, or says something implausible (outside 10 to 150
// degrees).
double ExifFieldOfView(const ExifInfo& info, int32_t width, int32_t height);

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_EXIF_H_
