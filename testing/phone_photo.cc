/*
 * Stores an upright picture in the turned form its orientation tag stands for, then adds the
 * matching EXIF block to the finished JPEG, so the pixels must be on disk before the tags.
 */
#include "testing/phone_photo.h"

#include <cmath>

#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "testing/exif_block.h"

namespace rectifier {
namespace test_support {

bool WritePhoneJpeg(const Image<RgbPixel>& upright, const std::string& path, int quality,
                    const PhoneJpeg& phone) {
  constexpr double kLensMm = 4.0;
  constexpr double kFullFrameDiagonalMm = 43.266615305567875;
  Image<RgbPixel> raster;
  RasterForOrientation<RgbPixel>(upright, phone.orientation, &raster);
  if (!WriteJpegRgb(raster, path.c_str(), quality)) return false;
  ExifFields fields;
  fields.orientation = phone.orientation;
  if (phone.field_of_view > 0) {
    const double diagonal = std::hypot(raster.width, raster.height);
    // Half the diagonal lies opposite half the angle. A quarter turn of the raster leaves the
    // diagonal, and so this length, unchanged.
    const double focal_pixels = diagonal / 2 / std::tan(phone.field_of_view / 2);
    fields.focal_length_mm = kLensMm;
    fields.focal_plane_x_per_mm = focal_pixels / kLensMm;
    fields.pixel_x_dimension = raster.width;
    fields.pixel_y_dimension = raster.height;
    // A field of view of 1.01229 gives 39.03, stored as 39.
    fields.focal_length_35mm = static_cast<int>(
        std::lround(kFullFrameDiagonalMm / 2 / std::tan(phone.field_of_view / 2)));
  }
  return AddExifToFile(path, MakeExifBlock(fields));
}

}  // namespace test_support
}  // namespace rectifier
