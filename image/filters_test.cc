#include "image/filters.h"
#include "image/filters_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "testing/kernel_harness.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

Image<uint8_t> Filled(int w, int h, uint8_t v) {
  Image<uint8_t> image(w, h);
  for (int i = 0; i < image.size(); ++i) image.data[i] = v;
  return image;
}

// Copies `in` into the rows of `out`, which has its size.
void CopyRows(ImageView<uint8_t> in, MutableImageView<uint8_t> out) {
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) out.At(x, y) = in.At(x, y);
  }
}

Image<uint8_t> Pattern(int w, int h) {
  Image<uint8_t> image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image.At(x, y) = static_cast<uint8_t>((x * 37 + y * 91 + x * y) % 256);
  }
  return image;
}

// The rounded value of the product of two 1-D weights on a 255 impulse.
int Expected(float wx, float wy) {
  return static_cast<int>(255.0f * wx * wy + 0.5f);
}

// The black-and-white enhancement skips the smoothing where this bound
// already decides a pixel's result.
TEST(GaussianSmooth5Test, NeverBelowTheLeastOfTheFiveByFiveWindow) {
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 7}, {4, 4}, {5, 9}, {37, 23}};
  uint32_t state = 7;
  for (const auto& [w, h] : sizes) {
    Image<uint8_t> src(w, h);
    for (int i = 0; i < src.size(); ++i) {
      state = state * 1664525u + 1013904223u;
      // Mostly a narrow range of values, where a rounding down would show.
      const uint32_t value = (state >> 24) % 4 == 0 ? state >> 16 : 250 + (state >> 29);
      src.data[i] = static_cast<uint8_t>(value);
    }
    Image<uint8_t> dst;
    GaussianSmooth5(src, &dst);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t least = 255;
        for (int yy = std::max(0, y - 2); yy <= std::min(h - 1, y + 2); ++yy) {
          for (int xx = std::max(0, x - 2); xx <= std::min(w - 1, x + 2); ++xx) {
            least = std::min(least, src.At(xx, yy));
          }
        }
        ASSERT_GE(dst.At(x, y), least) << w << "x" << h << " at " << x << "," << y;
      }
    }
  }
}

TEST(GaussianSmooth5Test, UniformImageStaysUniform) {
  for (uint8_t v : {0, 1, 128, 255}) {
    const Image<uint8_t> src = Filled(9, 7, v);
    Image<uint8_t> dst;
    GaussianSmooth5(src, &dst);
    ASSERT_EQ(dst.width, 9);
    ASSERT_EQ(dst.height, 7);
    for (int i = 0; i < dst.size(); ++i) ASSERT_EQ(dst.data[i], v) << "value " << int(v);
  }
}

TEST(GaussianSmooth5Test, ImpulseBecomesFiveByFivePatch) {
  Image<uint8_t> src = Filled(24, 22, 0);
  src.At(10, 10) = 255;
  Image<uint8_t> dst;
  GaussianSmooth5(src, &dst);
  EXPECT_EQ(dst.At(10, 10), 41);
  EXPECT_EQ(dst.At(8, 8), 1);
  EXPECT_EQ(dst.At(12, 12), 1);
  EXPECT_EQ(dst.At(12, 8), 1);
  EXPECT_EQ(dst.At(11, 10), Expected(0.244201f, 0.40262f));
  int nonzero = 0;
  for (int y = 0; y < dst.height; ++y) {
    for (int x = 0; x < dst.width; ++x) {
      if (dst.At(x, y) != 0) {
        ++nonzero;
        EXPECT_LE(std::abs(x - 10), 2);
        EXPECT_LE(std::abs(y - 10), 2);
      }
    }
  }
  EXPECT_EQ(nonzero, 25);
}

