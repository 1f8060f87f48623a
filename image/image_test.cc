/*
 * Checks the image buffer and its views by writing known values and reading them back at
 * hand-computed positions. The image tests follow one buffer through sizing, resizing, moves and
 * refused sizes, and look at the public fields after each step. The view test fills a padded array
 * with its own indices, so a value read through a window names the address it came from.
 */
#include "image/image.h"

#include <cstdint>
#include <new>
#include <utility>

#include "gtest/gtest.h"

namespace rectifier {
namespace {

TEST(ImageTest, StartsEmptyAndAllocatesExactSize) {
  Image<uint8_t> image;
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.height, 0);
  EXPECT_EQ(image.data, nullptr);

  image.Allocate(7, 3);
  EXPECT_EQ(image.width, 7);
  EXPECT_EQ(image.height, 3);
  for (int i = 0; i < 21; ++i) image.data[i] = static_cast<uint8_t>(i);
  // The last of the 21 elements: 2 * 7 + 6 = 20.
  EXPECT_EQ(image.At(6, 2), 20);
  EXPECT_EQ(image.Row(1)[0], 7);

  image.Allocate(2, 5);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 5);

  // A zero size still allocates, so null data means never sized, moved from or refused.
  image.Allocate(0, 0);
  EXPECT_EQ(image.width, 0);
  EXPECT_NE(image.data, nullptr);  // a valid, empty buffer
}

TEST(ImageTest, MoveTransfersTheBuffer) {
  Image<RgbPixel> a(4, 4);
  RgbPixel* buffer = a.data;
  Image<RgbPixel> b(std::move(a));
  EXPECT_EQ(b.data, buffer);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.width, 0);
  Image<RgbPixel> c(1, 1);
  // The target already owns a 1 x 1 buffer, which the assignment frees before taking over the
  // other.
  c = std::move(b);
  EXPECT_EQ(c.data, buffer);
  EXPECT_EQ(c.width, 4);
}

struct OversizeCase {
  int32_t width;
  int32_t height;
  int element_size;
};

TEST(ImageTest, OversizeRaisesBadAllocAndLeavesImageEmpty) {
  // Element count or byte size beyond 2^31 - 1, and negative sizes.
  const OversizeCase cases[] = {
      {65536, 32768, 1},  // 2^31 elements
      {60000, 60000, 1},  // wraps in 32 bits
      {30000, 30000, 3},  // 2.7e9 bytes
      {-1, 10, 1},
      {10, -1, 1},
  };
  for (const OversizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    if (c.element_size == 1) {
      // Starts with a real buffer, because a refused size must also drop the old one.
      Image<uint8_t> image(3, 3);
      EXPECT_THROW(image.Allocate(c.width, c.height), std::bad_alloc);
      EXPECT_EQ(image.width, 0);
      EXPECT_EQ(image.height, 0);
      EXPECT_EQ(image.data, nullptr);
    } else {
      Image<RgbPixel> image(3, 3);
      EXPECT_THROW(image.Allocate(c.width, c.height), std::bad_alloc);
      EXPECT_EQ(image.width, 0);
      EXPECT_EQ(image.data, nullptr);
    }
  }
}

// Views address rows by their stride, so a window of a padded buffer reads
// exactly its own elements and writes nothing around it.
TEST(ImageViewTest, WindowsOfAPaddedBufferReadAndWriteOnlyTheirElements) {
  constexpr int kStride = 10;
  uint8_t buffer[kStride * 4];
  for (int i = 0; i < kStride * 4; ++i) buffer[i] = static_cast<uint8_t>(i);
  const MutableImageView<uint8_t> plane(buffer, 7, 4, kStride);
  const ImageView<uint8_t> window = ImageView<uint8_t>(plane).Window(2, 1, 3, 2);
  // Row 1, column 2 of the plane: 1 * 10 + 2 = 12.
  EXPECT_EQ(window.At(0, 0), 12);
  EXPECT_EQ(window.At(2, 1), 24);
  EXPECT_FALSE(window.contiguous());

  // Offsets add up across nested windows: 2 * 10 + 1 + 4 = 25, the window's last element, so 26
  // must keep its value.
  plane.Rows(2, 1).Window(1, 0, 5, 1).Row(0)[4] = 255;
  EXPECT_EQ(buffer[2 * kStride + 5], 255);
  EXPECT_EQ(buffer[2 * kStride + 6], 2 * kStride + 6);

  Image<uint8_t> copy;
  CopyView(window, &copy);
  ASSERT_EQ(copy.width, 3);
  ASSERT_EQ(copy.height, 2);
  EXPECT_EQ(copy.At(0, 1), 22);
  EXPECT_TRUE(copy.View().contiguous());
  EXPECT_EQ(copy.View().At(2, 1), 24);
}

}  // namespace
}  // namespace rectifier
