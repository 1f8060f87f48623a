// What the fuzz targets share: bytes as a file the readers can open by path,
// and pictures made from bytes.
#ifndef RECTIFIER_FUZZ_FUZZ_SUPPORT_H_
#define RECTIFIER_FUZZ_FUZZ_SUPPORT_H_

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "image/image.h"

namespace rectifier {
namespace fuzz {

// The bytes as an anonymous in-memory file, named by a /proc path, so that
// the path-taking readers read them without touching the disk.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  int fd_;
  std::string path_;
};

// A picture whose elements are the input's remaining bytes: w (from the
// input, at most max_side) columns and as many whole rows as the bytes fill,
// at most max_side. The input's length bounds the picture, so that a short
// input stays a quick run.
template <typename T>
Image<T> PictureFrom(FuzzedDataProvider* input, int max_side) {
  const int w = input->ConsumeIntegralInRange<int>(0, max_side);
  const int wanted_h = input->ConsumeIntegralInRange<int>(0, max_side);
  const std::string bytes = input->ConsumeRemainingBytesAsString();
  const size_t row_bytes = static_cast<size_t>(w) * sizeof(T);
  const int h = row_bytes == 0 ? 0
                               : static_cast<int>(std::min<size_t>(wanted_h, bytes.size() / row_bytes));
  Image<T> picture(w, h);
  std::memcpy(picture.data, bytes.data(), row_bytes * static_cast<size_t>(h));
  return picture;
}

}  // namespace fuzz
}  // namespace rectifier

#endif  // RECTIFIER_FUZZ_FUZZ_SUPPORT_H_
