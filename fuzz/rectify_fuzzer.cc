// Rectification with arbitrary vertices (NaN, infinities, huge values) and
// reference sizes, on a small photo: the geometry must never crash, and pages
// small enough to afford are warped.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "fuzz/fuzz_support.h"
#include "rectify/quad_rectifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  rectifier::PageOutline outline;
  for (auto& v : outline.vertices) {
    v.x = input.ConsumeFloatingPoint<float>();
    v.y = input.ConsumeFloatingPoint<float>();
  }
  outline.ref_width = input.ConsumeIntegral<int32_t>();
  outline.ref_height = input.ConsumeIntegral<int32_t>();
  const rectifier::Image<rectifier::RgbPixel> photo =
      rectifier::fuzz::PictureFrom<rectifier::RgbPixel>(&input, /*max_side=*/96);
  rectifier::Image<rectifier::RgbPixel> page;
  try {
    rectifier::RectifyFromVertices(outline, photo, &page);
  } catch (const std::bad_alloc&) {
    // A page too large to allocate is refused this way, by design.
  }
  return 0;
}
