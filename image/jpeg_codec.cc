/*
 * Turns the JPEG codec's C callbacks into logged reasons and absl statuses. InstallErrorManager
 * hooks ErrorExit and EmitMessage into the codec. From then on a fatal error stores its reason and
 * code in the ErrorManager and jumps to err->jump, so the calling routine must have run setjmp on
 * it before an error can occur. Warnings let the work go on, but leave flags that shape later
 * messages. After the jump, CodecError turns the stored reason and code into a status.
 */
#include "image/jpeg_codec_internal.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <jerror.h>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "util/file_output.h"
#include "util/log.h"

namespace rectifier {
namespace jpeg_codec {
namespace {

// Lowers a leading capital unless a second one follows: "Premature end" becomes "premature end",
// while "JPEG data" keeps its acronym.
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
    case JERR_NO_BACKING_STORE: {
      // A read's codec allocations went past max_memory_to_use.
      if (!cinfo->is_decompressor) {
        err->reason = CodecMessage(cinfo);
        break;
      }
      auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
      err->code = absl::StatusCode::kResourceExhausted;
      // Whole megabytes, rounded down: a limit of 1999999 bytes prints as 1 MB.
      err->reason = absl::StrCat("picture of ", d->image_width, " x ", d->image_height,
                                 " needs more than the limit of ",
                                 cinfo->mem->max_memory_to_use / 1000000, " MB to decode");
      break;
    }
    case JERR_FILE_WRITE:
      err->reason = absl::StrCat("cannot write: ", std::strerror(err->error_number != 0
                                                                     ? err->error_number
                                                                     : EIO));
      break;
    default:
      // Once the header was cut short, the codec's final complaint is a consequence of that, so
      // the cause is reported instead.
      err->reason = err->end_in_header ? std::string("truncated header (the file ends before "
                                                     "its image data)")
                                       : CodecMessage(cinfo);
  }
  RECTIFIER_LOG(Error, absl::StrCat(err->path, ": ", err->reason));
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  // Saved first, because building and logging the reason may change errno.
  if (cinfo->err->msg_code == JERR_FILE_WRITE) Manager(cinfo)->error_number = errno;
  RecordError(cinfo);
  // longjmp runs no destructors, so the strings live and die inside RecordError, which stays out
  // of line, before this frame is abandoned.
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
    // EmitMessage raises the count after this call, so the first warning still sees 0 here.
    RECTIFIER_LOG(Warning, absl::StrCat(err->path, ": ", reason));
  }
  // Past the cap a reason is dropped, though num_warnings still counts it.
  if (err->warnings.size() < kMaxJpegWarnings) err->warnings.push_back(std::move(reason));
}

void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  RecordWarning(cinfo);
  ++cinfo->err->num_warnings;
}

}  // namespace

jpeg_error_mgr* InstallErrorManager(ErrorManager* err, const char* path) {
  // Fills in the whole codec struct, so the two overrides must come after it.
  jpeg_std_error(&err->pub);
  err->pub.error_exit = ErrorExit;
  err->pub.emit_message = EmitMessage;
  // Keeps the pointer, not a copy: the path must outlive the codec work.
  err->path = path;
  return &err->pub;
}

[[gnu::noinline]] absl::Status FileError(const char* path, const char* what, int error) {
  const std::string reason =
      *what == '\0' ? std::string(std::strerror(error))
                    : absl::StrCat(what, ": ", std::strerror(error));
  RECTIFIER_LOG(Error, absl::StrCat(path, ": ", reason));
  return absl::Status(util::StatusCodeOfErrno(error), reason);
}

[[gnu::noinline]] absl::Status CodecError(const ErrorManager& err) {
  return absl::Status(err.code, err.reason);
}


[[gnu::noinline]] absl::Status Cancelled() { return absl::CancelledError("cancelled"); }

}  // namespace jpeg_codec
}  // namespace rectifier
