// Image: a width x height grid of elements of one type, row after row in one
// heap buffer that the image owns. ImageView and MutableImageView: the same
// grid in memory that someone else owns, with a row stride (a camera plane
// with padded rows, a band or a window of a larger image). Kernels read and
// write through views; an Image hands out views of itself.
#ifndef RECTIFIER_IMAGE_IMAGE_H_
#define RECTIFIER_IMAGE_IMAGE_H_

#include <cstdint>
#include <cstddef>
#include <limits>
#include <new>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace rectifier {

// A rectangle of pixels [x0, x1) x [y0, y1).
struct PixelRect {
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t x1 = 0;
  int32_t y1 = 0;
};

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
struct Image;

// Pixel buffers of at least this many bytes start on a 2 MiB boundary and are
// offered to the kernel as transparent huge pages where it has them: a fresh
// 12-megapixel RGB page then takes 18 page faults instead of 9000, which cost
// several times the pass that writes it. Kernels without them (many Android
// ones) keep 4 KiB pages and lose nothing.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;

namespace image_buffer {

template <typename T>
bool IsLarge(uint64_t count) {
  return std::is_trivially_default_constructible<T>::value &&
         count * sizeof(T) >= kHugePageBytes;
}

// count elements, uninitialised; throws std::bad_alloc.
template <typename T>
T* New(uint64_t count) {
  if (!IsLarge<T>(count)) return new T[static_cast<std::size_t>(count)];
  const std::size_t bytes = static_cast<std::size_t>(count * sizeof(T));
  void* p = ::operator new[](bytes, std::align_val_t{kHugePageBytes});
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, bytes, MADV_HUGEPAGE);  // advice only: its failure changes nothing
#endif
  return static_cast<T*>(p);
}

// Frees what New(count) returned, with the same count.
template <typename T>
void Delete(T* data, uint64_t count) {
  if (data == nullptr) return;
  if (!IsLarge<T>(count)) {
    delete[] data;
    return;
  }
  ::operator delete[](data, std::align_val_t{kHugePageBytes});
}

}  // namespace image_buffer

// A read-only, non-owning view: `height` rows of `width` elements, row y at
// data + y * stride (stride >= width, in elements). It must not outlive the
// memory it views.
template <typename T>
struct ImageView {
  const T* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int64_t stride = 0;

  ImageView() = default;
  ImageView(const T* d, int32_t w, int32_t h, int64_t s) : data(d), width(w), height(h), stride(s) {}
  // An image is its own view: kernels that take views accept images.
  ImageView(const Image<T>& image)  // NOLINT(google-explicit-constructor)
      : data(image.data), width(image.width), height(image.height), stride(image.width) {}

  bool empty() const { return width == 0 || height == 0; }
  // Rows without padding between them: the view is one run of elements.
  bool contiguous() const { return stride == width || height <= 1; }
  const T* Row(int32_t y) const { return data + static_cast<int64_t>(y) * stride; }
  const T& At(int32_t x, int32_t y) const { return Row(y)[x]; }
  // The w x h window whose top-left element is (x, y); the caller keeps it inside.
  ImageView Window(int32_t x, int32_t y, int32_t w, int32_t h) const {
    return ImageView(Row(y) + x, w, h, stride);
  }
  ImageView Rows(int32_t y, int32_t count) const { return Window(0, y, width, count); }
};

// A writable, non-owning view, with the same layout as ImageView.
template <typename T>
struct MutableImageView {
  T* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int64_t stride = 0;

  MutableImageView() = default;
  MutableImageView(T* d, int32_t w, int32_t h, int64_t s) : data(d), width(w), height(h), stride(s) {}
  MutableImageView(Image<T>& image)  // NOLINT(google-explicit-constructor)
      : data(image.data), width(image.width), height(image.height), stride(image.width) {}
  operator ImageView<T>() const {  // NOLINT(google-explicit-constructor)
    return ImageView<T>(data, width, height, stride);
  }

  bool empty() const { return width == 0 || height == 0; }
  bool contiguous() const { return stride == width || height <= 1; }
  T* Row(int32_t y) const { return data + static_cast<int64_t>(y) * stride; }
  T& At(int32_t x, int32_t y) const { return Row(y)[x]; }
  MutableImageView Window(int32_t x, int32_t y, int32_t w, int32_t h) const {
    return MutableImageView(Row(y) + x, w, h, stride);
  }
  MutableImageView Rows(int32_t y, int32_t count) const { return Window(0, y, width, count); }
};

template <typename T>
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  T* data = nullptr;  // width * height elements; null until first sized.

  Image() = default;
  Image(int32_t w, int32_t h) { Allocate(w, h); }
  ~Image() { Free(); }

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
      Free();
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
    Free();
    data = nullptr;
    width = 0;
    height = 0;
    if (w < 0 || h < 0) throw std::bad_alloc();
    const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (count * sizeof(T) > static_cast<uint64_t>(kMaxImageBytes)) {
      throw std::bad_alloc();
    }
    data = image_buffer::New<T>(count);
    width = w;
    height = h;
  }

  int32_t size() const { return width * height; }
  bool empty() const { return width == 0 || height == 0; }

  T* Row(int32_t y) { return data + static_cast<int64_t>(y) * width; }
  const T* Row(int32_t y) const { return data + static_cast<int64_t>(y) * width; }
  T& At(int32_t x, int32_t y) { return Row(y)[x]; }
  const T& At(int32_t x, int32_t y) const { return Row(y)[x]; }

  ImageView<T> View() const { return ImageView<T>(*this); }
  MutableImageView<T> MutableView() { return MutableImageView<T>(*this); }

 private:
  // width, height and data change together, so the size tells how the
  // buffer was obtained.
  void Free() {
    image_buffer::Delete(data, static_cast<uint64_t>(width) * static_cast<uint64_t>(height));
  }
};

// Copies a view into `out`, which takes the view's size.
template <typename T>
void CopyView(ImageView<T> in, Image<T>* out) {
  if (out->width != in.width || out->height != in.height) out->Allocate(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) {
    const T* src = in.Row(y);
    T* dst = out->Row(y);
    for (int32_t x = 0; x < in.width; ++x) dst[x] = src[x];
  }
}

using GrayImage = Image<uint8_t>;
using RgbImage = Image<RgbPixel>;

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_IMAGE_H_
