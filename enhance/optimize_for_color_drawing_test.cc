#include "enhance/optimize_for_color_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "enhance/channel_spread.h"
#include "enhance/enhance_test_support.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color_drawing_internal.h"
#include "enhance/optimize_for_color_drawing_reference.h"
#include "gtest/gtest.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using test_support::ImageDifference;
using test_support::Same;
using test_support::Uniform;

TEST(Luma709Test, NeutralPixelsAndWeights) {
  int lowered = 0;
  for (int v = 0; v < 256; ++v) {
    const uint8_t c = static_cast<uint8_t>(v);
    const uint32_t luma = Luma709(c, c, c);
    ASSERT_TRUE(luma == static_cast<uint32_t>(v) || luma + 1 == static_cast<uint32_t>(v)) << v;
    if (luma + 1 == static_cast<uint32_t>(v)) ++lowered;
  }
  EXPECT_EQ(lowered, 62);
  for (uint8_t v : {5, 7, 10, 255}) EXPECT_EQ(Luma709(v, v, v), v - 1u) << int{v};
  EXPECT_EQ(Luma709(200, 30, 30), 66u);  // 21.456 + 42.52 + 2.166
  EXPECT_EQ(Luma709(0, 0, 13), 0u);
}

// The integer and vector forms against the double one on every RGB triple,
// with the spread beside them, in rows of 256 blues; row lengths vary so the
// chunk and block tails are covered too.
TEST(Luma709Test, RowMatchesOnEveryTriple) {
  std::vector<RgbPixel> row(256);
  std::vector<uint32_t> luma(256);
  std::vector<uint8_t> luma_bytes(256), spread_bytes(256);
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        row[b] = RgbPixel{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
      }
      const int64_t count = 256 - (r + g) % 70;
      Luma709Row(row.data(), count, luma.data());
      for (int b = 0; b < count; ++b) {
        ASSERT_EQ(luma[b], Luma709(row[b].r, row[b].g, row[b].b)) << r << "," << g << "," << b;
      }
      Luma709AndSpreadBytesRow(row.data(), count, luma_bytes.data(), spread_bytes.data());
      for (int b = 0; b < count; ++b) {
        ASSERT_EQ(luma_bytes[b], Luma709(row[b].r, row[b].g, row[b].b)) << r << "," << g << "," << b;
        ASSERT_EQ(static_cast<int>(spread_bytes[b]), ChannelSpread(row[b]))
            << r << "," << g << "," << b;
      }
    }
  }
}

// The scaled channels against the per-value step, for ratios whose
// multiples fall near whole numbers (1, 1/3, 2.55), that cap most values,
// that no multiplier reproduces (infinite, NaN) and for pages' usual range;
// every value sits in every lane of a block, and the row ends in a tail.
TEST(ScaleChannelsRowTest, MatchesTheStepForEveryValue) {
  std::vector<double> ratios = {0.0, 1e-9, 1.0 / 3, 0.5, 0.999, 1.0, 1.00378, 1.0 + 1.0 / 255,
                                2.55, 16.0, 255.0, 1e9, HUGE_VAL, std::nan("")};
  for (int k = 1; k <= 400; ++k) ratios.push_back(0.2 + k * 0.0123457);
  for (int k = 1; k <= 255; ++k) ratios.push_back(256.0 / k);
  for (int k = 1; k <= 255; ++k) ratios.push_back(std::nextafter(255.0 / k, 0.0));
  constexpr int kPixels = 256 + 16 + 7;
  std::vector<RgbPixel> row(kPixels);
  for (double ratio : ratios) {
    for (int i = 0; i < kPixels; ++i) {
      row[i] = RgbPixel{static_cast<uint8_t>(i), static_cast<uint8_t>(i * 17 + 3),
                        static_cast<uint8_t>(255 - i)};
    }
    const std::vector<RgbPixel> before = row;
    ScaleChannelsRow(ratio, row.data(), kPixels);
    for (int i = 0; i < kPixels; ++i) {
      ASSERT_EQ(row[i].r, color_drawing_steps::ScaleChannel(ratio, before[i].r))
          << "ratio " << ratio << " pixel " << i;
      ASSERT_EQ(row[i].g, color_drawing_steps::ScaleChannel(ratio, before[i].g))
          << "ratio " << ratio << " pixel " << i;
      ASSERT_EQ(row[i].b, color_drawing_steps::ScaleChannel(ratio, before[i].b))
          << "ratio " << ratio << " pixel " << i;
    }
  }
}

