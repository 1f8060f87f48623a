// Image: a width x height grid of elements of one type, row after row in one
// heap buffer that the image owns. Every algorithm of the library works on it.
#ifndef RECTIFIER_IMAGE_IMAGE_H_
#define RECTIFIER_IMAGE_IMAGE_H_

#include <cstdint>
#include <cstddef>
#include <limits>
#include <new>

namespace rectifier {

struct RgbPixel {
  uint8_t r;
  uint8_t g;
  uint8_t b;
};
static_assert(sizeof(RgbPixel) == 3, "RgbPixel must be packed");

// Largest element count and byte size an image may have: widths, heights and
// the index y * width + x are signed 32-bit.
inline constexpr int64_t kMaxImageBytes = std::numeric_limits<int32_t>::max();

template <typename T>
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  T* data = nullptr;  // width * height elements; null until first sized.

  Image() = default;
  Image(int32_t w, int32_t h) { Allocate(w, h); }
  ~Image() { delete[] data; }

  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&& other) noexcept
      : width(other.width), height(other.height), data(other.data) {
    other.width = 0;
    other.height = 0;
    other.data = nullptr;
  }
  Image& operator=(Image&& other) noexcept {
    if (this != &other) {
      delete[] data;
      width = other.width;
      height = other.height;
      data = other.data;
      other.width = 0;
      other.height = 0;
      other.data = nullptr;
    }
    return *this;
  }

  // Replaces the buffer by one of w * h uninitialised elements. Throws
  // std::bad_alloc, leaving the image 0 x 0 without a buffer, when the size
  // is negative, exceeds kMaxImageBytes or cannot be obtained.
  void Allocate(int32_t w, int32_t h) {
    delete[] data;
    data = nullptr;
    width = 0;
    height = 0;
    if (w < 0 || h < 0) throw std::bad_alloc();
    const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (count * sizeof(T) > static_cast<uint64_t>(kMaxImageBytes)) {
      throw std::bad_alloc();
    }
    data = new T[static_cast<std::size_t>(count)];
    width = w;
    height = h;
  }

  int32_t size() const { return width * height; }
  bool empty() const { return width == 0 || height == 0; }

  T* Row(int32_t y) { return data + static_cast<int64_t>(y) * width; }
  const T* Row(int32_t y) const { return data + static_cast<int64_t>(y) * width; }
  T& At(int32_t x, int32_t y) { return Row(y)[x]; }
  const T& At(int32_t x, int32_t y) const { return Row(y)[x]; }
};

using GrayImage = Image<uint8_t>;
using RgbImage = Image<RgbPixel>;

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_IMAGE_H_
