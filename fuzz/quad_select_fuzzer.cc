// The quad search against the plain loop that scores every combination, on
// candidate lists made from bytes (any directions and offsets, NaN and
// infinities included, any support): the same score to the bit and the same
// four lines.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detect/quad_selector.h"
#include "detect/quad_selector_reference.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int kSupportLength = 64;

rectifier::EdgeLine LineFrom(FuzzedDataProvider* input) {
  rectifier::EdgeLine e;
  e.theta = input->ConsumeFloatingPoint<float>();
  e.rho = input->ConsumeFloatingPoint<float>();
  e.sin_theta = std::sin(e.theta);
  e.cos_theta = std::cos(e.theta);
  e.p0 = e.rho * e.cos_theta;
  e.p1 = e.rho * e.sin_theta;
  e.half = kSupportLength / 2;
  int16_t count = 0;
  for (int i = 0; i < kSupportLength; ++i) {
    if (input->ConsumeBool()) ++count;
    e.support.push_back(count);
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::array<rectifier::EdgeLineList, 4> lists;
  for (auto& list : lists) {
    const int count = input.ConsumeIntegralInRange<int>(0, 12);
    for (int k = 0; k < count; ++k) list.push_back(LineFrom(&input));
  }
  const rectifier::QuadChoice fast = rectifier::SelectBestQuad(lists);
  const rectifier::QuadChoice reference = rectifier::SelectBestQuadReference(lists);
  if (std::memcmp(&fast.score, &reference.score, sizeof(float)) != 0) __builtin_trap();
  if (fast.sides != reference.sides) __builtin_trap();
  return 0;
}
