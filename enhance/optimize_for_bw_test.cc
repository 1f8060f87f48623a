#include "enhance/optimize_for_bw.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "enhance/enhance_test_support.h"
#include "enhance/optimize_for_bw_internal.h"
#include "enhance/optimize_for_bw_reference.h"
#include "gtest/gtest.h"

namespace rectifier {
namespace {

using test_support::Copy;
using test_support::ImageDifference;
using test_support::RandomGray;
using test_support::Uniform;

// The window mean summed pixel by pixel.
uint8_t DirectMean(const Image<uint8_t>& image, int32_t x, int32_t y, int64_t r) {
  const int64_t x0 = std::max<int64_t>(x - r, 0), x1 = std::min<int64_t>(x + r, image.width - 1);
  const int64_t y0 = std::max<int64_t>(y - r, 0), y1 = std::min<int64_t>(y + r, image.height - 1);
  uint64_t sum = 0;
  for (int64_t yy = y0; yy <= y1; ++yy) {
    for (int64_t xx = x0; xx <= x1; ++xx) sum += image.At(static_cast<int32_t>(xx),
                                                          static_cast<int32_t>(yy));
  }
  return static_cast<uint8_t>(sum / static_cast<uint64_t>((x1 - x0 + 1) * (y1 - y0 + 1)));
}

TEST(RgbToGrayTest, NeutralPixelsLoseOneOnlyAtTheKnownValues) {
  const std::set<int> lower = {37, 61, 74, 93, 111, 122, 148, 186, 215, 222, 233, 244, 253};
  for (int v = 0; v < 256; ++v) {
    const uint8_t c = static_cast<uint8_t>(v);
    EXPECT_EQ(RgbToGray(c, c, c), lower.count(v) ? v - 1 : v) << v;
  }
}

TEST(RgbToGrayTest, WeightsAndOrder) {
  EXPECT_EQ(RgbToGray(255, 0, 0), 76);   // 76.245
  EXPECT_EQ(RgbToGray(0, 255, 0), 149);  // 149.685
  EXPECT_EQ(RgbToGray(0, 0, 255), 29);   // 29.07
  EXPECT_EQ(RgbToGray(200, 30, 30), 80);
}

TEST(LocalMeanTest, MatchesDirectSumsAtAwkwardSizes) {
  struct Case {
    int32_t w, h;
    int radius;
  };
  const Case cases[] = {{1, 1, 0},  {1, 1, 5},   {1, 9, 2},    {9, 1, 2},   {2, 3, 1},
                        {5, 4, 10}, {13, 11, 2}, {17, 33, 48}, {130, 3, 48}, {3, 130, 48},
                        {101, 99, 48}, {64, 40, 7}, {7, 7, 2147483647}};
  for (const Case& c : cases) {
    const Image<uint8_t> original = RandomGray(c.w, c.h, static_cast<uint32_t>(c.w * 131 + c.h));
    Image<uint8_t> image = Copy(original.View());
    LocalMean(image, c.radius);
    for (int32_t y = 0; y < c.h; ++y) {
      for (int32_t x = 0; x < c.w; ++x) {
        ASSERT_EQ(image.At(x, y), DirectMean(original, x, y, c.radius))
            << c.w << "x" << c.h << " r=" << c.radius << " at " << x << "," << y;
      }
    }
  }
}

TEST(LocalMeanTest, RadiusZeroKeepsTheImage) {
  const Image<uint8_t> original = RandomGray(23, 17, 5);
  Image<uint8_t> image = Copy(original.View());
  LocalMean(image, 0);
  EXPECT_EQ(ImageDifference(image, original), "");
}

TEST(LocalMeanTest, WindowsAreClippedAtTheBorders) {
  // 200 in the top-left 49 x 49 square, 0 elsewhere: the corner's window is
  // exactly that square, its right neighbour's one column wider.
  Image<uint8_t> image(60, 60);
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 60; ++x) image.At(x, y) = (x < 49 && y < 49) ? 200 : 0;
  }
  LocalMean(image, 48);
  EXPECT_EQ(image.At(0, 0), 200);
  EXPECT_EQ(image.At(1, 0), 196);  // 200 * 49 / 50

