// Images and comparisons that the enhancement tests share.
#ifndef RECTIFIER_ENHANCE_ENHANCE_TEST_SUPPORT_H_
#define RECTIFIER_ENHANCE_ENHANCE_TEST_SUPPORT_H_

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

#include "image/image.h"
#include "testing/kernel_harness.h"

namespace rectifier {
namespace test_support {

inline Image<RgbPixel> Uniform(int32_t w, int32_t h, RgbPixel p) {
  Image<RgbPixel> image(w, h);
  std::fill(image.data, image.data + image.size(), p);
  return image;
}

inline Image<uint8_t> RandomGray(int32_t w, int32_t h, uint32_t seed) {
  Image<uint8_t> image(w, h);
  std::mt19937 rng(seed);
  for (int32_t i = 0; i < image.size(); ++i) image.data[i] = static_cast<uint8_t>(rng());
  return image;
}

template <typename T>
Image<T> Copy(ImageView<T> view) {
  Image<T> copy;
  CopyView(view, &copy);
  return copy;
}

inline bool Same(const RgbPixel& a, const RgbPixel& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// FirstDifference of two images: "" when they have the same size and pixels.
template <typename T>
std::string ImageDifference(const Image<T>& a, const Image<T>& b) {
  return FirstDifference<T>(a, b);
}

}  // namespace test_support
}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_ENHANCE_TEST_SUPPORT_H_
