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
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "absl/strings/str_cat.h"
#include "image/jpeg_codec_internal.h"
#include "util/log.h"

namespace rectifier {
namespace {

using jpeg_codec::Cancelled;
using jpeg_codec::CodecError;
using jpeg_codec::ErrorManager;
using jpeg_codec::FileError;
using jpeg_codec::InstallErrorManager;
using jpeg_codec::Manager;

// Everything a read touches after setjmp lives here, on the heap, so that its
// values are well defined after a longjmp; the destructor releases the codec
// and the file on every path, exceptions included.
struct ReadState {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  jpeg_progress_mgr progress;
  FILE* file = nullptr;
  bool created = false;
  int64_t file_bytes = -1;        // of a regular file; -1 when unknown
  int64_t least_scan_bits = 0;    // LeastFirstScanBits of the header
  // A multi-scan file's scans are all read inside jpeg_start_decompress,
  // whose progress hook polls the cancellation and watches for the end of
  // the data.
  bool absorbing = false;
  CancelPoll poll{nullptr};
  // iMCU rows of the picture that the data reached before it ended; the
  // rows below were never coded. -1 while the data has not ended early.
  int64_t data_imcu_rows = -1;
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;

  ~ReadState() {
    if (created) jpeg_destroy_decompress(&cinfo);
    if (file != nullptr) std::fclose(file);
  }
};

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

// The fewest bits that Huffman coding can give the header's first scan:
// every code is at least one bit long, so a block of a sequential scan takes
// two (its DC difference and one AC symbol, an end of block at the least) and
// a block of a progressive DC scan one. Blocks that pad an MCU are coded too;
// leaving them out keeps this a lower bound.
int64_t LeastFirstScanBits(const jpeg_decompress_struct& cinfo) {
  int64_t blocks = 0;
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    const jpeg_component_info& comp = *cinfo.cur_comp_info[i];
    blocks += static_cast<int64_t>(comp.width_in_blocks) * comp.height_in_blocks;
  }
  return cinfo.progressive_mode ? blocks : 2 * blocks;
}

// Kept out of line so that no string lives in the frames that call setjmp.
[[gnu::noinline]] void Refuse(ReadState* state, absl::StatusCode code, std::string reason) {
  state->err.code = code;
  state->err.reason = std::move(reason);
  RECTIFIER_LOG(Error, absl::StrCat(state->err.path, ": ", state->err.reason));
}

// Whether `bytes` (-1: unknown) can hold the first scan that the header
// announces; otherwise refuses the file.
[[gnu::noinline]] bool CheckFits(ReadState* state, int64_t bytes) {
  if (bytes < 0 || state->least_scan_bits <= bytes * 8) return true;
  Refuse(state, absl::StatusCode::kInvalidArgument,
         absl::StrCat("file of ", bytes, " bytes cannot hold a ", state->cinfo.image_width, " x ",
                      state->cinfo.image_height, " picture"));
  return false;
}

// Refuses, before anything large is allocated, a header whose picture no
// camera makes or whose first scan cannot be in the file.
[[gnu::noinline]] bool CheckClaim(ReadState* state) {
  const jpeg_decompress_struct& cinfo = state->cinfo;
  const int64_t pixels = static_cast<int64_t>(cinfo.image_width) * cinfo.image_height;
  if (pixels > kMaxJpegPixels) {
    Refuse(state, absl::StatusCode::kResourceExhausted,
           absl::StrCat("picture of ", cinfo.image_width, " x ", cinfo.image_height,
                        " is over the limit of ", kMaxJpegPixels / 1000000, " megapixels"));
    return false;
  }
  // A component's DC coefficients are coded before its AC ones (the codec
  // warns of anything else as a bogus progression); an AC scan first would
  // escape the bound below, its end-of-band runs coding thousands of blocks
  // in a few bits.
  if (cinfo.progressive_mode && cinfo.Ss != 0) {
    Refuse(state, absl::StatusCode::kInvalidArgument,
           "progressive file whose first scan codes AC coefficients before their DC scan");
    return false;
  }
  state->least_scan_bits = LeastFirstScanBits(cinfo);
  // Arithmetic coding can take less than a bit a block: its data is watched
  // where it ends instead (DataEndedEarly).
  return cinfo.arith_code || CheckFits(state, state->file_bytes);
}

// Arithmetic decoding reads zeros past the end of a scan's data, legally
// (the encoder drops trailing zero bytes), so a scan whose data ends early
// decodes the rest of its rows from nothing, without a warning. Watched in
// the scans that code their blocks for the first time (sequential, and
// progressive DC first): the decoder has met the marker after the data (a
// restart marker is none) with more than one whole iMCU row still to code.
bool DataEndedEarly(const jpeg_decompress_struct& cinfo) {
  if (!cinfo.arith_code || cinfo.Ss != 0 || cinfo.Ah != 0) return false;
  const int marker = cinfo.unread_marker;
  if (marker == 0 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7)) return false;
  return cinfo.input_iMCU_row + 1 < cinfo.total_iMCU_rows;
}

