// Every enhancement on arbitrary small RGB pictures.
#include <cstddef>
#include <cstdint>

#include "enhance/enhancement.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int method_index = input.ConsumeIntegralInRange<int>(0, 4);
  const rectifier::Image<rectifier::RgbPixel> picture =
      rectifier::fuzz::PictureFrom<rectifier::RgbPixel>(&input, /*max_side=*/300);
  rectifier::Image<rectifier::RgbPixel> rgb;
  rectifier::Image<uint8_t> gray;
  const auto method = static_cast<rectifier::EnhancementMethod>(method_index);
  const rectifier::EnhancementMethod applied =
      rectifier::ApplyEnhancement(picture, method, &rgb, &gray);
  if (method != rectifier::EnhancementMethod::kAuto && applied != method) __builtin_trap();
  return 0;
}