  // Smaller than the window: every pixel averages the whole image.
  Image<uint8_t> small(30, 20);
  for (int32_t i = 0; i < small.size(); ++i) small.data[i] = i == 0 ? 255 : 10;
  LocalMean(small, 48);
  for (int32_t i = 0; i < small.size(); ++i) ASSERT_EQ(small.data[i], 10);  // 6245 / 600
}

TEST(LocalMeanTest, ExactMeansWhereA32BitIntegralImageWouldOverflow) {
  // 17,220,000 pixels of 240 ... 255 add up to more than 2^32 long before the
  // bottom-right corner.
  constexpr int32_t kW = 4200, kH = 4100;
  Image<uint8_t> original(kW, kH);
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      original.At(x, y) = static_cast<uint8_t>(255 - (x * 7 + y * 13) % 16);
    }
  }
  Image<uint8_t> image = Copy(original.View());
  LocalMean(image, 48);
  for (int32_t y = kH - 60; y < kH; y += 7) {
    for (int32_t x = kW - 60; x < kW; x += 3) {
      ASSERT_EQ(image.At(x, y), DirectMean(original, x, y, 48)) << x << "," << y;
    }
  }
  ASSERT_EQ(image.At(kW - 1, kH - 1), DirectMean(original, kW - 1, kH - 1, 48));
}

TEST(OptimizeForBwTest, UniformPages) {
  struct Case {
    uint8_t value;
    uint8_t want;
  };
  // Flat pages above the dark limit turn white; dark ones are restored.
  const Case cases[] = {{255, 255}, {200, 255}, {65, 255}, {64, 64}, {20, 20}, {0, 0}};
  for (const Case& c : cases) {
    const Image<RgbPixel> page = Uniform(70, 50, RgbPixel{c.value, c.value, c.value});
    Image<uint8_t> out;
    OptimizeForBw(page, &out);
    ASSERT_EQ(out.width, 70);
    ASSERT_EQ(out.height, 50);
    for (int32_t i = 0; i < out.size(); ++i) {
      ASSERT_EQ(out.data[i], c.want) << int{c.value} << " at " << i;
    }
  }
}

TEST(OptimizeForBwTest, DarkerPixelIsDarkenedByTwiceItsDistanceToTheMean) {
  struct Case {
    uint8_t pixel;
    uint8_t want;
  };
  // mean = (9,408 * 200 + 100) / 9,409 = 199, so 255 + 2 * (100 - 199) = 57;
  // a dark pixel keeps its value.
  const Case cases[] = {{100, 57}, {20, 20}};
  for (const Case& c : cases) {
    Image<RgbPixel> page = Uniform(120, 110, RgbPixel{200, 200, 200});
    page.At(60, 55) = RgbPixel{c.pixel, c.pixel, c.pixel};
    Image<uint8_t> out;
    OptimizeForBw(page, &out);
    for (int32_t y = 0; y < out.height; ++y) {
      for (int32_t x = 0; x < out.width; ++x) {
        ASSERT_EQ(out.At(x, y), (x == 60 && y == 55) ? c.want : 255) << x << "," << y;
      }
    }
  }
}

TEST(OptimizeForBwTest, LightSideOfAnEdgeIsBrightened) {
  // Columns of 100 and 180 on 200: every window holding both has mean 198,
  // so normalisation gives 59 and 219. The smoothed value beside 59 is 193,
  // so 219 is lifted to 2 * 219 - 193 = 245; 59 lies below its smoothed value
  // and the paper is white already.
  Image<RgbPixel> page = Uniform(120, 110, RgbPixel{200, 200, 200});
  for (int32_t y = 0; y < 110; ++y) {
    page.At(60, y) = RgbPixel{100, 100, 100};
    page.At(61, y) = RgbPixel{180, 180, 180};
  }
  Image<uint8_t> out;
  OptimizeForBw(page, &out);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      ASSERT_EQ(out.At(x, y), x == 60 ? 59 : x == 61 ? 245 : 255) << x << "," << y;
    }
  }
}

