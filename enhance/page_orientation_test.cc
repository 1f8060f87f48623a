#include "enhance/page_orientation.h"

#include <cstdint>
#include <random>

#include "gtest/gtest.h"
#include "image/image.h"
#include "image/jpeg_io.h"

namespace rectifier {
namespace {

// A third of a page of English text set in a serif face, printed at 75 dpi.
Image<uint8_t> TextPage() {
  Image<uint8_t> page;
  EXPECT_TRUE(ReadJpegGray(RECTIFIER_TEXT_PAGE, 1, &page));
  return page;
}

// Clockwise by `turns` quarter turns.
Image<uint8_t> Turn(const Image<uint8_t>& src, int turns) {
  const int w = src.width, h = src.height;
  Image<uint8_t> out(turns % 2 ? h : w, turns % 2 ? w : h);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const int sx = turns == 1 ? y : turns == 2 ? w - 1 - x : turns == 3 ? w - 1 - y : x;
      const int sy = turns == 1 ? h - 1 - x : turns == 2 ? h - 1 - y : turns == 3 ? x : y;
      out.At(x, y) = src.At(sx, sy);
    }
  }
  return out;
}

// The page enlarged 4 times (a scan at 300 dpi) and darkened from one side
// to the other, as a lamp lights a desk.
Image<uint8_t> ScannedUnevenly(const Image<uint8_t>& src) {
  Image<uint8_t> out(src.width * 4, src.height * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      out.At(x, y) = static_cast<uint8_t>(src.At(x / 4, y / 4) * (100 - 40 * x / out.width) / 100);
    }
  }
  return out;
}

TEST(FindTextOrientationTest, TurnsTextUpright) {
  const Image<uint8_t> upright = TextPage();
  ASSERT_FALSE(upright.empty());
  const Image<uint8_t> scan = ScannedUnevenly(upright);
  for (bool scanned : {false, true}) {
    const Image<uint8_t>& page = scanned ? scan : upright;
    for (int turn = 0; turn < 4; ++turn) {
      SCOPED_TRACE(testing::Message() << "turned " << 90 * turn << (scanned ? ", scanned" : ""));
      const TextOrientation found = FindTextOrientation(Turn(page, turn));
      EXPECT_EQ(found.quarter_turns, (4 - turn) % 4);
      EXPECT_EQ(found.sideways, turn % 2 == 1);
      EXPECT_TRUE(found.flip_decided);
      EXPECT_GT(found.lines, 8);
    }
  }
}

// Pages that say nothing about which way is up keep their turn.
TEST(FindTextOrientationTest, NoTextNoTurn) {
  struct Case {
    const char* what;
    int width, height;
    int kind;  // 0 blank, 1 noise, 2 smooth gradient, 3 tiny
  };
  for (const Case& c : {Case{"blank", 800, 1100, 0}, Case{"paper grain", 800, 1100, 1},
                        Case{"a gradient", 1100, 800, 2}, Case{"too small to read", 40, 30, 1}}) {
    SCOPED_TRACE(c.what);
    Image<uint8_t> page(c.width, c.height);
    std::mt19937 rng(3);
    std::normal_distribution<double> grain(0, 3);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        double v = 235;
        if (c.kind == 1 || c.kind == 3) v += grain(rng);
        if (c.kind == 2) v = 60 + 180.0 * x / c.width;
        page.At(x, y) = static_cast<uint8_t>(v);
      }
    }
    const TextOrientation found = FindTextOrientation(page);
    EXPECT_EQ(found.quarter_turns, 0);
    EXPECT_FALSE(found.flip_decided);
  }
}

// Lines of blocks the height of lower-case letters, with nothing above or
// below them: lines across are seen, but there is nothing to tell up from
// down, so a page upside down stays so and a sideways one gets the clockwise
// quarter turn.
TEST(FindTextOrientationTest, WithoutAscendersTheHalfTurnIsLeftUndecided) {
  Image<uint8_t> page(700, 900);
  std::mt19937 rng(5);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) page.At(x, y) = 230;
  }
  for (int line = 0; line < 50; ++line) {
    const int top = 40 + 16 * line;
    for (int x = 40; x < 660;) {
      const int word = 8 + static_cast<int>(rng() % 30);
      for (int k = x; k < x + word && k < 660; k += 3) {
        for (int y = top; y < top + 6; ++y) page.At(k, y) = page.At(k + 1, y) = 30;
      }
      x += word + 4;
    }
  }
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE(turn);
    const TextOrientation found = FindTextOrientation(Turn(page, turn));
    EXPECT_FALSE(found.flip_decided);
    EXPECT_EQ(found.sideways, turn % 2 == 1);
    EXPECT_EQ(found.quarter_turns, turn % 2 == 1 ? 1 : 0);
  }
}

}  // namespace
}  // namespace rectifier
