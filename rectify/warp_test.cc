#include "rectify/warp.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "rectify/homography.h"

namespace rectifier {
namespace {

// Every pixel different, every channel a different function of (x, y).
Image<RgbPixel> Gradient(int width, int height) {
  Image<RgbPixel> image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.At(x, y) = {static_cast<uint8_t>(40 * x + 3 * y), static_cast<uint8_t>(250 - 50 * y),
                        static_cast<uint8_t>((17 * x * y + 5) % 256)};
    }
  }
  return image;
}

// The bilinear blend of the 2 x 2 block at (xi, yi) for fractions (fx, fy) of
// 1/32, each taken at the centre of its bin, rounded half up.
RgbPixel ExpectedBlend(const Image<RgbPixel>& s, int xi, int yi, int fx, int fy) {
  const double a = (2 * fy + 1) / 64.0;
  const double b = (2 * fx + 1) / 64.0;
  auto channel = [&](uint8_t RgbPixel::*c) {
    const double v = (1 - a) * (1 - b) * (s.At(xi, yi).*c) + (1 - a) * b * (s.At(xi + 1, yi).*c) +
                     a * (1 - b) * (s.At(xi, yi + 1).*c) + a * b * (s.At(xi + 1, yi + 1).*c);
    return static_cast<uint8_t>(std::floor(v + 0.5));
  };
  return {channel(&RgbPixel::r), channel(&RgbPixel::g), channel(&RgbPixel::b)};
}

void ExpectPixel(const RgbPixel& got, const RgbPixel& want, const char* what) {
  EXPECT_EQ(got.r, want.r) << what;
  EXPECT_EQ(got.g, want.g) << what;
  EXPECT_EQ(got.b, want.b) << what;
}

// u = x + tx, v = y + ty.
Image<float> Translation(float tx, float ty) {
  Image<float> m;
  SetMatrix3x3({1, 0, 0, 0, 1, 0, tx, ty, 1}, &m);
  return m;
}

constexpr RgbPixel kBlack{0, 0, 0};

// The library's warp and the float reference it must equal.
using WarpFunction = void (*)(const Image<RgbPixel>&, const Image<float>&, Image<RgbPixel>*);
const WarpFunction kWarps[] = {&WarpWithHomography, &WarpWithHomographyReference};

TEST(BilinearWeightTableTest, BinCentres) {
  const BilinearWeightTable& table = GetBilinearWeightTable();
  const BilinearWeights& first = table[0];
  EXPECT_EQ(first.top_left, 63.0f * 63.0f / 4096.0f);
  EXPECT_EQ(first.top_right, 63.0f / 4096.0f);
  EXPECT_EQ(first.bottom_left, 63.0f / 4096.0f);
  EXPECT_EQ(first.bottom_right, 1.0f / 4096.0f);
  for (int fy = 0; fy < kSubpixelSteps; ++fy) {
    for (int fx = 0; fx < kSubpixelSteps; ++fx) {
      const BilinearWeights& w = table[fy * kSubpixelSteps + fx];
      EXPECT_EQ(w.top_left + w.top_right + w.bottom_left + w.bottom_right, 1.0f);
      EXPECT_EQ(w.bottom_right, (2 * fy + 1) * (2 * fx + 1) / 4096.0f);
      EXPECT_EQ(w.top_right, (64 - 2 * fy - 1) * (2 * fx + 1) / 4096.0f);
    }
  }
}

// The full-frame corner array maps every pixel onto itself, at fraction 0:
// 63/64 of the weight stays, 1/64 goes right and down.
TEST(WarpQuadToRectangleTest, IdentityBlendsWithTheNextPixelsAndCopiesTheLastOnes) {
  // Widths around the warp's 64-pixel position chunks as well.
  for (const auto& size :
       {std::pair<int, int>{5, 4}, {8, 3}, {2, 2}, {1, 3}, {63, 2}, {64, 2}, {65, 3}, {130, 2}}) {
    const int w = size.first, h = size.second;
    const Image<RgbPixel> source = Gradient(w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    Image<RgbPixel> out;
    WarpQuadToRectangle(source, {{{fw, 0}, {fw, fh}, {0, fh}, {0, 0}}}, w, h, &out);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const RgbPixel want = (x < w - 1 && y < h - 1) ? ExpectedBlend(source, x, y, 0, 0)
                                                       : source.At(x, y);
        ExpectPixel(out.At(x, y), want, (std::to_string(x) + "," + std::to_string(y)).c_str());
      }
    }
  }
}