TEST(OptimizeForBwTest, AnySizeGivesAnImageOfThatSize) {
  const int32_t sizes[][2] = {{0, 0}, {0, 5}, {5, 0}, {1, 1}, {1, 2}, {2, 1}, {3, 3},
                              {1, 200}, {200, 1}, {2, 97}, {4, 4}, {5, 3}};
  for (const auto& s : sizes) {
    Image<RgbPixel> page = Uniform(s[0], s[1], RgbPixel{180, 170, 160});
    if (page.size() > 0) page.data[page.size() / 2] = RgbPixel{90, 90, 90};
    Image<uint8_t> out;
    OptimizeForBw(page, &out);
    EXPECT_EQ(out.width, s[0]);
    EXPECT_EQ(out.height, s[1]);
  }
}

// Pages for comparing the fast paths with the reference: noise, flat
// extremes, gray noise around the dark limit, and dark strokes on a
// gradient, so that every branch (clamp, brightening, restore) is taken.
// kShallowDips: paper with dips of a few levels, whose normalised values lie
// around the brightening threshold above their neighbours' least, where the
// smoothing is skipped or not. kLightSpecks: lone pixels a few levels above
// a plateau that a light band keeps below its mean, the specks' smoothed
// values just above the plateau's: brightened though near their least.
enum class Content {
  kNoise, kBlack, kWhite, kAroundDarkLimit, kStrokes, kShallowDips, kLightSpecks
};

Image<RgbPixel> MakePage(int32_t w, int32_t h, Content content, uint32_t seed) {
  Image<RgbPixel> page(w, h);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      RgbPixel& p = page.At(x, y);
      switch (content) {
        case Content::kNoise:
          p = RgbPixel{static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                       static_cast<uint8_t>(rng())};
          break;
        case Content::kBlack:
          p = RgbPixel{0, 0, 0};
          break;
        case Content::kWhite:
          p = RgbPixel{255, 255, 255};
          break;
        case Content::kAroundDarkLimit: {
          const uint8_t v = static_cast<uint8_t>(60 + rng() % 9);
          p = RgbPixel{v, v, v};
          break;
        }
        case Content::kShallowDips: {
          const uint8_t v = static_cast<uint8_t>(200 - rng() % 6);
          p = RgbPixel{v, v, v};
          break;
        }
        case Content::kLightSpecks: {
          const bool speck = x % 7 == 3 && y % 5 == 2;
          const uint8_t v = static_cast<uint8_t>(x < 20 ? 230 : speck ? 193 + (x / 7) % 3 : 190);
          p = RgbPixel{v, v, v};
          break;
        }
        case Content::kStrokes: {
          const bool ink = (x / 3 + y / 5) % 7 == 0 || rng() % 50 == 0;
          const uint8_t paper = static_cast<uint8_t>(150 + (x + 2 * y) % 100);
          p = ink ? RgbPixel{static_cast<uint8_t>(rng() % 120), 40, 90}
                  : RgbPixel{paper, paper, static_cast<uint8_t>(paper - 20)};
          break;
        }
      }
    }
  }
  return page;
}

