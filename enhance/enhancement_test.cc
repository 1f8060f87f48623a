/*
 * Checks the name table and the dispatcher by comparing ApplyEnhancement with results obtained
 * another way: direct calls to the single methods, a packed copy of a padded page, or a second
 * page instead of work in place. Images are compared through ImageDifference, where an empty
 * string means equal size and pixels. The tests start with empty results, so a null buffer or zero
 * width shows which one a method left alone.
 */
#include "enhance/enhancement.h"

#include <string>
#include <string_view>

#include "enhance/enhance_test_support.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color.h"
#include "enhance/optimize_for_color_drawing.h"
#include "gtest/gtest.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using test_support::ImageDifference;

TEST(EnhancementMethodTest, NamesRoundTrip) {
  const EnhancementMethod all[] = {EnhancementMethod::kNone, EnhancementMethod::kAuto,
                                   EnhancementMethod::kOptimizeForColor,
                                   EnhancementMethod::kOptimizeForBw,
                                   EnhancementMethod::kOptimizeForColorDrawing};
  for (EnhancementMethod m : all) {
    // For kAuto this start value already equals the expected one, so there only the ASSERT_TRUE
    // shows that the name was found.
    EnhancementMethod parsed = EnhancementMethod::kAuto;
    ASSERT_TRUE(ParseEnhancementMethod(EnhancementMethodName(m), &parsed));
    EXPECT_EQ(parsed, m);
  }
  EXPECT_STREQ(EnhancementMethodName(EnhancementMethod::kOptimizeForColorDrawing),
               "OPTIMIZE_FOR_COLOR_DRAWING");
  // 9 lies past the last ordinal, 4, so the lookup runs off the table.
  EXPECT_STREQ(EnhancementMethodName(static_cast<EnhancementMethod>(9)), "");
}

TEST(EnhancementMethodTest, OnlyExactNamesParse) {
  // "none" is the command-line tool's name, which this parser does not take. The explicit length 5
  // keeps the NUL inside the last view; built from the bare literal, it would end at "AUTO" and
  // parse.
  const std::string_view rejected[] = {"",       "none",  "NONE ",           " NONE",
                                       "NONEX",  "AUT",   "OPTIMIZE_FOR_BW2", "Optimize_For_Bw",
                                       std::string_view("AUTO\0", 5)};
  for (std::string_view name : rejected) {
    // Not the enum's zero value, so a failed parse that reset the output to kNone would be caught
    // too.
    EnhancementMethod m = EnhancementMethod::kOptimizeForBw;
    EXPECT_FALSE(ParseEnhancementMethod(name, &m)) << std::string(name);
    EXPECT_EQ(m, EnhancementMethod::kOptimizeForBw);
  }
}

// AUTO is left out because it returns the method it chose, not the one asked for; the next test
// covers it.
TEST(ApplyEnhancementTest, EachMethodFillsItsResult) {
  const test_support::Photo photo = test_support::MakeDefaultPhoto(200, 150, 4);
  const Image<RgbPixel>& in = photo.image;
  Image<RgbPixel> colour, drawing;
  Image<uint8_t> bw;
  OptimizeForColor(in, &colour);
  OptimizeForColorDrawing(in, &drawing);
  OptimizeForBw(in, &bw);

  struct Case {
    EnhancementMethod method;
    const Image<RgbPixel>* want_rgb;  // null: the gray result
    const Image<uint8_t>* want_gray;
  };
  const Case cases[] = {
      {EnhancementMethod::kNone, &in, nullptr},
      {EnhancementMethod::kOptimizeForColor, &colour, nullptr},
      {EnhancementMethod::kOptimizeForBw, nullptr, &bw},
      {EnhancementMethod::kOptimizeForColorDrawing, &drawing, nullptr},
  };
  for (const Case& c : cases) {
    Image<RgbPixel> rgb;
    Image<uint8_t> gray;
    EXPECT_EQ(ApplyEnhancement(in, c.method, &rgb, &gray), c.method);
    if (c.want_rgb != nullptr) {
      EXPECT_EQ(ImageDifference(rgb, *c.want_rgb), "") << EnhancementMethodName(c.method);
      // Still null, so the method did not even allocate the result that is not its own.
      EXPECT_EQ(gray.data, nullptr);
    } else {
      EXPECT_EQ(ImageDifference(gray, *c.want_gray), "");
      EXPECT_EQ(rgb.data, nullptr);
    }
  }
}

