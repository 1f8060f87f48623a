// One harness for every fast kernel and the plain reference loop that defines
// its result. A room's test lists its pairs; each pair is run on the same
// awkward cases: widths 1-33 and 63-65, short and tall pictures, rows with a
// stride larger than the width, starts off the allocation's alignment, and
// inputs of random, all-minimum, all-maximum and alternating extreme values.
#ifndef RECTIFIER_TESTING_KERNEL_HARNESS_H_
#define RECTIFIER_TESTING_KERNEL_HARNESS_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "gtest/gtest.h"
#include "image/image.h"

namespace rectifier {
namespace test_support {

enum class Fill { kRandom, kMinimum, kMaximum, kAlternating };

struct KernelCase {
  int width = 0;
  int height = 0;
  int stride_padding = 0;  // elements between the end of a row and the next row
  int offset = 0;          // elements between the allocation's start and the first element
  Fill fill = Fill::kRandom;
  uint32_t seed = 0;
};
std::ostream& operator<<(std::ostream& os, const KernelCase& c);

// The cases, every width with a few heights and every height with a few
// widths, up to `max_side` on both axes (a slow reference may ask for less).
std::vector<KernelCase> AwkwardCases(int max_side = 65);

// A buffer of T laid out as `c` says (its offset, then rows of c.width
// elements, c.stride_padding more between rows), every element filled as
// c.fill says. The view stays valid as long as the buffer.
template <typename T>
class CaseBuffer {
 public:
  explicit CaseBuffer(const KernelCase& c)
      : c_(c), storage_(static_cast<size_t>(c.offset) +
                        static_cast<size_t>(c.width + c.stride_padding) * c.height + 1) {
    std::mt19937 random(c.seed);
    using Lim = std::numeric_limits<T>;
    for (size_t i = 0; i < storage_.size(); ++i) {
      T v{};
      switch (c.fill) {
        case Fill::kRandom: v = RandomValue(random); break;
        case Fill::kMinimum: v = Lim::lowest(); break;
        case Fill::kMaximum: v = Lim::max(); break;
        case Fill::kAlternating: v = (i % 2) ? Lim::max() : Lim::lowest(); break;
      }
      storage_[i] = v;
    }
  }
  MutableImageView<T> view() {
    return MutableImageView<T>(storage_.data() + c_.offset, c_.width, c_.height,
                               c_.width + c_.stride_padding);
  }

 private:
  static T RandomValue(std::mt19937& random) {
    if constexpr (std::is_floating_point_v<T>) {
      return std::uniform_real_distribution<T>(-1000, 1000)(random);
    } else {
      return static_cast<T>(random());
    }
  }
  KernelCase c_;
  std::vector<T> storage_;
};

// A buffer of packed RGB pixels laid out as `c` says, its bytes filled as c.fill says.
class RgbCaseBuffer {
 public:
  explicit RgbCaseBuffer(const KernelCase& c);
  MutableImageView<RgbPixel> view();

 private:
  KernelCase c_;
  std::vector<RgbPixel> storage_;
};

// "" when a and b have the same size and elements, else where they first differ.
template <typename T>
std::string FirstDifference(ImageView<T> a, ImageView<T> b) {
  if (a.width != b.width || a.height != b.height) {
    return "size " + std::to_string(a.width) + " x " + std::to_string(a.height) + " vs " +
           std::to_string(b.width) + " x " + std::to_string(b.height);
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (std::memcmp(&a.At(x, y), &b.At(x, y), sizeof(T)) != 0) {
        return "element (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return "";
}

// A fast kernel and its reference: `compare` makes the inputs for a case, runs
// both and returns FirstDifference of their results ("" when they agree).
struct KernelPair {
  std::string name;
  std::function<std::string(const KernelCase&)> compare;
  int max_side = 65;
};
std::ostream& operator<<(std::ostream& os, const KernelPair& pair);

class KernelPairTest : public ::testing::TestWithParam<KernelPair> {};

}  // namespace test_support
}  // namespace rectifier

// In a room's test, at namespace scope: RECTIFIER_KERNEL_PAIRS(Detect, DetectKernelPairs()).
// The suite's name is pasted into identifiers, so it must be unqualified.
#define RECTIFIER_KERNEL_PAIRS(prefix, pairs)                                             \
  using ::rectifier::test_support::KernelPairTest;                                        \
  INSTANTIATE_TEST_SUITE_P(prefix, KernelPairTest, ::testing::ValuesIn(pairs),            \
                           [](const auto& info) { return info.param.name; })

#endif  // RECTIFIER_TESTING_KERNEL_HARNESS_H_