TEST(RgbToGrayRowTest, EveryTripleMatchesRgbToGray) {
  std::vector<RgbPixel> row(256 * 256);
  std::vector<uint8_t> gray(row.size());
  for (int r = 0; r < 256; ++r) {
    for (int i = 0; i < 256 * 256; ++i) {
      row[i] = RgbPixel{static_cast<uint8_t>(r), static_cast<uint8_t>(i >> 8),
                        static_cast<uint8_t>(i)};
    }
    // Odd lengths and offsets leave the vector loop's tail to the scalar one.
    RgbToGrayRow(row.data(), 1, gray.data());
    RgbToGrayRow(row.data() + 1, static_cast<int64_t>(row.size()) - 1, gray.data() + 1);
    for (int i = 0; i < 256 * 256; ++i) {
      ASSERT_EQ(gray[i], RgbToGray(row[i].r, row[i].g, row[i].b))
          << r << "," << (i >> 8) << "," << (i & 255);
    }
  }
}

// Every pair and triple of bytes, at offsets that leave tails of every
// length to the scalar loop.
TEST(BwRowTest, NormaliseRowMatchesNormaliseForEveryPair) {
  std::vector<uint8_t> gray(256 * 256), mean(gray.size()), out(gray.size());
  for (size_t i = 0; i < gray.size(); ++i) {
    gray[i] = static_cast<uint8_t>(i >> 8);
    mean[i] = static_cast<uint8_t>(i);
  }
  for (int64_t start : {0, 1, 7, 15}) {
    std::fill(out.begin(), out.end(), 0);
    NormaliseRow(gray.data() + start, mean.data() + start,
                 static_cast<int64_t>(gray.size()) - 2 * start, out.data() + start);
    for (size_t i = start; i + start < gray.size(); ++i) {
      ASSERT_EQ(out[i], bw_steps::Normalise(gray[i], mean[i])) << int{gray[i]} << " " << int{mean[i]};
    }
  }
}

TEST(BwRowTest, FinishBwRowMatchesTheStepsForEveryTriple) {
  std::vector<uint8_t> value(256 * 256), smooth(value.size()), gray(value.size()),
      out(value.size());
  for (int g = 0; g < 256; ++g) {
    for (size_t i = 0; i < value.size(); ++i) {
      value[i] = static_cast<uint8_t>(i >> 8);
      smooth[i] = static_cast<uint8_t>(i);
      gray[i] = static_cast<uint8_t>(g);
    }
    const int64_t start = g % 17;
    FinishBwRow(value.data() + start, smooth.data() + start, gray.data() + start,
                static_cast<int64_t>(value.size()) - start - g % 5, out.data() + start);
    for (size_t i = start; i + g % 5 < value.size(); ++i) {
      const uint8_t want =
          g <= bw_steps::kDarkLimit ? gray[i] : bw_steps::Brighten(value[i], smooth[i]);
      ASSERT_EQ(out[i], want) << int{value[i]} << " " << int{smooth[i]} << " " << g;
    }
  }
}

// Windows of 255 only: every sum is exactly 255 times its divisor, the
// largest quotient, for divisors on either side of 2^14.
TEST(LocalMeanTest, WhitePagesStayWhiteAtEveryRadius) {
  Image<uint8_t> white(300, 280);
  std::fill(white.data, white.data + white.size(), uint8_t{255});
  for (int radius : {1, 48, 63, 64, 100, 128}) {
    Image<uint8_t> image = Copy(white.View());
    LocalMean(image, radius);
    ASSERT_EQ(ImageDifference(image, white), "") << radius;
  }
}

// The vector loops divide inner window sums below 2^14 pixels as
// trunc((s + 1/2) * (1/d)) in single precision. Every sum of the
// enhancement's divisors (97 columns by 49 ... 97 rows) and of the largest
// divisors allowed, against the integer quotient.
TEST(LocalMeanTest, FloatQuotientsOfInnerWindowsAreExact) {
  std::vector<uint32_t> divisors = {16383, 16382, 16381, 12289};
  for (uint32_t rows = 49; rows <= 97; ++rows) divisors.push_back(97 * rows);
  for (uint32_t d : divisors) {
    const float inverse = 1.0f / static_cast<float>(d);
    for (uint32_t s = 0; s <= 255 * d; ++s) {
      const float v = static_cast<float>(s) + 0.5f;
      ASSERT_EQ(static_cast<uint32_t>(v * inverse), s / d) << s << " / " << d;
    }
  }
}