// At a border the tap that falls outside lands, mirrored, on a pixel inside.
TEST(GaussianSmooth5Test, MirroredBorderTaps) {
  Image<uint8_t> src = Filled(12, 12, 0);
  src.At(1, 6) = 255;   // its left neighbour is mirrored onto x = 0 twice
  src.At(11, 3) = 255;  // on the last column
  Image<uint8_t> dst;
  GaussianSmooth5(src, &dst);
  EXPECT_EQ(dst.At(0, 6), static_cast<int>(2 * (255.0f * 0.244201f) * 0.40262f + 0.5f));
  EXPECT_EQ(dst.At(1, 6), static_cast<int>(255.0f * 0.45710868f * 0.40262f + 0.5f));
  EXPECT_EQ(dst.At(3, 6), Expected(0.0544887f, 0.40262f));
  EXPECT_EQ(dst.At(11, 3), Expected(0.40262f, 0.40262f));
  EXPECT_EQ(dst.At(9, 3), static_cast<int>(255.0f * 0.0544887f * 0.40262f + 0.5f));
  EXPECT_EQ(dst.At(10, 3), Expected(0.244201f, 0.40262f));
}

TEST(GaussianSmooth5Test, InPlaceMatchesSeparateDestination) {
  for (const auto& size : {std::pair<int, int>{4, 4}, {5, 9}, {17, 6}, {33, 31}}) {
    Image<uint8_t> image = Pattern(size.first, size.second);
    Image<uint8_t> separate;
    GaussianSmooth5(image, &separate);
    const uint8_t* buffer = image.data;
    GaussianSmooth5(image, &image);
    EXPECT_EQ(image.data, buffer) << "reallocated";
    for (int i = 0; i < image.size(); ++i) ASSERT_EQ(image.data[i], separate.data[i]);
  }
}

TEST(GaussianSmooth5Test, ShortAxesAreCopiedAndSizesKept) {
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{0, 0}, {0, 5}, {1, 1}, {3, 2}, {3, 40}, {40, 3}, {1, 4000}}) {
    const Image<uint8_t> src = Pattern(c.w, c.h);
    Image<uint8_t> dst = Filled(2, 2, 7);  // wrong size: must be resized
    GaussianSmooth5(src, &dst);
    ASSERT_EQ(dst.width, c.w);
    ASSERT_EQ(dst.height, c.h);
    if (c.w < 4 && c.h < 4) {
      for (int i = 0; i < dst.size(); ++i) EXPECT_EQ(dst.data[i], src.data[i]);
    }
  }
  // A 3-pixel-wide image is still smoothed down its columns.
  Image<uint8_t> tall = Filled(3, 20, 0);
  tall.At(1, 10) = 255;
  Image<uint8_t> dst;
  GaussianSmooth5(tall, &dst);
  EXPECT_EQ(dst.At(1, 10), static_cast<int>(255.0f * 0.40262f + 0.5f));
  EXPECT_EQ(dst.At(0, 10), 0);
}

using test_support::CaseBuffer;
using test_support::FirstDifference;
using test_support::KernelCase;

// Rows with their padding, to see that a kernel writes nothing past a row's end.
ImageView<uint8_t> WholeRows(MutableImageView<uint8_t> v) {
  return ImageView<uint8_t>(v.data, static_cast<int32_t>(v.stride), v.height, v.stride);
}

// The filter into an image against the reference, both from the case's view.
std::string CompareSmoothIntoImage(const KernelCase& c) {
  CaseBuffer<uint8_t> src(c);
  Image<uint8_t> fast, reference;
  GaussianSmooth5(src.view(), &fast);
  GaussianSmooth5Reference(src.view(), &reference);
  return FirstDifference<uint8_t>(fast, reference);
}

// Into a view laid out unlike the source; its padding must stay as it was.
std::string CompareSmoothIntoView(const KernelCase& c) {
  CaseBuffer<uint8_t> src(c);
  KernelCase out_case = c;
  out_case.stride_padding = (c.stride_padding + 3) % 7;
  out_case.offset = (c.offset + 2) % 5;
  out_case.seed = c.seed + 1;
  CaseBuffer<uint8_t> fast(out_case), expected(out_case);
  GaussianSmooth5(src.view(), fast.view());
  Image<uint8_t> reference;
  GaussianSmooth5Reference(src.view(), &reference);
  CopyRows(reference, expected.view());
  return FirstDifference(WholeRows(fast.view()), WholeRows(expected.view()));
}

