/*
 * Generates the shapes, memory layouts and fills that kernels are checked on, and runs the
 * parameterised test over them. The test asks AwkwardCases for a list within the pair's max_side
 * and passes each case to the pair's compare function, which reports a mismatch as text. The
 * stream operators make the failing case readable in the test's output.
 */
#include "testing/kernel_harness.h"

#include <algorithm>

namespace rectifier {
namespace test_support {

std::ostream& operator<<(std::ostream& os, const KernelCase& c) {
  // Indexed by the enum's value, so the names must keep the order of Fill.
  static const char* const kFills[] = {"random", "minimum", "maximum", "alternating"};
  return os << c.width << " x " << c.height << ", stride +" << c.stride_padding << ", offset "
            << c.offset << ", " << kFills[static_cast<int>(c.fill)] << " values";
}

std::ostream& operator<<(std::ostream& os, const KernelPair& pair) { return os << pair.name; }

std::vector<KernelCase> AwkwardCases(int max_side) {
  std::vector<int> sides;
  for (int s = 1; s <= 33; ++s) sides.push_back(s);
  for (int s = 63; s <= 65; ++s) sides.push_back(s);
  sides.erase(std::remove_if(sides.begin(), sides.end(), [&](int s) { return s > max_side; }),
              sides.end());
  const int few[] = {1, 2, 5, 17, 64};
  std::vector<KernelCase> cases;
  uint32_t seed = 1;
  auto add = [&](int w, int h, int padding, int offset, Fill fill) {
    // The sides are already filtered, but the fixed partners such as 7, 9 and 64 may still exceed
    // the limit. A skipped case uses up no seed.
    if (w > max_side || h > max_side) return;
    cases.push_back(KernelCase{w, h, padding, offset, fill, seed++});
  };
  for (int side : sides) {
    for (int other : few) {
      add(side, other, 0, 0, Fill::kRandom);
      add(other, side, 0, 0, Fill::kRandom);
    }
    add(side, 7, 3, 1, Fill::kRandom);   // odd stride, unaligned start
    add(side, 9, 16, 3, Fill::kRandom);
  }
  for (Fill fill : {Fill::kMinimum, Fill::kMaximum, Fill::kAlternating}) {
    for (int side : {1, 3, 16, 33, 65}) add(side, side, 1, 1, fill);
  }
  return cases;
}

// The storage includes the last row's padding and one spare element: 3 x 2 with padding 1 and
// offset 1 takes 1 + 8 + 1 = 10 pixels. All of them are filled, those outside the view too.
RgbCaseBuffer::RgbCaseBuffer(const KernelCase& c)
    : c_(c), storage_(static_cast<size_t>(c.offset) +
                      static_cast<size_t>(c.width + c.stride_padding) * c.height + 1) {
  std::mt19937 random(c.seed);
  for (size_t i = 0; i < storage_.size(); ++i) {
    uint8_t v[3];
    for (int k = 0; k < 3; ++k) {
      switch (c.fill) {
        case Fill::kRandom: v[k] = static_cast<uint8_t>(random()); break;
        case Fill::kMinimum: v[k] = 0; break;
        case Fill::kMaximum: v[k] = 255; break;
        // Adding k flips neighbouring channels as well as neighbouring pixels: (0, 255, 0), then
        // (255, 0, 255).
        case Fill::kAlternating: v[k] = ((i + k) % 2) ? 255 : 0; break;
      }
    }
    storage_[i] = RgbPixel{v[0], v[1], v[2]};
  }
}

// Points into storage_, so it must not outlive the buffer.
MutableImageView<RgbPixel> RgbCaseBuffer::view() {
  return MutableImageView<RgbPixel>(storage_.data() + c_.offset, c_.width, c_.height,
                                    c_.width + c_.stride_padding);
}

// A room test binary without pairs of its own still links the harness.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(KernelPairTest);

TEST_P(KernelPairTest, FastMatchesReferenceAtAwkwardSizes) {
  const KernelPair& pair = GetParam();
  for (const KernelCase& c : AwkwardCases(pair.max_side)) {
    const std::string difference = pair.compare(c);
    // Ends this pair's test at its first differing case; later cases are not run.
    ASSERT_EQ(difference, "") << pair.name << " on " << c;
  }
}

}  // namespace test_support
}  // namespace rectifier