TEST(ApplyEnhancementTest, AutoReportsTheMethodItApplied) {
  struct Case {
    RgbPixel paper;
    EnhancementMethod want;
  };
  // White has a channel spread of 0, so no pixel can count as a coloured mark and the choice falls
  // to black-and-white. Red has a spread of 255 and a saturation of 255 * 255 / 255 = 255, the
  // highest there is.
  const Case cases[] = {{{255, 255, 255}, EnhancementMethod::kOptimizeForBw},
                        {{255, 0, 0}, EnhancementMethod::kOptimizeForColor}};
  for (const Case& c : cases) {
    Image<RgbPixel> in(40, 30);
    std::fill(in.data, in.data + in.size(), c.paper);
    Image<RgbPixel> rgb;
    Image<uint8_t> gray;
    const EnhancementMethod applied = ApplyEnhancement(in, EnhancementMethod::kAuto, &rgb, &gray);
    EXPECT_EQ(applied, c.want);
    // The RGB width alone must tell a caller which result was filled, so both widths are checked
    // against the reported method.
    EXPECT_EQ(rgb.width != 0, !IsGrayResult(applied));
    EXPECT_EQ(gray.width != 0, IsGrayResult(applied));
  }
}

// A page with padded rows, such as a band of a larger picture, gives what
// the same page packed gives.
TEST(ApplyEnhancementTest, PaddedRowsGiveThePackedResult) {
  const test_support::Photo photo = test_support::MakeDefaultPhoto(90, 70, 5);
  // The window ends at column 64 of 90 and row 55 of 70, so it touches no border of the photo, and
  // 29 pixels of the picture lie between the end of one window row and the start of the next.
  constexpr int32_t kLeft = 3, kTop = 2, kWidth = 61, kHeight = 53;
  const ImageView<RgbPixel> window = photo.image.View().Window(kLeft, kTop, kWidth, kHeight);
  const Image<RgbPixel> packed = test_support::Copy(window);
  for (const EnhancementMethodNames& m : kEnhancementMethods) {
    Image<RgbPixel> rgb, want_rgb;
    Image<uint8_t> gray, want_gray;
    EXPECT_EQ(ApplyEnhancement(window, m.method, &rgb, &gray),
              ApplyEnhancement(packed, m.method, &want_rgb, &want_gray));
    // Both results are compared for every method; the one a method does not fill is empty on both
    // sides and so compares equal.
    EXPECT_EQ(ImageDifference(rgb, want_rgb), "") << m.java_name;
    EXPECT_EQ(ImageDifference(gray, want_gray), "") << m.java_name;
  }
}

// A white page with coloured and dark strokes: the colour drawing keeps the
// colour of some chunks and grays the rest.
Image<RgbPixel> DrawingPage(int32_t w, int32_t h) {
  Image<RgbPixel> page = test_support::Uniform(w, h, {250, 248, 244});
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Later strokes overwrite earlier ones: pixel (0, 0) is red, (0, 4) lies in the same red
      // block but on a dark line, and (7, 4) ends up blue because the blue columns are drawn last.
      if ((x / 9 + y / 7) % 5 == 0) page.At(x, y) = {200, 40, 30};
      if (y % 23 == 4) page.At(x, y) = {30, 30, 35};
      if (x % 31 == 7) page.At(x, y) = {40, 60, 190};
    }
  }
  return page;
}

// The result in place, with the page decoded straight into it, is the result
// into a second page, and it stays in the page's own buffer.
TEST(ApplyEnhancementTest, InPlaceGivesTheResultOfASecondPage) {
  const Image<RgbPixel> pictures[] = {test_support::MakeDefaultPhoto(200, 150, 4).image,
                                      DrawingPage(131, 97)};
  for (const Image<RgbPixel>& picture : pictures) {
    for (const EnhancementMethodNames& m : kEnhancementMethods) {
      Image<RgbPixel> want_rgb;
      Image<uint8_t> want_gray, gray;
      const EnhancementMethod want = ApplyEnhancement(picture, m.method, &want_rgb, &want_gray);
      // A fresh copy for each method, since working in place overwrites the page and the next
      // method needs the original picture.
      Image<RgbPixel> page = test_support::Copy(picture.View());
      const RgbPixel* buffer = page.data;
      EXPECT_EQ(ApplyEnhancement(page, m.method, &page, &gray), want) << m.java_name;
      // Tests the method applied rather than m.method, because AUTO may resolve to either kind of
      // result.
      if (IsGrayResult(want)) {
        EXPECT_EQ(ImageDifference(gray, want_gray), "") << m.java_name;
      } else {
        EXPECT_EQ(ImageDifference(page, want_rgb), "") << m.java_name;
        // The pixels alone would also match if the method had moved the result to a new buffer;
        // the pointer shows that it did not.
        EXPECT_EQ(page.data, buffer) << m.java_name;
      }
    }
  }
}

TEST(ApplyEnhancementTest, NoneOfAnEmptyImageIsEmpty) {
  Image<RgbPixel> in;
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;
  EXPECT_EQ(ApplyEnhancement(in, EnhancementMethod::kNone, &rgb, &gray), EnhancementMethod::kNone);
  EXPECT_EQ(rgb.width, 0);
  EXPECT_EQ(gray.data, nullptr);
}

}  // namespace
}  // namespace rectifier
