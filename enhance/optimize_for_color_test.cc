#include "enhance/optimize_for_color.h"

#include <array>
#include <cstdint>
#include <vector>

#include "enhance/optimize_for_color_reference.h"
#include "gtest/gtest.h"

namespace rectifier {
namespace {

std::array<uint32_t, 256> Histogram(std::initializer_list<std::pair<int, uint32_t>> counts) {
  std::array<uint32_t, 256> h{};
  for (const auto& [value, count] : counts) h[value] += count;
  return h;
}

TEST(ColorStretchTableTest, WorkedExample) {
  // Values 50 ... 200, 1,000 pixels each: lo = 49, hi = 200, s = 111,107.
  std::array<uint32_t, 256> h{};
  for (int v = 50; v <= 200; ++v) h[v] = 1000;
  const auto table = ColorStretchTable(h, 151000);
  const std::pair<int, int> expected[] = {{0, 0},     {49, 0},    {50, 1},    {51, 3},
                                          {100, 86},  {125, 128}, {150, 171}, {199, 254},
                                          {200, 255}, {255, 255}};
  for (const auto& [v, out] : expected) EXPECT_EQ(table[v], out) << v;
}

TEST(ColorStretchTableTest, FlatChannel) {
  // One value v everywhere (N >= 256): lo = min(v - 1, 239), hi = max(v, 16).
  const std::pair<int, int> cases[] = {{0, 0},    {1, 15},   {10, 36},  {15, 127},
                                       {16, 255}, {128, 255}, {255, 255}};
  for (const auto& [v, out] : cases) {
    const auto table = ColorStretchTable(Histogram({{v, 1000}}), 1000);
    EXPECT_EQ(table[v], out) << v;
  }
}

TEST(ColorStretchTableTest, CutsStayInsideTheirRanges) {
  // Most pixels at 250: the lower cut stops at 239 (239 -> 0, 240 -> above 0).
  auto high = ColorStretchTable(Histogram({{250, 10000}, {245, 5}}), 10005);
  EXPECT_EQ(high[239], 0);
  EXPECT_GT(high[240], 0);
  EXPECT_EQ(high[250], 255);
  // Most pixels at 3: the upper cut stops at 16.
  auto low = ColorStretchTable(Histogram({{3, 10000}, {10, 5}}), 10005);
  EXPECT_EQ(low[2], 0);
  EXPECT_EQ(low[16], 255);
  EXPECT_LT(low[15], 255);
}

TEST(ColorStretchTableTest, FewerThan256PixelsIsIdentity) {
  const auto table = ColorStretchTable(Histogram({{10, 100}, {90, 55}}), 155);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(table[v], v);
}

TEST(ApplyColorStretchTest, EveryPairOfCutsMatchesItsTables) {
  // Every channel value in every lane phase, with a tail that the vector
  // blocks leave over, in place and into another buffer.
  constexpr int kPixels = 256 + 5;
  std::vector<uint8_t> src(3 * kPixels);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 7 + i / 3) & 255);
  std::vector<uint8_t> out(src.size()), in_place(src.size());
  for (int lo = 0; lo <= 254; ++lo) {
    for (int hi = lo + 1; hi <= 255; ++hi) {
      const uint32_t slope = 16777215u / static_cast<uint32_t>(hi - lo);
      // The other channels take neighbouring cuts, so that a lane reading the
      // wrong channel's constants shows.
      const ColorStretch stretch[3] = {{lo, hi, slope},
                                       {lo / 2, hi, 16777215u / static_cast<uint32_t>(hi - lo / 2)},
                                       {0, 255, 65793}};
      ApplyColorStretch(src.data(), kPixels, stretch, out.data());
      in_place = src;
      ApplyColorStretch(in_place.data(), kPixels, stretch, in_place.data());
      const std::array<uint8_t, 256> tables[3] = {
          ColorStretchTable(stretch[0]), ColorStretchTable(stretch[1]),
          ColorStretchTable(stretch[2])};
      for (size_t i = 0; i < src.size(); ++i) {
        const uint8_t expected = tables[i % 3][src[i]];
        if (out[i] != expected || in_place[i] != expected) {
          FAIL() << "lo " << lo << " hi " << hi << " byte " << i << " value " << int{src[i]}
                 << ": " << int{out[i]} << " / " << int{in_place[i]} << " instead of "
                 << int{expected};
        }
      }
    }
  }
}

