/*
 * Hands the gray or the colour image to the JPEG writer, by method, and writes raw bytes through a
 * temporary file renamed over the target last, so a failed write leaves what was at the path
 * untouched.
 */
#include "pipeline/enhancement_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"

namespace rectifier {

absl::Status WriteEnhancementResult(EnhancementMethod applied, const Image<RgbPixel>& rgb,
                                    const Image<uint8_t>& gray, const std::string& path,
                                    int quality, const Cancellation* cancel) {
  return IsGrayResult(applied)
             ? WriteJpegFile(ImageView<uint8_t>(gray), path.c_str(), quality, 0, cancel)
             : WriteJpegFile(ImageView<RgbPixel>(rgb), path.c_str(), quality, 0, cancel);
}

absl::Status WriteBytesFile(const std::vector<uint8_t>& bytes, const std::string& path) {
  // Process id and counter together keep the names of concurrent writers apart, across threads and
  // processes.
  static std::atomic<unsigned> counter{0};
  const std::string temp = absl::StrCat(path, ".tmp", getpid(), "_", counter.fetch_add(1));
  const auto fail = [&](int error) {
    unlink(temp.c_str());
    return absl::UnavailableError(absl::StrCat("cannot write: ", std::strerror(error)));
  };
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // No unlink here: with O_EXCL, a temporary file that already exists is not this call's to
  // delete.
  if (fd < 0) return absl::UnavailableError(absl::StrCat("cannot write: ", std::strerror(errno)));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, as close may overwrite errno.
      const int error = errno;
      close(fd);
      return fail(error);
    }
    // A write may take only part of the bytes; the loop continues from there.
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return fail(errno);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    unlink(temp.c_str());
    return absl::UnavailableError(absl::StrCat("cannot replace: ", std::strerror(error)));
  }
  return absl::OkStatus();
}

}  // namespace rectifier