// In place, on the case's own view; its padding must stay as it was.
std::string CompareSmoothInPlace(const KernelCase& c) {
  CaseBuffer<uint8_t> image(c), expected(c);
  Image<uint8_t> reference;
  GaussianSmooth5Reference(image.view(), &reference);
  CopyRows(reference, expected.view());
  GaussianSmooth5(image.view(), image.view());
  return FirstDifference(WholeRows(image.view()), WholeRows(expected.view()));
}

// Down and up, by factors whose groups of 8 columns span less than 16
// source bytes (shuffled) and more (copied one by one).
std::string CompareResizeGray(const KernelCase& c) {
  CaseBuffer<uint8_t> src(c);
  for (const float scale : {0.3f, 0.5f, 0.64f, 0.9f, 1.0f, 1.7f, 3.0f}) {
    Image<uint8_t> fast, reference;
    ResizeNearestGray(src.view(), scale, scale * 0.8f, &fast);
    ResizeNearest(ImageView<uint8_t>(src.view()), scale, scale * 0.8f, &reference);
    const std::string d = FirstDifference(fast.View(), reference.View());
    if (!d.empty()) return d + " at scale " + std::to_string(scale);
  }
  return "";
}

std::vector<test_support::KernelPair> FilterPairs() {
  return {{"GaussianSmooth5", &CompareSmoothIntoImage},
          {"GaussianSmooth5IntoView", &CompareSmoothIntoView},
          {"GaussianSmooth5InPlace", &CompareSmoothInPlace},
          {"ResizeNearestGray", &CompareResizeGray}};
}

RECTIFIER_KERNEL_PAIRS(Image, FilterPairs());

// Beyond the harness's cases: every pair of sides around the border formulas
// and the vector lengths, 67 wide or high too, and photos, whose smooth areas
// and edges random values do not have.
TEST(GaussianSmooth5Test, MatchesReferenceOnEveryPairOfSidesAndOnPhotos) {
  const int sides[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 33, 64, 67};
  uint32_t seed = 1;
  for (int w : sides) {
    for (int h : sides) {
      const KernelCase c{w, h, 0, 0, test_support::Fill::kRandom, seed++};
      for (const auto& pair : FilterPairs()) {
        ASSERT_EQ(pair.compare(c), "") << pair.name << " on " << c;
      }
    }
  }
  for (const auto& size : {std::pair<int, int>{640, 480}, {409, 307}, {1001, 13}}) {
    const Image<uint8_t> photo =
        test_support::ToGray(test_support::MakeDefaultPhoto(size.first, size.second, 3).image);
    Image<uint8_t> expected, fast;
    GaussianSmooth5Reference(photo, &expected);
    GaussianSmooth5(photo, &fast);
    EXPECT_EQ(FirstDifference<uint8_t>(fast, expected), "") << size.first << " x " << size.second;
  }
}

// A band of rows smoothed where it lies, inside a larger image, is the band
// smoothed on its own; the rows around it are not touched.
TEST(GaussianSmooth5Test, BandOfALargerImageInPlace) {
  Image<uint8_t> image = Pattern(23, 30);
  Image<uint8_t> band;
  CopyView(image.View().Rows(9, 8), &band);
  GaussianSmooth5(band, &band);
  Image<uint8_t> before;
  CopyView<uint8_t>(image, &before);
  GaussianSmooth5(image.View().Rows(9, 8), image.MutableView().Rows(9, 8));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t want = y >= 9 && y < 17 ? band.At(x, y - 9) : before.At(x, y);
      ASSERT_EQ(image.At(x, y), want) << x << ", " << y;
    }
  }
}

