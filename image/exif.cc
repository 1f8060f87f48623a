#include "image/exif.h"

#include <libexif/exif-data.h>
#include <libexif/exif-log.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "absl/strings/str_cat.h"
#include "util/portable_math.h"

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

// Walks the TIFF structure before libexif loads it, and refuses it unless
// every IFD, entry, value, offset and count that it names lies inside the
// block. libexif skips some of what does not fit without a word (an IFD's
// last entries, a thumbnail out of range) and never reads some of it (IFD1's
// next-IFD offset), so a block cut short would be used as it stands. It
// follows the same pointers as libexif: IFD0's next IFD (IFD1), and the
// EXIF, GPS and interoperability IFDs from whichever IFD names them.
class TiffWalker {
 public:
  TiffWalker(const uint8_t* tiff, size_t size, std::string* problem)
      : tiff_(tiff), size_(size), problem_(problem) {}

  bool Walk() {
    if (size_ < 8) return Bad("block too short for its TIFF header");
    intel_ = tiff_[0] == 'I' && tiff_[1] == 'I';
    if (!intel_ && !(tiff_[0] == 'M' && tiff_[1] == 'M')) return Bad("unknown byte order");
    if (U16(2) != 42) return Bad("not a TIFF structure");
    uint64_t next = 0;
    if (!Ifd(U32(4), kIfd0, &next)) return false;
    if (next == 0) return true;
    uint64_t after_ifd1 = 0;
    if (!Ifd(next, kIfd1, &after_ifd1)) return false;
    // Read by nobody, but it is part of the block.
    if (after_ifd1 != 0 && after_ifd1 >= size_) {
      return Bad("IFD1's next-IFD offset lies past the end of the block");
    }
    return true;
  }

 private:
  enum Kind { kIfd0, kIfd1, kExif, kGps, kInterop, kKinds };
  static constexpr const char* kNames[kKinds] = {"IFD0", "IFD1", "the EXIF IFD", "the GPS IFD",
                                                 "the interoperability IFD"};

  uint32_t U16(uint64_t at) const {
    return intel_ ? static_cast<uint32_t>(tiff_[at] | tiff_[at + 1] << 8)
                  : static_cast<uint32_t>(tiff_[at] << 8 | tiff_[at + 1]);
  }
  uint32_t U32(uint64_t at) const {
    return intel_ ? (U16(at + 2) << 16 | U16(at)) : (U16(at) << 16 | U16(at + 2));
  }

  // Bytes of one component of a TIFF type; 0 for a type that nobody reads.
  static uint64_t UnitBytes(uint32_t type) {
    switch (type) {
      case 1: case 2: case 6: case 7: return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
      case 3: case 8: return 2;                  // SHORT, SSHORT
      case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
      case 5: case 10: case 12: return 8;        // RATIONAL, SRATIONAL, DOUBLE
      default: return 0;
    }
  }

  // The IFD at `offset`: its count, entries and next-IFD offset (into *next)
  // inside the block, each entry's value too, and the IFDs it points to.
  bool Ifd(uint64_t offset, Kind kind, uint64_t* next) {
    const std::string name = kNames[kind];
    if (seen_[kind]) return Bad(name + " is named twice");
    seen_[kind] = true;
    if (offset + 2 > size_) return Bad(name + " lies past the end of the block");
    const uint64_t count = U16(offset);
    const uint64_t end = offset + 2 + 12 * count + 4;
    if (end > size_) return Bad(name + " runs past the end of the block");
    *next = U32(end - 4);
    uint64_t thumbnail_offset = 0, thumbnail_bytes = 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t entry = offset + 2 + 12 * i;
      const uint32_t tag = U16(entry);
      const uint64_t bytes = UnitBytes(U16(entry + 2)) * uint64_t{U32(entry + 4)};
      if (bytes > 4 && U32(entry + 8) + bytes > size_) {
        return Bad(absl::StrCat("the value of tag 0x", absl::Hex(tag, absl::kZeroPad4), " in ",
                                name, " lies past the end of the block"));
      }
      Kind sub = kKinds;
      switch (tag) {
        case 0x8769: sub = kExif; break;
        case 0x8825: sub = kGps; break;
        case 0xA005: sub = kInterop; break;
        case 0x0201: thumbnail_offset = U32(entry + 8); break;
        case 0x0202: thumbnail_bytes = U32(entry + 8); break;
        default: break;
      }
      uint64_t unused;
      if (sub != kKinds && !Ifd(U32(entry + 8), sub, &unused)) return false;
    }
    if (thumbnail_bytes != 0 && thumbnail_offset + thumbnail_bytes > size_) {
      return Bad("the thumbnail in " + name + " lies past the end of the block");
    }
    return true;
  }

  bool Bad(std::string problem) {
    *problem_ = std::move(problem);
    return false;
  }

  const uint8_t* tiff_;
  size_t size_;
  std::string* problem_;
  bool intel_ = true;
  bool seen_[kKinds] = {};
};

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
  if (!TiffWalker(data + sizeof(kHeader), size - sizeof(kHeader), problem).Walk()) return false;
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
  return 2 * util::Atan(kFullFrameDiagonalMm / (2 * focal_length_mm));
}

double ExifFieldOfView(const ExifInfo& info, int32_t width, int32_t height) {
  const double diagonal = util::Hypot(static_cast<double>(width), static_cast<double>(height));
  double fov = 0;
  // The focal plane's resolution gives the focal length in pixels exactly;
  // the 35 mm equivalent is rounded to whole millimetres.
  if (info.focal_length_mm > 0 && info.focal_plane_x_per_mm > 0 && diagonal > 0) {
    double focal_pixels = info.focal_length_mm * info.focal_plane_x_per_mm;
    // The resolution is of the sensor image the camera states; this raster
    // may be a scaled copy of it.
    if (info.pixel_x_dimension > 0) focal_pixels *= static_cast<double>(width) / info.pixel_x_dimension;
    fov = 2 * util::Atan(diagonal / (2 * focal_pixels));
  } else if (info.focal_length_35mm > 0) {
    fov = FieldOfViewOf35mmEquivalent(info.focal_length_35mm);
  }
  if (!(fov >= kMinFieldOfView && fov <= kMaxFieldOfView)) return 0;
  return fov;
}

}  // namespace rectifier