// Where a single source position lands, for output pixel (0, 0).
TEST(WarpWithHomographyTest, SamplesBlendsCopiesOrBlackens) {
  const Image<RgbPixel> source = Gradient(4, 3);
  enum Kind { kBlend, kCopy, kBlackPixel };
  const struct {
    const char* what;
    float u, v;
    Kind kind;
    int xi, yi, fx, fy;
  } cases[] = {
      {"on a pixel", 1, 1, kBlend, 1, 1, 0, 0},
      {"between pixels", 1.5f, 0.25f, kBlend, 1, 0, 16, 8},
      {"-2/64 left rounds to column 0", -2.0f / 64, 1, kBlend, 0, 1, 0, 0},
      {"-3/64 left is outside", -3.0f / 64, 1, kBlackPixel, 0, 0, 0, 0},
      {"-2/64 above rounds to row 0", 1, -2.0f / 64, kBlend, 1, 0, 0, 0},
      {"-3/64 above is outside", 1, -3.0f / 64, kBlackPixel, 0, 0, 0, 0},
      {"last column", 3, 1, kCopy, 3, 1, 0, 0},
      {"inside the last column", 3.5f, 1, kCopy, 3, 1, 0, 0},
      {"last row", 1.75f, 2, kCopy, 1, 2, 0, 0},
      {"corner pixel", 3.9f, 2.9f, kCopy, 3, 2, 0, 0},
      {"right of the source", 4, 1, kBlackPixel, 0, 0, 0, 0},
      {"below the source", 1, 3, kBlackPixel, 0, 0, 0, 0},
      {"beyond int32 right", 1e20f, 1, kBlackPixel, 0, 0, 0, 0},
      {"beyond int32 below", 1, 1e20f, kBlackPixel, 0, 0, 0, 0},
      {"beyond int32 left", -1e20f, 1, kBlackPixel, 0, 0, 0, 0},
  };
  for (const WarpFunction warp : kWarps) {
    for (const auto& c : cases) {
      Image<RgbPixel> out(1, 1);
      warp(source, Translation(c.u, c.v), &out);
      const RgbPixel want = c.kind == kBlend  ? ExpectedBlend(source, c.xi, c.yi, c.fx, c.fy)
                            : c.kind == kCopy ? source.At(c.xi, c.yi)
                                              : kBlack;
      ExpectPixel(out.At(0, 0), want, c.what);
    }
  }
}

// w = 0 and NaN positions both end at fixed-point position (0, 0).
TEST(WarpWithHomographyTest, ZeroWeightAndNanSampleTheOrigin) {
  const Image<RgbPixel> source = Gradient(4, 3);
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  const std::array<float, 9> matrices[] = {
      {1, 0, 0, 0, 1, 0, 2, 2, 0},  // w = 0 everywhere
      {kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan, kNan},
      {kInf, 0, 0, 0, 1, 0, 0, 0, kInf},  // inf / inf
  };
  const RgbPixel origin = ExpectedBlend(source, 0, 0, 0, 0);
  for (const WarpFunction warp : kWarps) {
    for (const auto& values : matrices) {
      Image<float> m;
      SetMatrix3x3(values, &m);
      Image<RgbPixel> out(3, 2);
      warp(source, m, &out);
      for (int i = 0; i < out.size(); ++i) ExpectPixel(out.data[i], origin, "origin");
    }
  }
}

TEST(WarpWithHomographyTest, OnePixelWideOrHighSourcesAreCopied) {
  for (const auto& size : {std::pair<int, int>{1, 3}, {4, 1}, {1, 1}}) {
    const Image<RgbPixel> source = Gradient(size.first, size.second);
    Image<RgbPixel> out(size.first + 1, size.second + 1);
    // Half a pixel in: still inside the only column or row.
    WarpWithHomographyReference(source, Translation(0.5f, 0.5f), &out);
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) {
        const bool inside = x < source.width && y < source.height;
        ExpectPixel(out.At(x, y), inside ? source.At(x, y) : kBlack, "one-pixel source");
      }
    }
  }
}

