#include "image/jpeg_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "absl/strings/str_cat.h"
#include "util/log.h"

namespace rectifier {
namespace {

// The codec's standard error manager with an error exit that returns control
// to the routine instead of ending the process, and that keeps the reasons of
// the error and the warnings.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  const char* path;
  std::string reason;                 // of the error that ended the work
  std::vector<std::string> warnings;  // the first kMaxJpegWarnings
  bool header_read = false;           // reads: past jpeg_read_header
  bool end_in_header = false;         // the file ended inside the header
  bool ended = false;                 // the file ended early
  int error_number = 0;               // errno at a write error
};

ErrorManager* Manager(j_common_ptr cinfo) { return reinterpret_cast<ErrorManager*>(cinfo->err); }

std::string CodecMessage(j_common_ptr cinfo) {
  char buffer[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, buffer);
  std::string message = buffer;
  // The codec's messages are sentences; ours are reasons after "FILE: ".
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z' &&
      !(message.size() > 1 && message[1] >= 'A' && message[1] <= 'Z')) {
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  }
  return message;
}

[[gnu::noinline]] void RecordError(j_common_ptr cinfo) {
  ErrorManager* err = Manager(cinfo);
  switch (cinfo->err->msg_code) {
    case JERR_NO_SOI:
      err->reason = "not a JPEG file";
      break;
    case JERR_INPUT_EMPTY:
      err->reason = "empty file";
      break;
    case JERR_FILE_WRITE:
      err->reason = absl::StrCat("cannot write: ", std::strerror(err->error_number != 0
                                                                     ? err->error_number
                                                                     : EIO));
      break;
    default:
      err->reason = err->end_in_header ? std::string("truncated header (the file ends before "
                                                     "its image data)")
                                       : CodecMessage(cinfo);
  }
  RECTIFIER_LOG(Error, absl::StrCat(err->path, ": ", err->reason));
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  if (cinfo->err->msg_code == JERR_FILE_WRITE) Manager(cinfo)->error_number = errno;
  RecordError(cinfo);
  longjmp(Manager(cinfo)->jump, 1);
}

[[gnu::noinline]] void RecordWarning(j_common_ptr cinfo) {
  ErrorManager* err = Manager(cinfo);
  // The codec's end of a segment cut short by the file's end says nothing new.
  if (cinfo->err->msg_code == JWRN_HIT_MARKER && err->ended) return;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) err->ended = true;
  std::string reason;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && !err->header_read) {
    err->end_in_header = true;
    reason = "premature end of file in the header";
  } else if (cinfo->err->msg_code == JWRN_JPEG_EOF && cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    reason = jpeg_has_multiple_scans(d)
                 ? absl::StrCat("premature end of data in scan ", d->input_scan_number)
                 : absl::StrCat("premature end of data at row ", d->output_scanline, " of ",
                                d->output_height);
  } else {
    reason = CodecMessage(cinfo);
  }
  // One line a file, as the codec's own manager prints.
  if (err->pub.num_warnings == 0) {
    RECTIFIER_LOG(Warning, absl::StrCat(err->path, ": ", reason));
  }
  if (err->warnings.size() < kMaxJpegWarnings) err->warnings.push_back(std::move(reason));
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  RecordWarning(cinfo);
  ++cinfo->err->num_warnings;
}

jpeg_error_mgr* InstallErrorManager(ErrorManager* err, const char* path) {
  jpeg_std_error(&err->pub);
  err->pub.error_exit = ErrorExit;
  err->pub.emit_message = EmitMessage;
  err->path = path;
  return &err->pub;
}

// Everything a read touches after setjmp lives here, on the heap, so that its
// values are well defined after a longjmp; the destructor releases the codec
// and the file on every path, exceptions included.
struct ReadState {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  FILE* file = nullptr;
  bool created = false;
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;

  ~ReadState() {
    if (created) jpeg_destroy_decompress(&cinfo);
    if (file != nullptr) std::fclose(file);
  }
};

