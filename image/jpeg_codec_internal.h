// What the JPEG reader and writer share: the codec's error manager, which
// returns control to the routine instead of ending the process and keeps the
// reasons, and the file-system failures as reasons.
#ifndef RECTIFIER_IMAGE_JPEG_CODEC_INTERNAL_H_
#define RECTIFIER_IMAGE_JPEG_CODEC_INTERNAL_H_

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "absl/status/status.h"

namespace rectifier {
namespace jpeg_codec {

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
  bool cancelled = false;             // the jump was a cancellation's
  absl::StatusCode code = absl::StatusCode::kInvalidArgument;  // of `reason`
  int error_number = 0;               // errno at a write error
};

inline ErrorManager* Manager(j_common_ptr cinfo) {
  return reinterpret_cast<ErrorManager*>(cinfo->err);
}

// Sets *err up as the codec's error manager for work on `path`, and returns
// what cinfo->err takes. A codec error jumps to err->jump.
jpeg_error_mgr* InstallErrorManager(ErrorManager* err, const char* path);

// A file-system failure: logged, and its reason for the caller. `what` may be
// empty ("No such file or directory") or a verb ("cannot write: ...").
// Out of line, as the next two, so that no string lives in the frames that
// call setjmp.
absl::Status FileError(const char* path, const char* what, int error);

// The error that a codec jump, or a refusal, ended the work with.
absl::Status CodecError(const ErrorManager& err);

absl::Status Cancelled();

}  // namespace jpeg_codec
}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_JPEG_CODEC_INTERNAL_H_