TEST(OptimizeForColorDrawingTest, WorkedExample) {
  // A white page, a 5 x 5 square of red ink and one gray pixel: the square is
  // black in the black-and-white page and gets its colour back (ratio about
  // 1.00378); the gray pixel fails the colour test.
  Image<RgbPixel> page = Uniform(201, 201, RgbPixel{255, 255, 255});
  for (int32_t y = 98; y < 103; ++y) {
    for (int32_t x = 98; x < 103; ++x) page.At(x, y) = RgbPixel{200, 30, 30};
  }
  page.At(30, 170) = RgbPixel{60, 60, 60};
  Image<uint8_t> bw;
  OptimizeForBw(page, &bw);
  ASSERT_EQ(bw.At(100, 100), 0);
  ASSERT_EQ(bw.At(30, 170), 60);

  Image<RgbPixel> out;
  OptimizeForColorDrawing(page, &out);
  ASSERT_EQ(out.width, 201);
  ASSERT_EQ(out.height, 201);
  for (int32_t y = 0; y < 201; ++y) {
    for (int32_t x = 0; x < 201; ++x) {
      const bool square = x >= 98 && x < 103 && y >= 98 && y < 103;
      const RgbPixel want = square                  ? RgbPixel{200, 30, 30}
                            : (x == 30 && y == 170) ? RgbPixel{60, 60, 60}
                                                    : RgbPixel{255, 255, 255};
      ASSERT_TRUE(Same(out.At(x, y), want)) << x << "," << y;
    }
  }
}

TEST(OptimizeForColorDrawingTest, DegenerateBrightnessRatios) {
  struct Case {
    const char* what;
    RgbPixel in;
    RgbPixel want;
  };
  // Uniform pages. All black: ratio 0 / 0, every channel counts as 0.
  // Every luminance truncated to 0 but the gray values not: an infinite
  // ratio, channels of 0 stay 0 and the others saturate.
  // White and light pink: every black-and-white value is 255, which equals
  // the threshold of 255 and so takes the gray path.
  const Case cases[] = {
      {"black", {0, 0, 0}, {0, 0, 0}},
      {"blue 9", {0, 0, 9}, {0, 0, 255}},
      {"red 4", {4, 0, 0}, {255, 0, 0}},
      {"white", {255, 255, 255}, {255, 255, 255}},
      {"pink", {255, 200, 255}, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    const Image<RgbPixel> page = Uniform(9, 7, c.in);
    Image<RgbPixel> out;
    OptimizeForColorDrawing(page, &out);
    ASSERT_EQ(out.width, 9);
    ASSERT_EQ(out.height, 7);
    for (int32_t i = 0; i < out.size(); ++i) {
      ASSERT_TRUE(Same(out.data[i], c.want))
          << c.what << ": " << int{out.data[i].r} << "," << int{out.data[i].g} << ","
          << int{out.data[i].b};
    }
  }
}

TEST(OptimizeForColorDrawingTest, NeutralPixelsTakeTheirBlackAndWhiteValue) {
  test_support::Photo photo = test_support::MakeDefaultPhoto(160, 120, 3);
  Image<RgbPixel>& page = photo.image;
  // A neutral gray ramp over the top rows.
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < page.width; ++x) {
      const uint8_t v = static_cast<uint8_t>(x * 255 / (page.width - 1));
      page.At(x, y) = RgbPixel{v, v, v};
    }
  }
  Image<uint8_t> bw;
  OptimizeForBw(page, &bw);
  Image<RgbPixel> out;
  OptimizeForColorDrawing(page, &out);
  int coloured = 0;
  for (int32_t i = 0; i < page.size(); ++i) {
    const RgbPixel p = page.data[i];
    const uint8_t v = bw.data[i];
    if (p.r == p.g && p.g == p.b) {
      ASSERT_TRUE(Same(out.data[i], RgbPixel{v, v, v})) << i;
    } else if (!Same(out.data[i], RgbPixel{v, v, v})) {
      ++coloured;
    }
  }
  EXPECT_GT(coloured, 0);  // the photo's coloured mark
}

TEST(OptimizeForColorDrawingTest, AnySize) {
  const int32_t sizes[][2] = {{0, 0}, {0, 3}, {3, 0}, {1, 1}, {1, 50}, {50, 1}, {2, 2}};
  for (const auto& s : sizes) {
    const Image<RgbPixel> page = Uniform(s[0], s[1], RgbPixel{250, 20, 20});
    Image<RgbPixel> out;
    OptimizeForColorDrawing(page, &out);
    EXPECT_EQ(out.width, s[0]);
    EXPECT_EQ(out.height, s[1]);
  }
}

uint32_t WhiteThreshold(const Image<uint8_t>& bw) {
  double sum = 0;
  for (int32_t i = 0; i < bw.size(); ++i) sum += bw.data[i];
  const double mean = sum / bw.size();
  return static_cast<uint32_t>((255.0 - mean) * 90 / 100 + mean);
}

