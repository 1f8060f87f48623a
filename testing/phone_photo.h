// Photos stored as phones store them: the raster as the sensor saw it, with
// an EXIF block that says how to show it and what lens took it.
#ifndef RECTIFIER_TESTING_PHONE_PHOTO_H_
#define RECTIFIER_TESTING_PHONE_PHOTO_H_

#include <string>

#include "image/image.h"

namespace rectifier {
namespace test_support {

struct PhoneJpeg {
  int orientation = 1;       // the tag written; the raster is stored accordingly
  double field_of_view = 0;  // diagonal, radians, of the upright picture; 0: no lens tags
};

// Writes `upright` (what the viewer should see) as a JPEG of `quality` whose
// raster and EXIF block are what a phone would store for `phone`: focal
// length, focal plane resolution and image size as exact rationals, and the
// 35 mm equivalent rounded as cameras round it.
bool WritePhoneJpeg(const Image<RgbPixel>& upright, const std::string& path, int quality,
                    const PhoneJpeg& phone);

}  // namespace test_support
}  // namespace rectifier

#endif  // RECTIFIER_TESTING_PHONE_PHOTO_H_