// The integer blend against the float reference: random homographies (most
// pixels inside, some outside, near-zero w) on awkward sizes, width 1 and odd.
TEST(WarpWithHomographyTest, MatchesTheReferenceByteForByte) {
  uint32_t state = 12345;
  auto random = [&state](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  };
  const std::pair<int, int> sources[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {7, 5}, {33, 17}};
  const std::pair<int, int> outputs[] = {{1, 1}, {1, 7}, {7, 1}, {13, 11}, {31, 3}};
  for (const auto& s : sources) {
    Image<RgbPixel> source(s.first, s.second);
    for (int i = 0; i < source.size(); ++i) {
      source.data[i] = {static_cast<uint8_t>(random(0, 256)), static_cast<uint8_t>(random(0, 256)),
                        static_cast<uint8_t>(random(0, 256))};
    }
    for (const auto& o : outputs) {
      for (int trial = 0; trial < 20; ++trial) {
        const float sw = static_cast<float>(s.first), sh = static_cast<float>(s.second);
        const float ow = static_cast<float>(o.first), oh = static_cast<float>(o.second);
        // Corners scattered around the source, a little beyond its edges.
        const Quad corners{{{random(0.5f, 1.2f) * sw, random(-0.2f, 0.5f) * sh},
                            {random(0.5f, 1.2f) * sw, random(0.5f, 1.2f) * sh},
                            {random(-0.2f, 0.5f) * sw, random(0.5f, 1.2f) * sh},
                            {random(-0.2f, 0.5f) * sw, random(-0.2f, 0.5f) * sh}}};
        Image<float> m;
        QuadToQuadHomography(corners, {{{ow, 0}, {ow, oh}, {0, oh}, {0, 0}}}, &m);
        if (m.empty()) continue;
        Image<RgbPixel> fast(o.first, o.second), reference(o.first, o.second);
        WarpWithHomography(source, m, &fast);
        WarpWithHomographyReference(source, m, &reference);
        for (int i = 0; i < fast.size(); ++i) {
          ASSERT_TRUE(fast.data[i].r == reference.data[i].r &&
                      fast.data[i].g == reference.data[i].g &&
                      fast.data[i].b == reference.data[i].b)
              << s.first << "x" << s.second << " -> " << o.first << "x" << o.second << " #" << i;
        }
      }
    }
  }
  // Every table entry with extreme values, through a translation per entry.
  Image<RgbPixel> extremes(2, 2);
  extremes.At(0, 0) = {255, 0, 255};
  extremes.At(1, 0) = {0, 255, 255};
  extremes.At(0, 1) = {255, 255, 0};
  extremes.At(1, 1) = {0, 0, 255};
  for (int fy = 0; fy < kSubpixelSteps; ++fy) {
    for (int fx = 0; fx < kSubpixelSteps; ++fx) {
      const Image<float> m = Translation(fx / 32.0f, fy / 32.0f);
      Image<RgbPixel> fast(1, 1), reference(1, 1);
      WarpWithHomography(extremes, m, &fast);
      WarpWithHomographyReference(extremes, m, &reference);
      ExpectPixel(fast.At(0, 0), reference.At(0, 0), "table entry");
    }
  }
}

void ExpectSameBytes(const Image<RgbPixel>& fast, const Image<RgbPixel>& reference,
                     const std::string& what) {
  ASSERT_EQ(fast.width, reference.width) << what;
  ASSERT_EQ(fast.height, reference.height) << what;
  for (int i = 0; i < fast.size(); ++i) {
    ASSERT_TRUE(fast.data[i].r == reference.data[i].r && fast.data[i].g == reference.data[i].g &&
                fast.data[i].b == reference.data[i].b)
        << what << " pixel " << i;
  }
}

// The table-free blend against the table, for all 1024 fraction pairs and
// every choice of 0 or 255 at each of the four neighbours: one output pixel
// per pair, u = x / 32 and v = y / 32 on a 2 x 2 source, whole chunks inside.
TEST(WarpWithHomographyTest, EveryFractionWithExtremeValuesMatchesTheReference) {
  Image<float> m;
  SetMatrix3x3({1.0f / 32, 0, 0, 0, 1.0f / 32, 0, 0, 0, 1}, &m);
  for (int pattern = 0; pattern < 16; ++pattern) {
    Image<RgbPixel> source(2, 2);
    for (int i = 0; i < 4; ++i) {
      auto level = [i](int bits) { return static_cast<uint8_t>((bits >> i) & 1 ? 255 : 0); };
      source.data[i] = {level(pattern), level(15 - pattern), level((pattern * 5 + 3) & 15)};
    }
    Image<RgbPixel> fast(kSubpixelSteps, kSubpixelSteps);
    Image<RgbPixel> reference(kSubpixelSteps, kSubpixelSteps);
    WarpWithHomography(source, m, &fast);
    WarpWithHomographyReference(source, m, &reference);
    ExpectSameBytes(fast, reference, "pattern " + std::to_string(pattern));
  }
}