// Decodes rows up to `end` straight into the image, rec_outbuf_height at a
// time, each at column `x` (where a cropped decode starts); false when
// `cancel` stopped it.
template <typename T>
bool DecodeRows(jpeg_decompress_struct* cinfo, const Cancellation* cancel, JDIMENSION end,
                int32_t x, Image<T>* image) {
  CancelPoll poll(cancel);
  JSAMPROW rows[16];
  const int batch = cinfo->rec_outbuf_height < 16 ? cinfo->rec_outbuf_height : 16;
  while (cinfo->output_scanline < end) {
    const int32_t first = static_cast<int32_t>(cinfo->output_scanline);
    int n = static_cast<int>(end) - first;
    if (n > batch) n = batch;
    if (poll.Stop(int64_t{n} * cinfo->output_width)) return false;
    for (int i = 0; i < n; ++i) {
      rows[i] = reinterpret_cast<JSAMPROW>(image->Row(first + i) + x);
    }
    jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(n));
  }
  return true;
}

// Decodes the whole picture, or only `region`'s rows and the iMCU columns
// that hold its columns; false when `cancel` stopped it.
template <typename T>
bool Decode(jpeg_decompress_struct* cinfo, const Cancellation* cancel, const PixelRect& region,
            Image<T>* image) {
  const auto height = static_cast<JDIMENSION>(image->height);
  const bool whole = region.x0 <= 0 && region.y0 <= 0 && region.x1 >= image->width &&
                     region.y1 >= image->height;
  if (whole) {
    if (!DecodeRows(cinfo, cancel, height, 0, image)) return false;
    jpeg_finish_decompress(cinfo);
    return true;
  }
  if (region.x1 <= region.x0 || region.y1 <= region.y0) return true;  // nothing needed
  // Chroma upsampling blends each pixel with its neighbours, which a crop or
  // a skip replaces by its own edge: one iMCU more on every side keeps the
  // region's pixels those of the full decode.
  const int32_t mcu_width = cinfo->max_h_samp_factor * cinfo->min_DCT_scaled_size;
  const int32_t mcu_height = cinfo->max_v_samp_factor * cinfo->min_DCT_scaled_size;
  const int32_t x0 = std::max(region.x0 - mcu_width, 0);
  const int32_t x1 = std::min(region.x1 + mcu_width, image->width);
  const int32_t y0 = std::max(region.y0 - mcu_height, 0);
  const int32_t y1 = std::min(region.y1 + mcu_height, image->height);
  auto x = static_cast<JDIMENSION>(x0);
  auto width = static_cast<JDIMENSION>(x1 - x0);
  jpeg_crop_scanline(cinfo, &x, &width);  // widened to whole iMCU columns
  if (y0 > 0) jpeg_skip_scanlines(cinfo, static_cast<JDIMENSION>(y0));
  // The rows below are never read; destroying the codec ends the decode.
  return DecodeRows(cinfo, cancel, static_cast<JDIMENSION>(y1), static_cast<int32_t>(x), image);
}

struct WriteState {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  FILE* file = nullptr;
  bool created = false;
  std::string temp_path;

  ~WriteState() {
    if (created) jpeg_destroy_compress(&cinfo);
    if (file != nullptr) std::fclose(file);
    if (!temp_path.empty()) unlink(temp_path.c_str());
  }
};

absl::StatusCode CodeOfErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return absl::StatusCode::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return absl::StatusCode::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return absl::StatusCode::kResourceExhausted;
    default:
      return absl::StatusCode::kFailedPrecondition;
  }
}

// A file-system failure: logged, and its reason for the caller. `what` may be
// empty ("No such file or directory") or a verb ("cannot write: ...").
// Kept out of line so that no string lives in the frames that call setjmp.
[[gnu::noinline]] absl::Status FileError(const char* path, const char* what, int error) {
  const std::string reason =
      *what == '\0' ? std::string(std::strerror(error))
                    : absl::StrCat(what, ": ", std::strerror(error));
  RECTIFIER_LOG(Error, absl::StrCat(path, ": ", reason));
  return absl::Status(CodeOfErrno(error), reason);
}