// Where the data ended early: the file is refused (false) when its bytes
// could not have held the claimed picture even at Huffman's least; otherwise
// the end is a warning, as any premature end is, and the rows below are not
// decoded.
[[gnu::noinline]] bool NoteEarlyEnd(ReadState* state) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  int64_t bytes = state->file_bytes;
  if (bytes < 0) bytes = std::ftell(state->file);
  if (!CheckFits(state, bytes)) return false;
  state->data_imcu_rows = cinfo->input_iMCU_row;
  // A file cut short has had its warning from the codec already.
  if (state->err.ended) return true;
  std::string reason = state->absorbing
                           ? absl::StrCat("premature end of data in scan ", cinfo->input_scan_number)
                           : absl::StrCat("premature end of data at row ", cinfo->output_scanline,
                                          " of ", cinfo->output_height);
  if (state->err.pub.num_warnings++ == 0) {
    RECTIFIER_LOG(Warning, absl::StrCat(state->err.path, ": ", reason));
  }
  if (state->err.warnings.size() < kMaxJpegWarnings) state->err.warnings.push_back(std::move(reason));
  return true;
}

// The progress hook, called before each step of jpeg_start_decompress's
// reading of a multi-scan file's scans (an iMCU row, or the markers between
// scans). A cancellation or a refusal ends the read through the error jump.
void WatchScans(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* state = static_cast<ReadState*>(cinfo->client_data);
  if (!state->absorbing) return;
  const int64_t row_pixels =
      static_cast<int64_t>(cinfo->image_width) * cinfo->max_v_samp_factor * DCTSIZE;
  if (state->poll.Stop(row_pixels)) {
    state->err.cancelled = true;
    longjmp(state->err.jump, 1);
  }
  if (state->data_imcu_rows < 0 && DataEndedEarly(*cinfo) && !NoteEarlyEnd(state)) {
    longjmp(state->err.jump, 1);
  }
}

enum class DecodeEnd { kComplete, kDataEnded, kCancelled, kRefused };

template <typename T>
T MidGray();
template <>
uint8_t MidGray<uint8_t>() { return 128; }
template <>
RgbPixel MidGray<RgbPixel>() { return {128, 128, 128}; }

// Decodes rows up to `end` straight into the image, rec_outbuf_height at a
// time, each at column `x` (where a cropped decode starts). Rows that the
// data never reached are mid-gray, as the codec makes the blocks of a
// Huffman-coded file cut short.
template <typename T>
DecodeEnd DecodeRows(ReadState* state, JDIMENSION end, int32_t x, Image<T>* image) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  JSAMPROW rows[16];
  const int batch = cinfo->rec_outbuf_height < 16 ? cinfo->rec_outbuf_height : 16;
  const bool watch = !jpeg_has_multiple_scans(cinfo);
  JDIMENSION stop = end;
  if (state->data_imcu_rows >= 0) {
    const int64_t imcu_height = int64_t{cinfo->max_v_samp_factor} * cinfo->min_DCT_scaled_size;
    stop = static_cast<JDIMENSION>(std::min<int64_t>(end, state->data_imcu_rows * imcu_height));
  }
  while (cinfo->output_scanline < stop) {
    const int32_t first = static_cast<int32_t>(cinfo->output_scanline);
    int n = static_cast<int>(stop) - first;
    if (n > batch) n = batch;
    if (state->poll.Stop(int64_t{n} * cinfo->output_width)) return DecodeEnd::kCancelled;
    for (int i = 0; i < n; ++i) {
      rows[i] = reinterpret_cast<JSAMPROW>(image->Row(first + i) + x);
    }
    jpeg_read_scanlines(cinfo, rows, static_cast<JDIMENSION>(n));
    if (watch && state->data_imcu_rows < 0 && DataEndedEarly(*cinfo)) {
      if (!NoteEarlyEnd(state)) return DecodeEnd::kRefused;
      stop = cinfo->output_scanline;
    }
  }
  if (stop == end) return DecodeEnd::kComplete;
  const T gray = MidGray<T>();
  for (int32_t y = static_cast<int32_t>(stop); y < static_cast<int32_t>(end); ++y) {
    std::fill(image->Row(y), image->Row(y) + image->width, gray);
  }
  return DecodeEnd::kDataEnded;
}