TEST(ResizeNearestTest, IdentityAndHalving) {
  const Image<uint8_t> src = Pattern(1000, 800);
  Image<uint8_t> same;
  ResizeNearest(src, 1.0f, 1.0f, &same);
  ASSERT_EQ(same.width, 1000);
  ASSERT_EQ(same.height, 800);
  for (int i = 0; i < src.size(); ++i) ASSERT_EQ(same.data[i], src.data[i]);

  Image<uint8_t> half;
  ResizeNearest(src, 0.5f, 0.5f, &half);
  ASSERT_EQ(half.width, 500);
  ASSERT_EQ(half.height, 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 500; ++x) ASSERT_EQ(half.At(x, y), src.At(2 * x, 2 * y));
  }
}

TEST(ResizeNearestTest, SizesAndSourceIndices) {
  // 640 x 480 at the analysis scale 0.64: products truncated.
  const Image<uint8_t> src = Pattern(640, 480);
  Image<uint8_t> dst;
  ResizeNearest(src, 0.64f, 0.64f, &dst);
  EXPECT_EQ(dst.width, 409);
  EXPECT_EQ(dst.height, 307);
  // Column 1 reads int(640 / 409 * 1 + 0.5) = 2; the last one stays inside.
  EXPECT_EQ(dst.At(1, 0), src.At(2, 0));
  EXPECT_EQ(dst.At(408, 306), src.At(static_cast<int>(640.0f / 409.0f * 408.0f + 0.5f),
                                     static_cast<int>(480.0f / 307.0f * 306.0f + 0.5f)));
  // Enlarging clamps the rounded index to the last pixel.
  const Image<uint8_t> two = Pattern(2, 1);
  ResizeNearest(two, 2.0f, 3.0f, &dst);
  ASSERT_EQ(dst.width, 4);
  ASSERT_EQ(dst.height, 3);
  EXPECT_EQ(dst.At(3, 2), two.At(1, 0));
}

TEST(ResizeNearestTest, DegenerateFactorsGiveEmptyImage) {
  const Image<uint8_t> src = Pattern(10, 10);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  for (const auto& f : {std::pair<float, float>{0.05f, 1.0f}, {1.0f, 0.0f}, {-1.0f, 1.0f},
                        {std::nanf(""), 1.0f}}) {
    Image<uint8_t> dst = Filled(3, 3, 1);
    ResizeNearest(src, f.first, f.second, &dst);
    EXPECT_TRUE(dst.empty()) << f.first << " " << f.second;
  }
  Image<uint8_t> empty, dst;
  ResizeNearest(empty, kInf, kInf, &dst);  // 0 x inf is NaN
  EXPECT_TRUE(dst.empty());
  for (const auto& f : {std::pair<float, float>{0.05f, 1.0f}, {1.0f, 0.0f}, {-1.0f, 1.0f},
                        {std::nanf(""), 1.0f}, {kInf, kInf}}) {
    Image<uint8_t> gray = Filled(3, 3, 1);
    ResizeNearestGray(f.first == kInf ? empty : src, f.first, f.second, &gray);
    EXPECT_TRUE(gray.empty()) << "gray " << f.first << " " << f.second;
  }
}

// The gray resampling on camera and photo sizes down to the analysis
// diagonal, each picture a window of a larger plane, so with padded rows.
TEST(ResizeNearestTest, GrayMatchesTheGenericCopyOnPictureSizes) {
  const Image<uint8_t> plane = Pattern(1300, 1000);
  for (const auto& [w, h] : {std::pair<int, int>{640, 480}, {480, 640}, {1280, 720},
                             {1300, 1000}, {500, 40}, {17, 900}}) {
    const ImageView<uint8_t> view = plane.View().Window(3, 5, w - 3, h - 5);
    const float scale = 512.0f / std::sqrt(static_cast<float>(w * w + h * h));
    Image<uint8_t> fast, reference;
    ResizeNearestGray(view, scale, scale, &fast);
    ResizeNearest(view, scale, scale, &reference);
    EXPECT_EQ(FirstDifference(fast.View(), reference.View()), "") << w << " x " << h;
  }
}

}  // namespace
}  // namespace rectifier