// Pages large enough for the cuts to be found from the darkest and brightest
// values alone, against the plain loop: distributions whose cuts the sample
// places well, badly (the sampled pixels unlike the rest), or whose ends are
// too heavy to count apart, packed and as a view with padded rows.
TEST(OptimizeForColorTest, LargePagesMatchTheReference) {
  struct Case {
    const char* name;
    RgbPixel (*pixel)(int64_t i, uint32_t noise);
  };
  const Case cases[] = {
      {"noise", [](int64_t, uint32_t h) {
         return RgbPixel{static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                         static_cast<uint8_t>(h >> 16)};
       }},
      {"paper with ink", [](int64_t, uint32_t h) {
         const uint8_t v = static_cast<uint8_t>(h % 97 == 0 ? h % 60 : 200 + (h >> 8) % 40);
         return RgbPixel{v, static_cast<uint8_t>(v - (h >> 20) % 9), static_cast<uint8_t>(v / 2 + 60)};
       }},
      {"black and white halves", [](int64_t i, uint32_t) {
         const uint8_t v = (i / 1000) % 2 == 0 ? 0 : 255;
         return RgbPixel{v, v, v};
       }},
      {"one value", [](int64_t, uint32_t) { return RgbPixel{128, 3, 250}; }},
      {"sample unlike the rest", [](int64_t i, uint32_t h) {
         // Every 32nd group of 256 pixels is bright, the rest dark.
         const uint8_t v = static_cast<uint8_t>((i / 256) % 32 == 0 ? 200 + h % 56 : h % 61);
         return RgbPixel{v, v, static_cast<uint8_t>(255 - v)};
       }},
      {"spikes at the tails", [](int64_t, uint32_t h) {
         // About one pixel in 256 at 10 and at 230, the rest between.
         const uint8_t v = static_cast<uint8_t>(h % 256 == 0 ? 10 : h % 256 == 1 ? 230 : 50 + (h >> 8) % 150);
         return RgbPixel{v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v - 1)};
       }},
  };
  constexpr int32_t kWidth = 331, kHeight = 257, kPad = 5;
  for (const Case& c : cases) {
    Image<RgbPixel> padded(kWidth + kPad, kHeight);
    uint32_t h = 12345;
    for (int64_t i = 0; i < int64_t{kWidth + kPad} * kHeight; ++i) {
      h = h * 1664525u + 1013904223u;
      padded.data[i] = c.pixel(i, h ^ (h >> 13));
    }
    const ImageView<RgbPixel> packed(padded.data, kWidth + kPad, kHeight, kWidth + kPad);
    const ImageView<RgbPixel> view(padded.data, kWidth, kHeight, kWidth + kPad);
    for (const ImageView<RgbPixel>& in : {packed, view}) {
      Image<RgbPixel> fast, reference;
      OptimizeForColor(in, &fast);
      OptimizeForColorReference(in, &reference);
      ASSERT_EQ(fast.width, reference.width);
      for (int64_t i = 0; i < int64_t{fast.width} * fast.height; ++i) {
        ASSERT_TRUE(fast.data[i].r == reference.data[i].r && fast.data[i].g == reference.data[i].g &&
                    fast.data[i].b == reference.data[i].b)
            << c.name << ", width " << in.width << ", pixel " << i;
      }
    }
  }
}

TEST(OptimizeForColorTest, EvenlySpreadChannelIsCopied) {
  Image<RgbPixel> in(256, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 256; ++x) in.At(x, y) = {static_cast<uint8_t>(x), 0, 0};
  }
  Image<RgbPixel> out;
  OptimizeForColor(in, &out);
  for (int i = 0; i < 1024; ++i) EXPECT_EQ(out.data[i].r, in.data[i].r);
}

TEST(OptimizeForColorTest, ChannelsAreIndependent) {
  // Red and green vary, blue is flat mid-gray: blue becomes white alone.
  Image<RgbPixel> in(64, 64);
  for (int i = 0; i < 64 * 64; ++i) {
    in.data[i] = {static_cast<uint8_t>(60 + i % 100), static_cast<uint8_t>(i % 256), 128};
  }
  Image<RgbPixel> out;
  OptimizeForColor(in, &out);
  bool red_stretched = false;
  for (int i = 0; i < 64 * 64; ++i) {
    EXPECT_EQ(out.data[i].b, 255);
    EXPECT_EQ(out.data[i].g, in.data[i].g);
    red_stretched |= out.data[i].r == 255;
  }
  EXPECT_TRUE(red_stretched);
}

TEST(OptimizeForColorTest, SmallAndEmptyImages) {
  Image<RgbPixel> tiny(3, 5);
  for (int i = 0; i < 15; ++i) tiny.data[i] = {static_cast<uint8_t>(i * 7), 9, 200};
  Image<RgbPixel> out(1, 1);
  OptimizeForColor(tiny, &out);
  ASSERT_EQ(out.width, 3);
  ASSERT_EQ(out.height, 5);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(out.data[i].r, tiny.data[i].r);
    EXPECT_EQ(out.data[i].b, 200);
  }
  Image<RgbPixel> empty;
  empty.Allocate(0, 0);
  OptimizeForColor(empty, &out);
  EXPECT_EQ(out.width, 0);
  EXPECT_EQ(out.height, 0);
  Image<RgbPixel> never_sized;  // no buffer at all
  OptimizeForColor(never_sized, &out);
  EXPECT_EQ(out.width, 0);
}

}  // namespace
}  // namespace rectifier