// The error that a codec jump ended the work with.
[[gnu::noinline]] absl::Status CodecError(const ErrorManager& err, absl::StatusCode code) {
  return absl::Status(code, err.reason);
}

// Creates a new file beside `path` for writing; the umask applies to it as
// it would to the final file.
FILE* CreateTempFile(const char* path, std::string* temp_path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = absl::StrCat(path, ".tmp", getpid(), "_",
                                         counter.fetch_add(1));
    int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      close(fd);
      unlink(candidate.c_str());
      return nullptr;
    }
    *temp_path = std::move(candidate);
    return file;
  }
  return nullptr;
}

// The first APP1 segment that holds EXIF, parsed into *exif; a malformed one
// leaves ExifInfo{} and a warning. Kept out of line so that no string lives
// in the frames that call setjmp.
[[gnu::noinline]] void ReadExif(ReadState* state, ExifInfo* exif) {
  *exif = ExifInfo{};
  for (jpeg_saved_marker_ptr m = state->cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 ||
        std::memcmp(m->data, "Exif\0\0", 6) != 0) {
      continue;
    }
    std::string problem;
    if (!ParseExif(m->data, m->data_length, exif, &problem)) {
      std::string reason = absl::StrCat("malformed EXIF block ignored: ", problem);
      RECTIFIER_LOG(Warning, absl::StrCat(state->err.path, ": ", reason));
      if (state->err.warnings.size() < kMaxJpegWarnings) {
        state->err.warnings.push_back(std::move(reason));
      }
    }
    return;
  }
}

// Creates the codec, opens the file and reads the header. Codec errors jump
// to the caller's setjmp; a file that cannot be opened or is a directory
// returns its errno (0 on success).
int OpenAndReadHeader(const char* path, ReadState* state, ExifInfo* exif) {
  state->created = true;
  jpeg_create_decompress(&state->cinfo);
  state->file = std::fopen(path, "rb");
  if (state->file == nullptr) return errno != 0 ? errno : EIO;
  struct stat info;
  if (fstat(fileno(state->file), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  jpeg_stdio_src(&state->cinfo, state->file);
  if (exif != nullptr) jpeg_save_markers(&state->cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&state->cinfo, TRUE);
  state->err.header_read = true;
  if (exif != nullptr) ReadExif(state, exif);
  return 0;
}

// What decoding the header's picture would hold at once, in bytes: the
// decoded image, or, for a file of several scans (progressive), the codec's
// buffer of every coefficient of the full-size picture, whatever the scale.
int64_t DecodeBytes(jpeg_decompress_struct* cinfo, int components) {
  const int64_t decoded = static_cast<int64_t>(cinfo->output_width) *
                          static_cast<int64_t>(cinfo->output_height) * components;
  if (!jpeg_has_multiple_scans(cinfo)) return decoded;
  int64_t coefficients = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    // The codec rounds each component's blocks up to whole sampling units.
    const int64_t h = comp.h_samp_factor, v = comp.v_samp_factor;
    const int64_t columns = (static_cast<int64_t>(comp.width_in_blocks) + h - 1) / h * h;
    const int64_t rows = (static_cast<int64_t>(comp.height_in_blocks) + v - 1) / v * v;
    coefficients += columns * rows * DCTSIZE2;
  }
  return std::max(decoded, coefficients * static_cast<int64_t>(sizeof(JCOEF)));
}

// Kept out of line so that no string lives in the frames that call setjmp.
[[gnu::noinline]] absl::Status TooLarge(const char* path, const jpeg_decompress_struct& cinfo,
                                        int64_t bytes, int64_t limit) {
  constexpr int64_t kMegabyte = 1000000;
  const std::string reason = absl::StrCat(
      "picture of ", cinfo.image_width, " x ", cinfo.image_height, " needs ",
      (bytes + kMegabyte - 1) / kMegabyte, " MB to decode, over the limit of ", limit / kMegabyte,
      " MB");
  RECTIFIER_LOG(Error, absl::StrCat(path, ": ", reason));
  return absl::ResourceExhaustedError(reason);
}

[[gnu::noinline]] absl::Status Cancelled() { return absl::CancelledError("cancelled"); }

PixelRect ClipRegion(PixelRect r, int32_t width, int32_t height) {
  r.x0 = std::clamp(r.x0, 0, width);
  r.x1 = std::clamp(r.x1, r.x0, width);
  r.y0 = std::clamp(r.y0, 0, height);
  r.y1 = std::clamp(r.y1, r.y0, height);
  return r;
}

[[gnu::noinline]] void HandOverWarnings(ErrorManager* err, std::vector<std::string>* warnings) {
  if (warnings == nullptr) return;
  for (std::string& w : err->warnings) warnings->push_back(std::move(w));
}

}  // namespace

