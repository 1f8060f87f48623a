// Detection of arbitrary gray pictures of up to 2000 pixels a side: four side
// lists, each led by a line.
#include <cstddef>
#include <cstdint>

#include "detect/document_detector.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const rectifier::Image<uint8_t> picture =
      rectifier::fuzz::PictureFrom<uint8_t>(&input, /*max_side=*/2000);
  rectifier::DocumentSides sides;
  rectifier::DetectDocumentEdges(picture, &sides);
  for (const auto& list : sides) {
    if (list.empty()) __builtin_trap();
  }
  std::array<rectifier::Point2f, 4> corners;
  rectifier::QuadCorners(sides, &corners);
  return 0;
}
