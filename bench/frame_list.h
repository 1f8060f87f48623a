// The camera frames that scripts/detection_eval lists for the evaluation
// tools: one line a frame, "NAME WIDTH HEIGHT LUMA_PATH JPEG_PATH", the luma
// plane raw and the chroma taken from the same picture's JPEG.
#ifndef RECTIFIER_BENCH_FRAME_LIST_H_
#define RECTIFIER_BENCH_FRAME_LIST_H_

#include <cstdint>
#include <functional>

#include "image/image.h"

namespace rectifier {
namespace bench {

using ListedFrame = std::function<void(const char* name, const Image<uint8_t>& luma,
                                       const ImageView<uint8_t>* vu)>;

// Calls `frame` for each frame of the list at `path` that can be read, in
// order, with its NV21 chroma plane; `unreadable` (if set) for the others.
// False when the list itself cannot be opened.
bool ForEachListedFrame(const char* path, const ListedFrame& frame,
                        const std::function<void(const char* name)>& unreadable = nullptr);

}  // namespace bench
}  // namespace rectifier

#endif  // RECTIFIER_BENCH_FRAME_LIST_H_
