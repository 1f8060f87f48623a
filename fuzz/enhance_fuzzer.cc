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

template <typename T>
void ExpectSame(const rectifier::Image<T>& a, const rectifier::Image<T>& b) {
  if (a.width != b.width || a.height != b.height ||
      std::memcmp(a.data, b.data, sizeof(T) * static_cast<size_t>(a.size())) != 0) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using rectifier::EnhancementMethod;
  using rectifier::Image;
  using rectifier::RgbPixel;
  FuzzedDataProvider input(data, size);
  const int method_index = input.ConsumeIntegralInRange<int>(0, 4);
  const Image<RgbPixel> picture = rectifier::fuzz::PictureFrom<RgbPixel>(&input, /*max_side=*/300);
  const auto method = static_cast<EnhancementMethod>(method_index);
  switch (method) {
    case EnhancementMethod::kOptimizeForColor: {
      Image<RgbPixel> fast, reference;
      rectifier::OptimizeForColor(picture, &fast);
      rectifier::OptimizeForColorReference(picture, &reference);
      ExpectSame(fast, reference);
      break;
    }
    case EnhancementMethod::kOptimizeForBw: {
      Image<uint8_t> fast, reference;
      rectifier::OptimizeForBw(picture, &fast);
      rectifier::OptimizeForBwReference(picture, &reference);
      ExpectSame(fast, reference);
      break;
    }
    case EnhancementMethod::kOptimizeForColorDrawing: {
      Image<RgbPixel> fast, reference;
      rectifier::OptimizeForColorDrawing(picture, &fast);
      rectifier::OptimizeForColorDrawingReference(picture, &reference);
      ExpectSame(fast, reference);
      break;
    }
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