absl::Status ReadJpegFile(const char* path, int16_t scale_denom, const JpegReadOptions& options,
                          Image<RgbPixel>* rgb, Image<uint8_t>* gray) {
  if (rgb == nullptr && gray == nullptr) return absl::InvalidArgumentError("no target image");
  auto state = std::make_unique<ReadState>();
  jpeg_decompress_struct* cinfo = &state->cinfo;
  cinfo->err = InstallErrorManager(&state->err, path);
  if (setjmp(state->err.jump)) return CodecError(state->err, absl::StatusCode::kInvalidArgument);

  if (const int error = OpenAndReadHeader(path, state.get(), options.exif); error != 0) {
    return FileError(path, "", error);
  }
  cinfo->out_color_space = rgb != nullptr ? JCS_RGB : JCS_GRAYSCALE;
  cinfo->scale_num = 1;
  cinfo->scale_denom = static_cast<unsigned int>(scale_denom);
  // Refused before anything large is allocated: a few bytes of header can
  // claim a picture that no phone's memory holds.
  jpeg_calc_output_dimensions(cinfo);
  const int64_t needed = DecodeBytes(cinfo, rgb != nullptr ? 3 : 1);
  if (needed > options.max_decode_bytes) {
    return TooLarge(path, *cinfo, needed, options.max_decode_bytes);
  }
  // And the codec's own allocations fail cleanly rather than grow past it.
  cinfo->mem->max_memory_to_use = static_cast<long>(
      std::min<int64_t>(options.max_decode_bytes, std::numeric_limits<long>::max()));
  jpeg_start_decompress(cinfo);

  const int32_t width = static_cast<int32_t>(cinfo->output_width);
  const int32_t height = static_cast<int32_t>(cinfo->output_height);
  PixelRect region{0, 0, width, height};
  if (options.region) region = ClipRegion(options.region(width, height), width, height);
  if (rgb != nullptr) {
    state->rgb.Allocate(width, height);
    if (!Decode(cinfo, options.cancel, region, &state->rgb)) return Cancelled();
  } else {
    state->gray.Allocate(width, height);
    if (!Decode(cinfo, options.cancel, region, &state->gray)) return Cancelled();
  }

  if (rgb != nullptr) {
    *rgb = std::move(state->rgb);
  } else {
    *gray = std::move(state->gray);
  }
  HandOverWarnings(&state->err, options.warnings);
  return absl::OkStatus();
}

absl::Status ReadJpegFileInfo(const char* path, int32_t* width, int32_t* height, ExifInfo* exif,
                              std::vector<std::string>* warnings) {
  auto state = std::make_unique<ReadState>();
  jpeg_decompress_struct* cinfo = &state->cinfo;
  cinfo->err = InstallErrorManager(&state->err, path);
  if (setjmp(state->err.jump)) return CodecError(state->err, absl::StatusCode::kInvalidArgument);
  if (const int error = OpenAndReadHeader(path, state.get(), exif); error != 0) {
    return FileError(path, "", error);
  }
  *width = static_cast<int32_t>(cinfo->image_width);
  *height = static_cast<int32_t>(cinfo->image_height);
  HandOverWarnings(&state->err, warnings);
  return absl::OkStatus();
}

