/*
 * Maps errno values to status codes and creates uniquely named temporary files next to a target
 * path, so that a later rename stays within one folder.
 */
#include "util/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "absl/strings/str_cat.h"

namespace rectifier {
namespace util {

absl::StatusCode StatusCodeOfErrno(int error) {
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

FILE* CreateTempFileBeside(const std::string& path, std::string* temp_path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The process id keeps processes apart and the atomic counter keeps threads and retries apart.
    std::string candidate = absl::StrCat(path, ".tmp", getpid(), "_", counter.fetch_add(1));
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // O_EXCL refuses a name already there, such as a leftover file, so the next number is tried;
      // other errors end the search.
      if (errno == EEXIST) continue;
      return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      // Saved because close and unlink may overwrite errno, which the caller reads.
      const int error = errno;
      close(fd);
      unlink(candidate.c_str());
      errno = error;
      return nullptr;
    }
    *temp_path = std::move(candidate);
    return file;
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace util
}  // namespace rectifier