// Output widths around the 64-pixel chunks, on a source large enough for
// whole chunks to fall inside, with homographies that also reach outside,
// through w = 0 and into NaN.
TEST(WarpWithHomographyTest, AwkwardWidthsMatchTheReference) {
  uint32_t state = 99;
  auto random = [&state](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  };
  Image<RgbPixel> source(151, 97);
  for (int i = 0; i < source.size(); ++i) {
    source.data[i] = {static_cast<uint8_t>(random(0, 256)), static_cast<uint8_t>(random(0, 256)),
                      static_cast<uint8_t>(random(0, 256))};
  }
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  const int widths[] = {1, 2, 3, 63, 64, 65, 127, 128, 129, 201};
  for (const int width : widths) {
    const int height = 5;
    std::vector<std::array<float, 9>> matrices = {
        // Inside: a mild shrink and shear.
        {0.5f, 0.01f, 0, 0.02f, 0.9f, 0, 3.3f, 7.7f, 1},
        // Crosses the right edge within the row.
        {151.0f / width * 1.2f, 0, 0, 0, 1, 0, -5.0f, 90.0f, 1},
        // w passes through 0 at x = 40.
        {2, 1, -0.025f, 0, 1, 0, 10, 10, 1},
        // Every position NaN.
        {kNan, 0, 0, 0, 1, 0, 0, 0, 1},
    };
    for (int trial = 0; trial < 8; ++trial) {
      matrices.push_back({random(-1, 3), random(-1, 1), random(-0.01f, 0.01f), random(-1, 1),
                          random(-1, 3), random(-0.01f, 0.01f), random(-20, 150), random(-20, 100),
                          random(0.5f, 1.5f)});
    }
    for (size_t i = 0; i < matrices.size(); ++i) {
      Image<float> m;
      SetMatrix3x3(matrices[i], &m);
      Image<RgbPixel> fast(width, height), reference(width, height);
      WarpWithHomography(source, m, &fast);
      WarpWithHomographyReference(source, m, &reference);
      ExpectSameBytes(fast, reference,
                      "width " + std::to_string(width) + " matrix " + std::to_string(i));
    }
  }
  // Sources one pixel wide or high, whose every pixel is a copy.
  for (const auto& size : {std::pair<int, int>{1, 70}, {70, 1}, {1, 1}}) {
    const Image<RgbPixel> thin = Gradient(size.first, size.second);
    for (const int width : {1, 63, 64, 65}) {
      Image<RgbPixel> fast(width, 3), reference(width, 3);
      const Image<float> m = Translation(0.25f, 0.25f);
      WarpWithHomography(thin, m, &fast);
      WarpWithHomographyReference(thin, m, &reference);
      ExpectSameBytes(fast, reference, "thin source, width " + std::to_string(width));
    }
  }
}

TEST(WarpWithHomographyTest, EmptySourceGivesBlack) {
  const Image<RgbPixel> source;
  Image<RgbPixel> out(2, 2);
  WarpWithHomography(source, Translation(0, 0), &out);
  for (int i = 0; i < out.size(); ++i) ExpectPixel(out.data[i], kBlack, "empty source");
}

TEST(WarpQuadToRectangleTest, NoPixelsGiveAnEmptyPage) {
  const Image<RgbPixel> source = Gradient(4, 3);
  const Quad frame{{{4, 0}, {4, 3}, {0, 3}, {0, 0}}};
  const Quad collinear{{{50, 0}, {100, 100}, {50, 100}, {0, 100}}};
  const struct {
    const char* what;
    Quad corners;
    int32_t width, height;
  } cases[] = {
      {"zero width", frame, 0, 3},
      {"zero height", frame, 4, 0},
      {"negative size", frame, -4, -3},
      {"corners without a homography", collinear, 4, 3},
  };
  for (const auto& c : cases) {
    Image<RgbPixel> out(2, 2);
    WarpQuadToRectangle(source, c.corners, c.width, c.height, &out);
    EXPECT_EQ(out.width, 0) << c.what;
    EXPECT_EQ(out.height, 0) << c.what;
    EXPECT_EQ(out.data, nullptr) << c.what;
  }
}

TEST(WarpQuadToRectangleTest, TooLargeThrowsBadAlloc) {
  const Image<RgbPixel> source = Gradient(4, 3);
  Image<RgbPixel> out;
  EXPECT_THROW(WarpQuadToRectangle(source, {{{4, 0}, {4, 3}, {0, 3}, {0, 0}}}, 100000, 100000,
                                   &out),
               std::bad_alloc);
}

}  // namespace
}  // namespace rectifier