absl::Status ReadJpegFileSize(const char* path, int32_t* width, int32_t* height) {
  return ReadJpegFileInfo(path, width, height, nullptr, nullptr);
}

bool ReadJpeg(const char* path, int16_t scale_denom, Image<RgbPixel>* rgb,
              Image<uint8_t>* gray) {
  return ReadJpeg(path, scale_denom, JpegReadOptions(), rgb, gray);
}

bool ReadJpeg(const char* path, int16_t scale_denom, const JpegReadOptions& options,
              Image<RgbPixel>* rgb, Image<uint8_t>* gray) {
  return ReadJpegFile(path, scale_denom, options, rgb, gray).ok();
}

bool ReadJpegSize(const char* path, int32_t* width, int32_t* height) {
  return ReadJpegFileSize(path, width, height).ok();
}

bool ReadJpegRgb(const char* path, int16_t scale_denom, Image<RgbPixel>* image) {
  return ReadJpeg(path, scale_denom, image, nullptr);
}

bool ReadJpegGray(const char* path, int16_t scale_denom, Image<uint8_t>* image) {
  return ReadJpeg(path, scale_denom, nullptr, image);
}

absl::Status WriteJpegFile(const uint8_t* pixels, int32_t width, int32_t height,
                           int64_t stride, bool gray, const char* path, int quality,
                           int dots_per_inch) {
  auto state = std::make_unique<WriteState>();
  jpeg_compress_struct* cinfo = &state->cinfo;
  cinfo->err = InstallErrorManager(&state->err, path);
  if (setjmp(state->err.jump)) return CodecError(state->err, absl::StatusCode::kInvalidArgument);

  state->created = true;
  jpeg_create_compress(cinfo);
  state->file = CreateTempFile(path, &state->temp_path);
  if (state->file == nullptr) return FileError(path, "cannot write", errno);
  jpeg_stdio_dest(cinfo, state->file);
  cinfo->image_width = static_cast<JDIMENSION>(width < 0 ? 0 : width);
  cinfo->image_height = static_cast<JDIMENSION>(height < 0 ? 0 : height);
  cinfo->input_components = gray ? 1 : 3;
  cinfo->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  if (dots_per_inch > 0) {
    cinfo->density_unit = 1;
    cinfo->X_density = cinfo->Y_density =
        static_cast<UINT16>(dots_per_inch < 65535 ? dots_per_inch : 65535);
  }
  jpeg_start_compress(cinfo, TRUE);
  while (cinfo->next_scanline < cinfo->image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        pixels + static_cast<int64_t>(cinfo->next_scanline) * stride);
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);

  FILE* file = state->file;
  state->file = nullptr;
  if (std::fclose(file) != 0) return FileError(path, "cannot write", errno);
  if (std::rename(state->temp_path.c_str(), path) != 0) {
    return FileError(path, "cannot replace", errno);
  }
  state->temp_path.clear();
  return absl::OkStatus();
}

absl::Status WriteJpegFile(ImageView<RgbPixel> image, const char* path, int quality,
                           int dots_per_inch) {
  return WriteJpegFile(reinterpret_cast<const uint8_t*>(image.data), image.width, image.height,
                       3 * image.stride, false, path, quality, dots_per_inch);
}

absl::Status WriteJpegFile(ImageView<uint8_t> image, const char* path, int quality,
                           int dots_per_inch) {
  return WriteJpegFile(image.data, image.width, image.height, image.stride, true, path,
                       quality, dots_per_inch);
}

bool WriteJpegRgb(ImageView<RgbPixel> image, const char* path, int quality) {
  return WriteJpegFile(image, path, quality).ok();
}

bool WriteJpegGray(ImageView<uint8_t> image, const char* path, int quality) {
  return WriteJpegFile(image, path, quality).ok();
}

}  // namespace rectifier