// A row so long that the running sums along it pass 2^32 (97 rows of 255
// sum to 24,735 a column): their differences must still be the windows'.
TEST(LocalMeanTest, RunningSumsPastTwoToThe32MatchTheReference) {
  const int32_t w = 180000, h = 100;
  Image<uint8_t> fast = RandomGray(w, h, 77);
  for (int32_t i = 0; i < fast.size(); ++i) {
    if (i % 5 != 0) fast.data[i] = 255;
  }
  Image<uint8_t> reference = Copy(fast.View());
  LocalMean(fast, 48);
  LocalMeanReference(reference, 48);
  ASSERT_EQ(ImageDifference(fast, reference), "");
}

// Sizes beyond the harness's, up to windows too large for the multiplier.
TEST(LocalMeanTest, MatchesTheReferenceIncludingDivisorsBeyondTheMultiplier) {
  struct Case {
    int32_t w, h;
    int radius;
  };
  // Radii 100 and 128 give inner windows of 2^14 pixels and more, whose
  // quotients take the multiply and shift rather than the float product.
  // The last case's inner windows hold 1041 x 1030 > 2^20 pixels and are
  // divided; its first rows, with fewer rows in the window, are not.
  const Case cases[] = {{1, 1, 48},   {2, 5, 48},   {3, 200, 48}, {97, 97, 48}, {98, 99, 48},
                        {99, 3, 48},  {131, 7, 48}, {200, 150, 1}, {33, 17, 0},
                        {300, 290, 100}, {270, 260, 128}, {1100, 1030, 520}};
  for (const Case& c : cases) {
    Image<uint8_t> fast = RandomGray(c.w, c.h, static_cast<uint32_t>(c.w + 3 * c.h));
    for (int32_t i = 0; i < fast.size(); i += 3) fast.data[i] = 255;
    Image<uint8_t> reference = Copy(fast.View());
    LocalMean(fast, c.radius);
    LocalMeanReference(reference, c.radius);
    ASSERT_EQ(ImageDifference(fast, reference), "") << c.w << "x" << c.h << " r=" << c.radius;
  }
}

// The harness's pair covers awkward sizes up to 65; these pages reach across
// the 128-row bands and take every branch.
TEST(OptimizeForBwTest, MatchesTheReferenceByteForByte) {
  // Heights around the band length and the filter's four rows; widths of
  // one, two, three and not a multiple of any vector length.
  const int32_t widths[] = {1, 2, 3, 5, 31, 100};
  const int32_t heights[] = {1, 2, 3, 4, 5, 127, 128, 129, 130, 131, 133, 257};
  const Content contents[] = {Content::kNoise,           Content::kBlack,
                              Content::kWhite,           Content::kAroundDarkLimit,
                              Content::kStrokes,         Content::kShallowDips,
                              Content::kLightSpecks};
  for (int32_t w : widths) {
    for (int32_t h : heights) {
      for (Content content : contents) {
        const Image<RgbPixel> page =
            MakePage(w, h, content, static_cast<uint32_t>(w * 1000 + h));
        Image<uint8_t> fast, reference;
        OptimizeForBw(page, &fast);
        OptimizeForBwReference(page, &reference);
        ASSERT_EQ(ImageDifference(fast, reference), "")
            << w << "x" << h << " content " << static_cast<int>(content);
      }
    }
  }
  // Pages wider than the window in both directions.
  for (Content content : {Content::kStrokes, Content::kShallowDips, Content::kLightSpecks}) {
    const Image<RgbPixel> page = MakePage(301, 263, content, 9);
    Image<uint8_t> fast, reference;
    OptimizeForBw(page, &fast);
    OptimizeForBwReference(page, &reference);
    ASSERT_EQ(ImageDifference(fast, reference), "") << static_cast<int>(content);
  }
}

}  // namespace
}  // namespace rectifier
