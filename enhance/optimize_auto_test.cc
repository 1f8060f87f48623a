#include "enhance/optimize_auto.h"

#include <cstdint>
#include <vector>

#include "enhance/enhance_test_support.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color.h"
#include "enhance/optimize_for_color_drawing.h"
#include "gtest/gtest.h"
#include "image/filters.h"

namespace rectifier {
namespace {

constexpr RgbPixel kWhite{255, 255, 255};
constexpr RgbPixel kYellow{255, 255, 0};

using test_support::Copy;
using test_support::ImageDifference;
using test_support::Uniform;

// A white 100 x 100 page with `count` yellow pixels in its central 80 x 80.
Image<RgbPixel> YellowDots(int count) {
  Image<RgbPixel> page = Uniform(100, 100, kWhite);
  for (int i = 0; i < count; ++i) page.At(10 + i % 80, 10 + i / 80) = kYellow;
  return page;
}

// A white page with thin horizontal strokes of `ink` every 40 rows: little
// colour overall, and mid-tone marks in the black-and-white copy.
Image<RgbPixel> StrokedPage(RgbPixel ink) {
  Image<RgbPixel> page = Uniform(300, 240, kWhite);
  for (int32_t y = 20; y < 240; y += 40) {
    for (int32_t x = 20; x < 280; ++x) page.At(x, y) = ink;
  }
  return page;
}

TEST(ResizeNearestTest, AnalysisCopySizes) {
  struct Case {
    int32_t w, h, want_w, want_h;
  };
  const Case cases[] = {{4000, 3000, 320, 240}, {6000, 4000, 320, 213}, {640, 480, 320, 240},
                        {300, 200, 300, 200},   {532, 532, 319, 319},   {1, 4000, 0, 0},  // no column: nothing
                        {0, 0, 0, 0}};
  for (const Case& c : cases) {
    const Image<RgbPixel> photo = Uniform(c.w, c.h, RgbPixel{1, 2, 3});
    const float s = AnalysisScale(c.w, c.h);
    Image<RgbPixel> copy;
    ResizeNearest(photo, s, s, &copy);
    EXPECT_EQ(copy.width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(copy.height, c.want_h) << c.w << "x" << c.h;
  }
  EXPECT_EQ(AnalysisScale(4000, 3000), 0.08f);
  EXPECT_EQ(static_cast<double>(AnalysisScale(4000, 3000)), 0.07999999821186066);
  EXPECT_EQ(AnalysisScale(0, 0), 1.0f);
}

TEST(ResizeNearestTest, PicksRoundedSourcePositions) {
  Image<RgbPixel> src(10, 3);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 10; ++x) src.At(x, y) = RgbPixel{static_cast<uint8_t>(x),
                                                             static_cast<uint8_t>(y), 0};
  }
  Image<RgbPixel> dst;
  ResizeNearest(src, 0.4f, 1.0f, &dst);  // 10 -> 4 columns, ratio 2.5
  ASSERT_EQ(dst.width, 4);
  ASSERT_EQ(dst.height, 3);
  const uint8_t want_columns[] = {0, 3, 5, 8};
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(dst.At(x, y).r, want_columns[x]);
      EXPECT_EQ(dst.At(x, y).g, y);
    }
  }
  // Enlarging clamps to the last source column.
  ResizeNearest(src, 1.5f, 1.0f, &dst);
  ASSERT_EQ(dst.width, 15);
  EXPECT_EQ(dst.At(14, 0).r, 9);
  // A scale of 1 copies every pixel.
  ResizeNearest(src, 1.0f, 1.0f, &dst);
  EXPECT_EQ(ImageDifference(src, dst), "");
}

TEST(OptimizeAutoTest, Decisions) {
  struct Case {
    const char* what;
    Image<RgbPixel> page;
    EnhancementMethod want;
  };
  std::vector<Case> cases;
  // No saturation, no mid-tones.
  cases.push_back({"white", Uniform(64, 48, kWhite), EnhancementMethod::kOptimizeForBw});
  cases.push_back({"pure red", Uniform(64, 48, RgbPixel{255, 0, 0}), EnhancementMethod::kOptimizeForColor});
  // Mean saturation 25.5, but 10 % of the bright pixels are saturated.
  cases.push_back({"640 yellow", YellowDots(640), EnhancementMethod::kOptimizeForColor});
  // Exactly 6 % is not below the limit.
  cases.push_back({"384 yellow", YellowDots(384), EnhancementMethod::kOptimizeForColor});
  // Just below 6 %: not a colour page, and the block of yellow is a strongly
  // coloured mid-tone mark in the black-and-white copy.
  cases.push_back({"383 yellow", YellowDots(383), EnhancementMethod::kOptimizeForColorDrawing});
  // Orange strokes: spread 155 and saturation 155 > 120 on the mid-tones.
  cases.push_back({"orange strokes", StrokedPage(RgbPixel{255, 200, 100}), EnhancementMethod::kOptimizeForColorDrawing});
  // Pale orange strokes: marks of saturation 115, not enough.
  cases.push_back({"pale strokes", StrokedPage(RgbPixel{255, 200, 140}), EnhancementMethod::kOptimizeForBw});
  // Gray strokes: mid-tones without spread.
  cases.push_back({"gray strokes", StrokedPage(RgbPixel{205, 205, 205}), EnhancementMethod::kOptimizeForBw});
  // Slivers and emptiness: no central pixels in the analysis copy.
  cases.push_back({"1 x 4000", Uniform(1, 4000, RgbPixel{10, 200, 30}), EnhancementMethod::kOptimizeForColor});
  cases.push_back({"0 x 0", Image<RgbPixel>(), EnhancementMethod::kOptimizeForColor});
  // A 2 x 320 analysis copy: the black-and-white copy is two columns wide.
  cases.push_back({"8 x 1280", Uniform(8, 1280, kWhite), EnhancementMethod::kOptimizeForBw});

  for (const Case& c : cases) {
    const Image<RgbPixel> before = Copy(c.page.View());
    // Sentinels: the result that is not chosen must come back as it went in.
    Image<RgbPixel> rgb(1, 1);
    rgb.data[0] = RgbPixel{1, 2, 3};
    Image<uint8_t> gray(1, 1);
    gray.data[0] = 77;
    const EnhancementMethod code = OptimizeAuto(c.page, &rgb, &gray);
    EXPECT_EQ(code, c.want) << c.what;
    EXPECT_EQ(ImageDifference(c.page, before), "") << c.what << ": input modified";
    if (code == EnhancementMethod::kOptimizeForBw) {
      Image<uint8_t> want;
      OptimizeForBw(c.page, &want);
      EXPECT_EQ(ImageDifference(gray, want), "") << c.what;
      EXPECT_TRUE(rgb.width == 1 && rgb.height == 1 && rgb.data[0].g == 2) << c.what;
    } else {
      Image<RgbPixel> want;
      if (code == EnhancementMethod::kOptimizeForColor) {
        OptimizeForColor(c.page, &want);
      } else {
        OptimizeForColorDrawing(c.page, &want);
      }
      EXPECT_EQ(ImageDifference(rgb, want), "") << c.what;
      EXPECT_TRUE(gray.width == 1 && gray.height == 1 && gray.data[0] == 77) << c.what;
    }
  }
}

}  // namespace
}  // namespace rectifier
