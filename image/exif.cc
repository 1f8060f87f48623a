#include "image/exif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-log.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "absl/strings/str_cat.h"

namespace rectifier {
namespace {

constexpr double kFullFrameDiagonalMm = 43.266615305567875;  // 36 x 24 mm
// The load option (bit 1 of libexif's options, set by default) that fixes up
// a block after loading it.
constexpr auto kCompleteTheBlock = static_cast<ExifDataOption>(1 << 1);
constexpr double kMinFieldOfView = 0.17453292519943295;      // 10 degrees
constexpr double kMaxFieldOfView = 2.6179938779914944;       // 150 degrees

struct LogState {
  std::string problem;  // the first corruption libexif reported
};

// libexif reports some damage (data cut short, an IFD met twice) as debug
// messages only; these are the ones of the pinned release.
constexpr const char* kDamageMessages[] = {"Short data", "past end", "Recursive", "multiple times",
                                           "too small"};

void OnLog(ExifLog* /*log*/, ExifLogCode code, const char* /*domain*/, const char* format,
           va_list args, void* data) {
  auto* state = static_cast<LogState*>(data);
  if (!state->problem.empty()) return;
  if (code != EXIF_LOG_CODE_CORRUPT_DATA && code != EXIF_LOG_CODE_NO_MEMORY &&
      code != EXIF_LOG_CODE_DEBUG) {
    return;
  }
  char buffer[256];
  std::vsnprintf(buffer, sizeof(buffer), format, args);
  if (code == EXIF_LOG_CODE_DEBUG) {
    bool damage = false;
    for (const char* m : kDamageMessages) damage |= std::strstr(buffer, m) != nullptr;
    if (!damage) return;
  }
  state->problem = buffer;
}

// The TIFF header and IFD0's table must lie inside the block: libexif loads
// what it can of a block that is cut there and says nothing.
bool CheckTiffHeader(const uint8_t* tiff, size_t size, std::string* problem) {
  if (size < 8) {
    *problem = "block too short for its TIFF header";
    return false;
  }
  const bool intel = tiff[0] == 'I' && tiff[1] == 'I';
  const bool motorola = tiff[0] == 'M' && tiff[1] == 'M';
  if (!intel && !motorola) {
    *problem = "unknown byte order";
    return false;
  }
  const auto u16 = [&](size_t at) {
    return intel ? static_cast<uint32_t>(tiff[at] | tiff[at + 1] << 8)
                 : static_cast<uint32_t>(tiff[at] << 8 | tiff[at + 1]);
  };
  const uint64_t ifd0 = intel ? (uint64_t{u16(6)} << 16 | u16(4)) : (uint64_t{u16(4)} << 16 | u16(6));
  if (ifd0 + 2 > size) {
    *problem = "IFD0 lies past the end of the block";
    return false;
  }
  if (ifd0 + 2 + 12 * uint64_t{u16(static_cast<size_t>(ifd0))} > size) {
    *problem = "IFD0 has more entries than the block holds";
    return false;
  }
  return true;
}

struct DataDeleter {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};
struct LogDeleter {
  void operator()(ExifLog* l) const { exif_log_unref(l); }
};

// Reads the tags we use from a loaded block; false with *problem for one of
// the wrong shape.
class TagReader {
 public:
  TagReader(ExifData* data, std::string* problem)
      : data_(data), order_(exif_data_get_byte_order(data)), problem_(problem) {}

  // A SHORT (or, where the standard allows it, LONG) of one component.
  bool Integer(ExifIfd ifd, ExifTag tag, bool long_allowed, int64_t* value) {
    ExifEntry* e = exif_content_get_entry(data_->ifd[ifd], tag);
    if (e == nullptr) return true;
    if (e->components != 1 || e->data == nullptr) return Bad(tag, "count");
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2) {
      *value = exif_get_short(e->data, order_);
      return true;
    }
    if (long_allowed && e->format == EXIF_FORMAT_LONG && e->size >= 4) {
      *value = exif_get_long(e->data, order_);
      return true;
    }
    return Bad(tag, "type");
  }

  // An unsigned RATIONAL of one component with a nonzero denominator.
  bool Rational(ExifIfd ifd, ExifTag tag, double* value) {
    ExifEntry* e = exif_content_get_entry(data_->ifd[ifd], tag);
    if (e == nullptr) return true;
    if (e->components != 1 || e->data == nullptr || e->size < 8) return Bad(tag, "count");
    if (e->format != EXIF_FORMAT_RATIONAL) return Bad(tag, "type");
    const ExifRational r = exif_get_rational(e->data, order_);
    if (r.denominator == 0) return Bad(tag, "value");
    *value = static_cast<double>(r.numerator) / r.denominator;
    return true;
  }

