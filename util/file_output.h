// Output files written under a temporary name beside their final path and
// moved into place, and file-system failures as status codes: shared by the
// JPEG and PDF writers.
#ifndef RECTIFIER_UTIL_FILE_OUTPUT_H_
#define RECTIFIER_UTIL_FILE_OUTPUT_H_

#include <cstdio>
#include <string>

#include "absl/status/status.h"

namespace rectifier {
namespace util {

// NotFound for a missing file or folder, PermissionDenied, ResourceExhausted
// for a full disk or quota, FailedPrecondition for anything else.
absl::StatusCode StatusCodeOfErrno(int error);

// A new file beside `path` (its name with ".tmp<pid>_<n>" added) open for
// writing, with the permissions a new file at `path` would get; null with
// errno set when none can be made.
FILE* CreateTempFileBeside(const std::string& path, std::string* temp_path);

}  // namespace util
}  // namespace rectifier

#endif  // RECTIFIER_UTIL_FILE_OUTPUT_H_
