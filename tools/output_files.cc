/*
 * Stages a command's files and publishes them together. Add writes each one under a temporary name
 * and lists it in files_; Commit renames the list in order and empties it. Whatever is still
 * listed at destruction has its temporary removed.
 */
#include "tools/output_files.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "absl/strings/str_cat.h"
#include "tools/interrupt.h"

namespace rectifier {
namespace tools {

OutputFiles::~OutputFiles() {
  for (const File& f : files_) unlink(f.temp.c_str());
}

absl::Status OutputFiles::Add(const std::string& path,
                              const std::function<absl::Status(const char* temp_path)>& write) {
  if (CancelRequested(InterruptCancellation())) return absl::CancelledError("cancelled");
  static std::atomic<unsigned> counter{0};
  // The process id and the counter keep names apart between processes and calls, and staying in
  // the destination's directory keeps the rename within one file system.
  File file{path, absl::StrCat(path, ".part", getpid(), "_", counter.fetch_add(1))};
  absl::Status status = write(file.temp.c_str());
  if (!status.ok()) {
    unlink(file.temp.c_str());
    failed_path_ = path;
    return status;
  }
  files_.push_back(std::move(file));
  return absl::OkStatus();
}

absl::Status OutputFiles::Commit() {
  // Interrupted before its files were in place, the command leaves none.
  if (CancelRequested(InterruptCancellation())) {
    for (const File& f : files_) unlink(f.temp.c_str());
    files_.clear();
    return absl::CancelledError("cancelled");
  }
  for (size_t i = 0; i < files_.size(); ++i) {
    if (std::rename(files_[i].temp.c_str(), files_[i].path.c_str()) != 0) {
      // Saved first, as unlink may change errno.
      const int error = errno;
      // files_ stays filled here, so the destructor removes the temporaries not yet moved.
      for (size_t k = 0; k < i; ++k) unlink(files_[k].path.c_str());
      failed_path_ = files_[i].path;
      return absl::FailedPreconditionError(absl::StrCat("cannot replace: ", std::strerror(error)));
    }
  }
  files_.clear();
  return absl::OkStatus();
}

}  // namespace tools
}  // namespace rectifier
