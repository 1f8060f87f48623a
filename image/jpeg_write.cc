// Writing JPEG files and encoding JPEGs in memory (see jpeg_io.h).
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "image/jpeg_codec_internal.h"
#include "image/jpeg_io.h"
#include "util/file_output.h"

namespace rectifier {
namespace {

using jpeg_codec::Cancelled;
using jpeg_codec::CodecError;
using jpeg_codec::ErrorManager;
using jpeg_codec::FileError;
using jpeg_codec::InstallErrorManager;

// Holds what WriteJpegFileRows must release on every way out. It lives on the heap, so after a
// longjmp its members have the values last written, whereas non-volatile locals changed since
// setjmp would be indeterminate.
struct WriteState {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  FILE* file = nullptr;
  bool created = false;
  std::string temp_path;

  // Each member doubles as a flag: the function clears file and temp_path once it has dealt with
  // them, and whatever is still set here is undone. The temporary file is closed before its name
  // is removed.
  ~WriteState() {
    if (created) jpeg_destroy_compress(&cinfo);
    if (file != nullptr) std::fclose(file);
    if (!temp_path.empty()) unlink(temp_path.c_str());
  }
};

// How an encode ended short of its last row.
enum class Compressed { kDone, kCancelled, kStopped };

// Encodes the picture from `rows` into cinfo's destination, rows polled for
// `cancel`. Codec errors jump to the caller's setjmp.
Compressed Compress(const JpegRowSource& rows, int32_t width, int32_t height, bool gray,
                    int quality, int dots_per_inch, const Cancellation* cancel,
                    jpeg_compress_struct* cinfo) {
  // JDIMENSION is unsigned, so a height of -1 would become a huge count; as 0 it makes
  // jpeg_start_compress raise its empty-image error instead.
  cinfo->image_width = static_cast<JDIMENSION>(width < 0 ? 0 : width);
  cinfo->image_height = static_cast<JDIMENSION>(height < 0 ? 0 : height);
  cinfo->input_components = gray ? 1 : 3;
  cinfo->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also reset quantisation
  // tables and density, so quality and dots per inch must follow.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  if (dots_per_inch > 0) {
    cinfo->density_unit = 1;
    // The fields hold 16 bits: without the cap, 70000 would wrap to 4464.
    cinfo->X_density = cinfo->Y_density =
        static_cast<UINT16>(dots_per_inch < 65535 ? dots_per_inch : 65535);
  }
  jpeg_start_compress(cinfo, TRUE);
  CancelPoll poll(cancel);
  // jpeg_write_scanlines advances next_scanline, so rows are requested from 0 upwards, one at a
  // time, and the loop has no counter of its own.
  while (cinfo->next_scanline < cinfo->image_height) {
    if (poll.Stop(width)) return Compressed::kCancelled;
    JSAMPROW row = const_cast<JSAMPROW>(rows(static_cast<int32_t>(cinfo->next_scanline)));
    if (row == nullptr) return Compressed::kStopped;
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  // Flushes the remaining output through the destination, so write errors can still jump from
  // here. The early returns above skip it, leaving incomplete output for the caller to discard.
  jpeg_finish_compress(cinfo);
  return Compressed::kDone;
}

absl::Status StatusOf(Compressed c) {
  if (c == Compressed::kCancelled) return Cancelled();
  if (c == Compressed::kStopped) return absl::AbortedError("stopped");
  return absl::OkStatus();
}

// The source keeps only the pointer, so the pixels must outlive the encode. Offsets are 64-bit:
// row 40000 at 60000 bytes a row starts at 2400000000, beyond int32_t.
JpegRowSource RowsOf(const uint8_t* pixels, int64_t stride) {
  return [pixels, stride](int32_t y) { return pixels + static_cast<int64_t>(y) * stride; };
}

}  // namespace

// Encodes into a temporary file and renames it over path only once it is complete, so a cancelled
// or failed encode leaves an existing file at path as it was.
absl::Status WriteJpegFileRows(const JpegRowSource& rows, int32_t width, int32_t height,
                               bool gray, const char* path, int quality, int dots_per_inch,
                               const Cancellation* cancel) {
  auto state = std::make_unique<WriteState>();
  jpeg_compress_struct* cinfo = &state->cinfo;
  // The error manager and the jump target must both be in place before the first codec call, since
  // jpeg_create_compress can itself raise an error.
  cinfo->err = InstallErrorManager(&state->err, path);
  if (setjmp(state->err.jump)) return CodecError(state->err);

  state->created = true;
  jpeg_create_compress(cinfo);
  state->file = util::CreateTempFileBeside(path, &state->temp_path);
  if (state->file == nullptr) return FileError(path, "cannot write", errno);
  jpeg_stdio_dest(cinfo, state->file);
  // The state's destructor drops the codec and the temporary file.
  if (const Compressed c =
          Compress(rows, width, height, gray, quality, dots_per_inch, cancel, cinfo);
      c != Compressed::kDone) {
    return StatusOf(c);
  }

  // fclose gives up the stream even when it fails, so the state lets go of it first; otherwise the
  // destructor would close it twice. Closing also flushes buffered bytes, so its result is checked
  // before the rename.
  FILE* file = state->file;
  state->file = nullptr;
  if (std::fclose(file) != 0) return FileError(path, "cannot write", errno);
  if (std::rename(state->temp_path.c_str(), path) != 0) {
    return FileError(path, "cannot replace", errno);
  }
  // The temporary name no longer exists after the rename; clearing it keeps the destructor from
  // unlinking it.
  state->temp_path.clear();
  return absl::OkStatus();
}

absl::Status WriteJpegFile(const uint8_t* pixels, int32_t width, int32_t height,
                           int64_t stride, bool gray, const char* path, int quality,
                           int dots_per_inch, const Cancellation* cancel) {
  return WriteJpegFileRows(RowsOf(pixels, stride), width, height, gray, path, quality,
                           dots_per_inch, cancel);
}

namespace {

// A destination of our own rather than the codec's memory one, whose buffer
// changes hands as it grows and is lost (or freed twice) when an encode stops
// part way: the bytes go into a vector that the state owns, whatever happens.
struct VectorDestination {
  jpeg_destination_mgr mgr;  // first: the codec sees only this
  // While encoding, size() is the room offered to the codec, not the number of bytes written;
  // TermVectorDestination makes the two agree.
  std::vector<uint8_t> bytes;
};

constexpr size_t kFirstEncodeChunk = 64 * 1024;

// Runs inside jpeg_start_compress. A bad_alloc becomes a codec error here, as an exception must
// not pass through the codec's C frames.
void InitVectorDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  try {
    d->bytes.resize(kFirstEncodeChunk);
  } catch (const std::bad_alloc&) {
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  }
  d->mgr.next_output_byte = d->bytes.data();
  d->mgr.free_in_buffer = d->bytes.size();
}

// Called with the whole buffer full.
boolean GrowVectorDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const size_t used = d->bytes.size();
  try {
    // Doubling keeps the number of copies small. From 65536 bytes the buffer grows to 131072, and
    // writing resumes at offset 65536 with 65536 free. The resize may move the storage, so the
    // codec's pointer has to be set again.
    d->bytes.resize(2 * used);
  } catch (const std::bad_alloc&) {
    ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
  }
  d->mgr.next_output_byte = d->bytes.data() + used;
  d->mgr.free_in_buffer = d->bytes.size() - used;
  return TRUE;
}

void TermVectorDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<VectorDestination*>(cinfo->dest);
  // Runs inside jpeg_finish_compress and cuts off the unused tail: a 100000-byte picture in a
  // 131072-byte buffer leaves 31072 free, so 100000 remain.
  d->bytes.resize(d->bytes.size() - d->mgr.free_in_buffer);
}

// An encode into memory; the codec and the bytes are released with it.
struct MemoryWriteState {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  bool created = false;
  VectorDestination dest;

  // Members are destroyed after this body, so the codec goes while its destination still exists.
  ~MemoryWriteState() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

}  // namespace

absl::Status EncodeJpegRows(const JpegRowSource& rows, int32_t width, int32_t height, bool gray,
                            int quality, int dots_per_inch, std::vector<uint8_t>* jpeg,
                            const Cancellation* cancel) {
  auto state = std::make_unique<MemoryWriteState>();
  jpeg_compress_struct* cinfo = &state->cinfo;
  cinfo->err = InstallErrorManager(&state->err, "(memory)");
  if (setjmp(state->err.jump)) return CodecError(state->err);
  state->created = true;
  jpeg_create_compress(cinfo);
  state->dest.mgr.init_destination = InitVectorDestination;
  state->dest.mgr.empty_output_buffer = GrowVectorDestination;
  state->dest.mgr.term_destination = TermVectorDestination;
  // Set after jpeg_create_compress, which zeroes the struct apart from a few fields such as err
  // and would lose the pointer.
  cinfo->dest = &state->dest.mgr;
  if (const Compressed c =
          Compress(rows, width, height, gray, quality, dots_per_inch, cancel, cinfo);
      c != Compressed::kDone) {
    return StatusOf(c);
  }
  // The caller's vector is touched only on success; its former contents leave with the state.
  jpeg->swap(state->dest.bytes);
  return absl::OkStatus();
}

absl::Status EncodeJpeg(const uint8_t* pixels, int32_t width, int32_t height, int64_t stride,
                        bool gray, int quality, int dots_per_inch, std::vector<uint8_t>* jpeg,
                        const Cancellation* cancel) {
  return EncodeJpegRows(RowsOf(pixels, stride), width, height, gray, quality, dots_per_inch, jpeg,
                        cancel);
}

absl::Status WriteJpegFile(ImageView<RgbPixel> image, const char* path, int quality,
                           int dots_per_inch, const Cancellation* cancel) {
  // The view's stride counts pixels and the callee's counts bytes: 640 pixels become 1920. This
  // relies on RgbPixel being three packed bytes in red, green, blue order.
  return WriteJpegFile(reinterpret_cast<const uint8_t*>(image.data), image.width, image.height,
                       3 * image.stride, false, path, quality, dots_per_inch, cancel);
}

absl::Status WriteJpegFile(ImageView<uint8_t> image, const char* path, int quality,
                           int dots_per_inch, const Cancellation* cancel) {
  return WriteJpegFile(image.data, image.width, image.height, image.stride, true, path,
                       quality, dots_per_inch, cancel);
}

// Reduces the status to success or failure, so the reason is lost; callers that need it use
// WriteJpegFile.
bool WriteJpegRgb(ImageView<RgbPixel> image, const char* path, int quality) {
  return WriteJpegFile(image, path, quality).ok();
}

bool WriteJpegGray(ImageView<uint8_t> image, const char* path, int quality) {
  return WriteJpegFile(image, path, quality).ok();
}

}  // namespace rectifier

