// Files that one command writes together, such as a page and its overlay:
// each is written in full beside its destination under a temporary name, and
// they are moved into place only when every one was written, so a failure
// leaves none of them (and no temporary) behind. After a signal (see
// tools/interrupt.h) nothing more is written or moved into place: Add and
// Commit fail with "cancelled".
#ifndef RECTIFIER_TOOLS_OUTPUT_FILES_H_
#define RECTIFIER_TOOLS_OUTPUT_FILES_H_

#include <functional>
#include <string>
#include <vector>

#include "absl/status/status.h"

namespace rectifier {
namespace tools {

class OutputFiles {
 public:
  OutputFiles() = default;
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  // Removes what was written and not committed.
  ~OutputFiles();

  // Writes the file for `path` with `write`, given the temporary path to
  // write. Its reason on failure; *failed_path then names `path`.
  absl::Status Add(const std::string& path,
                   const std::function<absl::Status(const char* temp_path)>& write);

  // Moves every file into place. If one cannot be moved, those already moved
  // are removed again, so that none is left.
  absl::Status Commit();

  // The destination the last failure concerns.
  const std::string& failed_path() const { return failed_path_; }

 private:
  struct File {
    std::string path;
    std::string temp;
  };
  std::vector<File> files_;
  std::string failed_path_;
};

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_OUTPUT_FILES_H_
