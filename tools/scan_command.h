// The scan of one photo, for the command and for the batch benchmark.
#ifndef RECTIFIER_TOOLS_SCAN_COMMAND_H_
#define RECTIFIER_TOOLS_SCAN_COMMAND_H_

#include <string>

#include "tools/batch.h"
#include "tools/commands.h"
#include "tools/methods.h"

namespace rectifier {
namespace tools {

struct ScanSettings {
  std::string method = "auto";  // one of MethodNames()
  int quality = kDefaultQuality;
  std::string overlay;          // also write the outlined photo here
  bool whole_photo = false;     // no page found: flatten the whole frame
  std::string orientation = "exif";  // --orientation
  std::string focal = "exif";        // --focal
  std::string detector = "default";  // --detector
  bool coarse = false;               // --coarse
  PageLayoutOptions layout;          // --rotate, --upright, --paper, --dpi
  bool keep_jpeg = false;            // the page's JPEG in Outcome::jpeg (--pdf)
};

// Detects the page of item.input, flattens, enhances and writes it to
// item.output if it has one (and the overlay, which is written also when no
// page is found), or says why not: exit 3 for no page.
Outcome ScanOne(const ScanSettings& settings, const BatchItem& item);

}  // namespace tools
}  // namespace rectifier

#endif  // RECTIFIER_TOOLS_SCAN_COMMAND_H_
