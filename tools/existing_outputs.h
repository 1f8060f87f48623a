// The tool replaces no file that is already there unless --overwrite says so:
// every output of a command is looked at before any work.
#ifndef RECTIFIER_TOOLS_EXISTING_OUTPUTS_H_
#define RECTIFIER_TOOLS_EXISTING_OUTPUTS_H_

#include <string>
#include <vector>

namespace rectifier {
namespace tools {

// The reason the first of `outputs` that is there may not be written, or
// empty when none is: "PATH: is a directory" always; without `overwrite`,
// "PATH: exists; not replaced without --overwrite", which for a JPEG says it
// is a photo and its size, so that `scan a.jpg b.jpg` meant as two inputs
// says what it would have destroyed.
std::string RefuseExistingOutputs(const std::vector<std::string>& outputs, bool overwrite);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_EXISTING_OUTPUTS_H_