// The drawing of a page that is never whole, by its two passes; *page_again
// tells whether its second pass took the page's rows again.
Image<RgbPixel> DrawingByRows(const Image<RgbPixel>& page, bool* page_again) {
  Image<RgbPixel> out(page.width, page.height);
  ColorDrawingRows rows(page.width, page.height);
  BwRows bw(page.width, page.height, [&](int32_t y) {
    rows.AddPageRow(page.Row(y));
    return page.Row(y);
  });
  std::vector<uint8_t> gray(static_cast<size_t>(page.width));
  for (int32_t y = 0; y < page.height; ++y) {
    EXPECT_TRUE(bw.Next(gray.data()));
    rows.AddGrayRow(gray.data());
  }
  *page_again = rows.needs_page();
  for (int32_t y = 0; y < page.height; ++y) {
    rows.Next(*page_again ? page.Row(y) : nullptr, out.Row(y));
  }
  return out;
}

// Pages on which the fast loops, and the drawing by rows, must give the
// reference's bytes: coloured noise, the degenerate ratios (all black: NaN; every luminance 0 but not
// every gray: infinite), white, ink on paper, and paper that puts some
// black-and-white values exactly on the threshold, at widths around the
// 64-pixel chunks of the fast loops and heights around the smoothing bands
// (the harness's pair stops at 65 rows).
TEST(OptimizeForColorDrawingTest, MatchesTheReferenceByteForByte) {
  enum Content { kNoise, kBlack, kInfiniteRatio, kWhite, kInk, kOnThreshold, kContents };
  auto make = [](int32_t w, int32_t h, int content) {
    Image<RgbPixel> page(w, h);
    uint32_t state = static_cast<uint32_t>(w * 7919 + h * 31 + content);
    auto next = [&state] {
      state = state * 1664525u + 1013904223u;
      return static_cast<uint8_t>(state >> 24);
    };
    for (int32_t i = 0; i < page.size(); ++i) {
      const uint8_t a = next(), b = next(), c = next();
      switch (content) {
        case kNoise: page.data[i] = RgbPixel{a, b, c}; break;
        case kBlack: page.data[i] = RgbPixel{0, 0, 0}; break;
        // Luminance truncates to 0 for blue up to 13 alone.
        case kInfiniteRatio: page.data[i] = RgbPixel{0, 0, static_cast<uint8_t>(a % 14)}; break;
        case kWhite: page.data[i] = RgbPixel{255, 255, 255}; break;
        case kInk:
          page.data[i] = a < 20 ? RgbPixel{200, 30, static_cast<uint8_t>(b / 4)}
                         : a < 40 ? RgbPixel{c, c, c}
                                  : RgbPixel{255, 250, static_cast<uint8_t>(240 + b % 16)};
          break;
        // About 7 % dark ink brings the mean near 237 and the threshold to
        // 253, which slightly darker paper reaches (255 + 2 * (-1)); some
        // of that paper is tinted, so it would pass the colour test.
        case kOnThreshold:
          page.data[i] = a < 18   ? RgbPixel{static_cast<uint8_t>(b % 30), 10, 10}
                         : a < 60 ? RgbPixel{static_cast<uint8_t>(250 + b % 6), 200,
                                             static_cast<uint8_t>(250 + c % 6)}
                                  : RgbPixel{static_cast<uint8_t>(250 + b % 6),
                                             static_cast<uint8_t>(250 + c % 6), 253};
          break;
      }
    }
    return page;
  };
  const int32_t widths[] = {1, 2, 3, 63, 64, 65, 130};
  const int32_t heights[] = {1, 2, 3, 5, 127, 128, 129, 130, 131, 132, 133, 257};
  int on_threshold = 0;
  int by_rows[2] = {};  // the colours kept, the page taken again
  for (int32_t w : widths) {
    for (int32_t h : heights) {
      for (int content = kNoise; content < kContents; ++content) {
        const Image<RgbPixel> page = make(w, h, content);
        Image<RgbPixel> fast, reference;
        OptimizeForColorDrawing(page, &fast);
        OptimizeForColorDrawingReference(page, &reference);
        ASSERT_EQ(ImageDifference(fast, reference), "") << w << "x" << h << " content " << content;
        bool page_again = false;
        ASSERT_EQ(ImageDifference(DrawingByRows(page, &page_again), fast), "")
            << "by rows, " << w << "x" << h << " content " << content;
        ++by_rows[page_again ? 1 : 0];
        if (content == kOnThreshold) {
          Image<uint8_t> bw;
          OptimizeForBw(page, &bw);
          const uint32_t threshold = WhiteThreshold(bw);
          on_threshold += static_cast<int>(
              std::count(bw.data, bw.data + bw.size(), static_cast<uint8_t>(threshold)));
        }
      }
    }
  }
  EXPECT_GT(on_threshold, 0);  // the fixture does reach the threshold
  EXPECT_GT(by_rows[0], 0);
  EXPECT_GT(by_rows[1], 0);
}

}  // namespace
}  // namespace rectifier
