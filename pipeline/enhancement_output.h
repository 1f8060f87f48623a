// Writing an enhancement's result as a JPEG file, for the JNI layer and the
// tool alike: the step that joins the enhancements to the codec, kept out of
// both rooms.
#ifndef RECTIFIER_PIPELINE_ENHANCEMENT_OUTPUT_H_
#define RECTIFIER_PIPELINE_ENHANCEMENT_OUTPUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "enhance/enhancement.h"
#include "image/image.h"
#include "util/cancellation.h"

namespace rectifier {

// Writes the one result that `applied` filled as a JPEG of `quality`: the gray
// result as a one-component JPEG for OPTIMIZE_FOR_BW, the RGB one otherwise.
// The writer's reason when the file cannot be written (nothing is left behind
// then). A request of `cancel` stops the write ("cancelled").
absl::Status WriteEnhancementResult(EnhancementMethod applied, const Image<RgbPixel>& rgb,
                                    const Image<uint8_t>& gray, const std::string& path,
                                    int quality, const Cancellation* cancel = nullptr);

// Writes `bytes` as the file at `path`, beside it under a temporary name
// first: "cannot write: REASON" on failure, with nothing left behind.
absl::Status WriteBytesFile(const std::vector<uint8_t>& bytes, const std::string& path);

}  // namespace rectifier

#endif  // RECTIFIER_PIPELINE_ENHANCEMENT_OUTPUT_H_
