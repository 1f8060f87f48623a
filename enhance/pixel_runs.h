// Loops over the rows of a view, with a contiguous view taken as one row, so
// that a packed image is swept in one run however narrow it is.
#ifndef RECTIFIER_ENHANCE_PIXEL_RUNS_H_
#define RECTIFIER_ENHANCE_PIXEL_RUNS_H_

#include <cstdint>
#include <limits>

#include "image/image.h"

namespace rectifier {

// `view` itself, or one row of all its elements when its rows follow each
// other without padding. Element (x, y) of `view` is element y * width + x
// of the run either way, counted along the runs.
template <typename T>
ImageView<T> AsRuns(ImageView<T> view) {
  const int64_t n = static_cast<int64_t>(view.width) * view.height;
  if (view.empty() || !view.contiguous() || n > std::numeric_limits<int32_t>::max()) {
    return view;
  }
  return ImageView<T>(view.data, static_cast<int32_t>(n), 1, n);
}

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_PIXEL_RUNS_H_