  bool Bad(ExifTag tag, const char* what) {
    *problem_ = absl::StrCat("tag 0x", absl::Hex(static_cast<int>(tag), absl::kZeroPad4),
                             " has the wrong ", what);
    return false;
  }

 private:
  ExifData* data_;
  ExifByteOrder order_;
  std::string* problem_;
};

// Millimetres in one FocalPlaneResolutionUnit; 0 for none or unknown.
double UnitMillimetres(int64_t unit) {
  switch (unit) {
    case 2: return 25.4;   // inch, also the default
    case 3: return 10;     // centimetre
    case 4: return 1;      // millimetre
    case 5: return 0.001;  // micrometre
    default: return 0;
  }
}

}  // namespace

bool ParseExif(const uint8_t* data, size_t size, ExifInfo* info, std::string* problem) {
  static constexpr uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < sizeof(kHeader) || std::memcmp(data, kHeader, sizeof(kHeader)) != 0) {
    *problem = "no EXIF header";
    return false;
  }
  if (!CheckTiffHeader(data + sizeof(kHeader), size - sizeof(kHeader), problem)) return false;
  std::unique_ptr<ExifData, DataDeleter> exif(exif_data_new());
  std::unique_ptr<ExifLog, LogDeleter> log(exif_log_new());
  if (exif == nullptr || log == nullptr) {
    *problem = "out of memory";
    return false;
  }
  LogState state;
  exif_log_set_func(log.get(), OnLog, &state);
  exif_data_log(exif.get(), log.get());
  // Read what is there: libexif's default would complete the block with
  // made-up mandatory tags and convert the types of the ones it holds.
  exif_data_unset_option(exif.get(), kCompleteTheBlock);
  exif_data_load_data(exif.get(), data, static_cast<unsigned int>(size));
  if (!state.problem.empty()) {
    *problem = state.problem;
    return false;
  }

  ExifInfo out;
  TagReader tags(exif.get(), problem);
  int64_t orientation = 1, focal_35mm = 0, unit = 2, pixel_x = 0, pixel_y = 0;
  double x_resolution = 0, y_resolution = 0;
  if (!tags.Integer(EXIF_IFD_0, EXIF_TAG_ORIENTATION, false, &orientation) ||
      !tags.Rational(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, &out.focal_length_mm) ||
      !tags.Integer(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM, false, &focal_35mm) ||
      !tags.Rational(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_PLANE_X_RESOLUTION, &x_resolution) ||
      !tags.Rational(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_PLANE_Y_RESOLUTION, &y_resolution) ||
      !tags.Integer(EXIF_IFD_EXIF, EXIF_TAG_FOCAL_PLANE_RESOLUTION_UNIT, false, &unit) ||
      !tags.Integer(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, true, &pixel_x) ||
      !tags.Integer(EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, true, &pixel_y)) {
    return false;
  }
  if (orientation < 1 || orientation > 8) {
    *problem = absl::StrCat("orientation ", orientation, " is not 1 to 8");
    return false;
  }
  out.present = true;
  out.orientation = static_cast<int>(orientation);
  out.focal_length_35mm = static_cast<double>(focal_35mm);
  const double mm = UnitMillimetres(unit);
  if (mm > 0) {
    out.focal_plane_x_per_mm = x_resolution / mm;
    out.focal_plane_y_per_mm = y_resolution / mm;
  }
  out.pixel_x_dimension = static_cast<int32_t>(pixel_x > INT32_MAX ? 0 : pixel_x);
  out.pixel_y_dimension = static_cast<int32_t>(pixel_y > INT32_MAX ? 0 : pixel_y);
  *info = out;
  return true;
}

double FieldOfViewOf35mmEquivalent(double focal_length_mm) {
  return 2 * std::atan(kFullFrameDiagonalMm / (2 * focal_length_mm));
}

double ExifFieldOfView(const ExifInfo& info, int32_t width, int32_t height) {
  const double diagonal = std::hypot(static_cast<double>(width), static_cast<double>(height));
  double fov = 0;
  // The focal plane's resolution gives the focal length in pixels exactly;
  // the 35 mm equivalent is rounded to whole millimetres.
  if (info.focal_length_mm > 0 && info.focal_plane_x_per_mm > 0 && diagonal > 0) {
    double focal_pixels = info.focal_length_mm * info.focal_plane_x_per_mm;
    // The resolution is of the sensor image the camera states; this raster
    // may be a scaled copy of it.
    if (info.pixel_x_dimension > 0) focal_pixels *= static_cast<double>(width) / info.pixel_x_dimension;
    fov = 2 * std::atan(diagonal / (2 * focal_pixels));
  } else if (info.focal_length_35mm > 0) {
    fov = FieldOfViewOf35mmEquivalent(info.focal_length_35mm);
  }
  if (!(fov >= kMinFieldOfView && fov <= kMaxFieldOfView)) return 0;
  return fov;
}

}  // namespace rectifier
