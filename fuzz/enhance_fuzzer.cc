// Every enhancement on arbitrary small RGB pictures, the fast kernels against
// the plain loops that define their results, byte for byte; the automatic
// choice and the dispatcher must not crash and must apply what they say.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "enhance/enhancement.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_bw_reference.h"
#include "enhance/optimize_for_color.h"
#include "enhance/optimize_for_color_drawing.h"
#include "enhance/optimize_for_color_drawing_reference.h"
#include "enhance/optimize_for_color_reference.h"
#include "fuzz/fuzz_support.h"

namespace {

using rectifier::Image;
using rectifier::ImageView;
using rectifier::RgbPixel;

// A fast kernel and its reference on the same picture, byte for byte.
template <typename Out>
void ExpectSameResult(void (*fast)(ImageView<RgbPixel>, Image<Out>*),
                      void (*reference)(ImageView<RgbPixel>, Image<Out>*),
                      const Image<RgbPixel>& picture) {
  Image<Out> a, b;
  fast(picture, &a);
  reference(picture, &b);
  // An empty result may have no buffer at all: nothing to compare then.
  if (a.width != b.width || a.height != b.height ||
      (a.size() > 0 &&
       std::memcmp(a.data, b.data, sizeof(Out) * static_cast<size_t>(a.size())) != 0)) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using rectifier::EnhancementMethod;
  FuzzedDataProvider input(data, size);
  const int method_index = input.ConsumeIntegralInRange<int>(0, 4);
  const Image<RgbPixel> picture = rectifier::fuzz::PictureFrom<RgbPixel>(&input, /*max_side=*/300);
  const auto method = static_cast<EnhancementMethod>(method_index);
  switch (method) {
    case EnhancementMethod::kOptimizeForColor:
      ExpectSameResult<RgbPixel>(rectifier::OptimizeForColor,
                                 rectifier::OptimizeForColorReference, picture);
      break;
    case EnhancementMethod::kOptimizeForBw:
      ExpectSameResult<uint8_t>(rectifier::OptimizeForBw, rectifier::OptimizeForBwReference,
                                picture);
      break;
    case EnhancementMethod::kOptimizeForColorDrawing:
      ExpectSameResult<RgbPixel>(rectifier::OptimizeForColorDrawing,
                                 rectifier::OptimizeForColorDrawingReference, picture);
      break;
    default: {
      Image<RgbPixel> rgb;
      Image<uint8_t> gray;
      const EnhancementMethod applied = rectifier::ApplyEnhancement(picture, method, &rgb, &gray);
      if (method == EnhancementMethod::kNone && applied != method) __builtin_trap();
      if (method == EnhancementMethod::kAuto && applied == EnhancementMethod::kAuto) __builtin_trap();
      break;
    }
  }
  return 0;
}