// Decodes the whole picture, or only `region`'s rows and the iMCU columns
// that hold its columns.
template <typename T>
DecodeEnd Decode(ReadState* state, const PixelRect& region, Image<T>* image) {
  jpeg_decompress_struct* cinfo = &state->cinfo;
  const auto height = static_cast<JDIMENSION>(image->height);
  const bool whole = region.x0 <= 0 && region.y0 <= 0 && region.x1 >= image->width &&
                     region.y1 >= image->height;
  if (whole) {
    const DecodeEnd end = DecodeRows(state, height, 0, image);
    // An early end leaves rows unread, which the codec's finish refuses;
    // destroying the codec ends the decode.
    if (end == DecodeEnd::kComplete) jpeg_finish_decompress(cinfo);
    return end;
  }
  if (region.x1 <= region.x0 || region.y1 <= region.y0) return DecodeEnd::kComplete;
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
  return DecodeRows(state, static_cast<JDIMENSION>(y1), static_cast<int32_t>(x), image);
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
  if (fstat(fileno(state->file), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return EISDIR;
    if (S_ISREG(info.st_mode)) state->file_bytes = static_cast<int64_t>(info.st_size);
  }
  state->cinfo.client_data = state;
  state->progress.progress_monitor = WatchScans;
  state->cinfo.progress = &state->progress;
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
  if (setjmp(state->err.jump)) {
    return state->err.cancelled ? Cancelled() : CodecError(state->err);
  }

  if (const int error = OpenAndReadHeader(path, state.get(), options.exif); error != 0) {
    return FileError(path, "", error);
  }
  if (!CheckClaim(state.get())) return CodecError(state->err);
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
  state->poll = CancelPoll(options.cancel);
  state->absorbing = jpeg_has_multiple_scans(cinfo);
  jpeg_start_decompress(cinfo);
  state->absorbing = false;

  const int32_t width = static_cast<int32_t>(cinfo->output_width);
  const int32_t height = static_cast<int32_t>(cinfo->output_height);
  PixelRect region{0, 0, width, height};
  if (options.region) region = ClipRegion(options.region(width, height), width, height);
  DecodeEnd end;
  if (rgb != nullptr) {
    state->rgb.Allocate(width, height);
    end = Decode(state.get(), region, &state->rgb);
  } else {
    state->gray.Allocate(width, height);
    end = Decode(state.get(), region, &state->gray);
  }
  if (end == DecodeEnd::kCancelled) return Cancelled();
  if (end == DecodeEnd::kRefused) return CodecError(state->err);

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
  if (setjmp(state->err.jump)) return CodecError(state->err);
  if (const int error = OpenAndReadHeader(path, state.get(), exif); error != 0) {
    return FileError(path, "", error);
  }
  if (!CheckClaim(state.get())) return CodecError(state->err);
  *width = static_cast<int32_t>(cinfo->image_width);
  *height = static_cast<int32_t>(cinfo->image_height);
  HandOverWarnings(&state->err, warnings);
  return absl::OkStatus();
}

bool ReadJpeg(const char* path, int16_t scale_denom, Image<RgbPixel>* rgb,
              Image<uint8_t>* gray) {
  return ReadJpeg(path, scale_denom, JpegReadOptions(), rgb, gray);
}

bool ReadJpeg(const char* path, int16_t scale_denom, const JpegReadOptions& options,
              Image<RgbPixel>* rgb, Image<uint8_t>* gray) {
  return ReadJpegFile(path, scale_denom, options, rgb, gray).ok();
}

bool ReadJpegRgb(const char* path, int16_t scale_denom, Image<RgbPixel>* image) {
  return ReadJpeg(path, scale_denom, image, nullptr);
}

bool ReadJpegGray(const char* path, int16_t scale_denom, Image<uint8_t>* image) {
  return ReadJpeg(path, scale_denom, nullptr, image);
}

}  // namespace rectifier
