#include "rectify/warp.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "image/orientation.h"
#include "rectify/homography.h"
#include "rectify/warp_reference.h"
#include "testing/kernel_harness.h"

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
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The library's warp and the float reference it must equal.
using WarpFunction = void (*)(ImageView<RgbPixel>, const Image<float>&, Image<RgbPixel>*);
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
      // Wide enough for whole groups of pixels as well.
      Image<RgbPixel> out(9, 2);
      warp(source, m, &out);
      for (int i = 0; i < out.size(); ++i) ExpectPixel(out.data[i], origin, "origin");
    }
  }
}

TEST(WarpWithHomographyTest, OnePixelWideOrHighSourcesAreCopied) {
  for (const auto& size : {std::pair<int, int>{1, 3}, {4, 1}, {1, 1}}) {
    const Image<RgbPixel> source = Gradient(size.first, size.second);
    for (const WarpFunction warp : kWarps) {
      Image<RgbPixel> out(size.first + 1, size.second + 1);
      // Half a pixel in: still inside the only column or row.
      warp(source, Translation(0.5f, 0.5f), &out);
      for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
          const bool inside = x < source.width && y < source.height;
          ExpectPixel(out.At(x, y), inside ? source.At(x, y) : kBlack, "one-pixel source");
        }
      }
    }
  }
}

// A source position in 1/32 pixel for every output pixel, with the 2 x 2
// source at each combination of 0 and 255 in its four neighbours (and a
// source of mixed extremes): every fraction pair, one output pixel each,
// u = x / 32 and v = y / 32, whole chunks inside the blend.
TEST(WarpWithHomographyTest, EveryFractionWithExtremeValuesMatchesTheReference) {
  const Matrix3x3 m{1.0f / 32, 0, 0, 0, 1.0f / 32, 0, 0, 0, 1};
  std::vector<std::array<RgbPixel, 4>> sources;
  for (int pattern = 0; pattern < 16; ++pattern) {
    std::array<RgbPixel, 4> source;
    for (int i = 0; i < 4; ++i) {
      auto level = [i](int bits) { return static_cast<uint8_t>((bits >> i) & 1 ? 255 : 0); };
      source[i] = {level(pattern), level(15 - pattern), level((pattern * 5 + 3) & 15)};
    }
    sources.push_back(source);
  }
  sources.push_back({{{255, 0, 255}, {0, 255, 255}, {255, 255, 0}, {0, 0, 255}}});
  for (size_t i = 0; i < sources.size(); ++i) {
    const ImageView<RgbPixel> source(sources[i].data(), 2, 2, 2);
    Image<RgbPixel> fast(kSubpixelSteps, kSubpixelSteps);
    Image<RgbPixel> reference(kSubpixelSteps, kSubpixelSteps);
    WarpWithHomography(source, m, fast);
    WarpWithHomographyReference(source, m, reference);
    EXPECT_EQ(test_support::FirstDifference<RgbPixel>(fast, reference), "") << "source " << i;
  }
}

// The fast warp and the reference read the same source and write into two
// outputs laid out alike and filled alike, compared with their padding, so
// that a store past a row's end shows.
std::string CompareWarps(ImageView<RgbPixel> source, const test_support::KernelCase& output_case,
                         const Matrix3x3& m) {
  test_support::RgbCaseBuffer fast(output_case), reference(output_case);
  WarpWithHomography(source, m, fast.view());
  WarpWithHomographyReference(source, m, reference.view());
  auto whole_rows = [](MutableImageView<RgbPixel> v) {
    return ImageView<RgbPixel>(v.data, static_cast<int32_t>(v.stride), v.height, v.stride);
  };
  return test_support::FirstDifference(whole_rows(fast.view()), whole_rows(reference.view()));
}

std::string CompareWarps(const test_support::KernelCase& source_case,
                         const test_support::KernelCase& output_case, const Matrix3x3& m) {
  test_support::RgbCaseBuffer source(source_case);
  return CompareWarps(source.view(), output_case, m);
}

// An output of w x h laid out unlike the source: another padding and start.
test_support::KernelCase OutputCase(const test_support::KernelCase& source, int w, int h) {
  test_support::KernelCase c = source;
  c.width = w;
  c.height = h;
  c.stride_padding = (source.stride_padding + 2) % 5;
  c.offset = (source.offset + 1) % 3;
  c.fill = test_support::Fill::kRandom;
  c.seed = source.seed * 7919u + 1u;
  return c;
}

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  float Uniform(float lo, float hi) {
    state_ = state_ * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state_ >> 8) / 16777216.0f;
  }

 private:
  uint32_t state_;
};

// A homography for a source of sw x sh and an output of ow x oh.
using MakeHomography = Matrix3x3 (*)(float sw, float sh, float ow, float oh, Lcg* random);

Matrix3x3 Identity(float, float, float, float, Lcg*) { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

// Left of the first column (black), below the last row (copies, black).
Matrix3x3 FractionalShift(float, float, float, float, Lcg*) {
  return {1, 0, 0, 0, 1, 0, -0.37f, 0.71f, 1};
}

// Inside the source throughout.
Matrix3x3 Enlarging(float sw, float sh, float ow, float oh, Lcg*) {
  return {0.45f * sw / ow, 0, 0, 0, 0.6f * sh / oh, 0, 0.3f, 0.1f, 1};
}

// Across the right and lower edges, within the row and the column.
Matrix3x3 Shrinking(float sw, float sh, float ow, float oh, Lcg*) {
  return {1.3f * sw / ow, 0, 0, 0, 1.3f * sh / oh, 0, -0.5f, 0, 1};
}

// Corners scattered around the source, a little beyond its edges.
Matrix3x3 Perspective(float sw, float sh, float ow, float oh, Lcg* random) {
  const Quad corners{{{random->Uniform(0.5f, 1.2f) * sw, random->Uniform(-0.2f, 0.5f) * sh},
                      {random->Uniform(0.5f, 1.2f) * sw, random->Uniform(0.5f, 1.2f) * sh},
                      {random->Uniform(-0.2f, 0.5f) * sw, random->Uniform(0.5f, 1.2f) * sh},
                      {random->Uniform(-0.2f, 0.5f) * sw, random->Uniform(-0.2f, 0.5f) * sh}}};
  Image<float> homography;
  QuadToQuadHomography(corners, {{{ow, 0}, {ow, oh}, {0, oh}, {0, 0}}}, &homography);
  Matrix3x3 m = Identity(sw, sh, ow, oh, random);  // for corners without a homography
  GetMatrix3x3(homography, &m);
  return m;
}

// Any matrix, mostly inside the source, with a little perspective.
Matrix3x3 RandomMatrix(float sw, float sh, float, float, Lcg* random) {
  Matrix3x3 m;
  m.m00 = random->Uniform(-1, 3);
  m.m01 = random->Uniform(-1, 1);
  m.m02 = random->Uniform(-0.01f, 0.01f);
  m.m10 = random->Uniform(-1, 1);
  m.m11 = random->Uniform(-1, 3);
  m.m12 = random->Uniform(-0.01f, 0.01f);
  m.m20 = random->Uniform(-0.15f, 1.0f) * sw;
  m.m21 = random->Uniform(-0.2f, 1.0f) * sh;
  m.m22 = random->Uniform(0.5f, 1.5f);
  return m;
}

// w = 1 - x / (0.6 ow + 0.5) passes through 0 within the row.
Matrix3x3 ThroughZeroWeight(float, float, float ow, float, Lcg*) {
  return {1, 0.5f, -1.0f / (0.6f * ow + 0.5f), 0, 1, 0, 0.5f, 0.5f, 1};
}

// w = x - c exactly, 0 in column c of each row, tiny around it.
Matrix3x3 ZeroWeightColumn(float, float, float ow, float, Lcg* random) {
  const float c = std::floor(random->Uniform(0, ow));
  return {1, 0, 1, 0, 1, 0, 0.5f, 0.5f, -c};
}

// Every u NaN.
Matrix3x3 NanColumns(float, float, float, float, Lcg*) {
  return {kNan, 0, 0, 0, 1, 0, 0, 0, 1};
}

// u NaN in column 0 (infinity times 0), then +infinity or -infinity: NaN and
// both saturations side by side in one group of pixels.
Matrix3x3 InfiniteColumnStep(float, float, float, float, Lcg* random) {
  const float inf = std::numeric_limits<float>::infinity();
  return {random->Uniform(-1, 1) < 0 ? -inf : inf, 0, 0, 0, 1, 0, 0, 0, 1};
}

struct WarpShape {
  const char* name;
  MakeHomography homography;
  bool transposed;  // the output is h x w for a w x h source
};

const WarpShape kShapes[] = {
    {"Identity", &Identity, false},
    {"FractionalShift", &FractionalShift, false},
    {"Enlarging", &Enlarging, false},
    {"Shrinking", &Shrinking, false},
    {"Perspective", &Perspective, true},
    {"Random", &RandomMatrix, false},
    {"ThroughZeroWeight", &ThroughZeroWeight, false},
    {"ZeroWeightColumn", &ZeroWeightColumn, false},
    {"NanColumns", &NanColumns, false},
    {"InfiniteColumnStep", &InfiniteColumnStep, false},
};

std::vector<test_support::KernelPair> WarpPairs() {
  std::vector<test_support::KernelPair> pairs;
  for (const WarpShape& shape : kShapes) {
    pairs.push_back({std::string("Warp") + shape.name, [shape](const test_support::KernelCase& c) {
                       const int ow = shape.transposed ? c.height : c.width;
                       const int oh = shape.transposed ? c.width : c.height;
                       Lcg random(c.seed);
                       const Matrix3x3 m = shape.homography(
                           static_cast<float>(c.width), static_cast<float>(c.height),
                           static_cast<float>(ow), static_cast<float>(oh), &random);
                       return CompareWarps(c, OutputCase(c, ow, oh), m);
                     }});
  }
  return pairs;
}

RECTIFIER_KERNEL_PAIRS(Rectify, WarpPairs());

// Beyond the harness's sizes: outputs around two and three 64-pixel chunks
// from a larger source, and outputs wider than a source one pixel wide or high.
TEST(WarpWithHomographyTest, WideOutputsAndThinSourcesMatchTheReference) {
  struct Case {
    int source_width, source_height;
    int output_width, output_height;
  };
  std::vector<Case> cases;
  for (const int width : {1, 2, 3, 63, 64, 65, 127, 128, 129, 201}) {
    cases.push_back({151, 97, width, 5});
  }
  for (const auto& thin : {std::pair<int, int>{1, 70}, {70, 1}, {1, 1}}) {
    for (const int width : {1, 63, 64, 65}) cases.push_back({thin.first, thin.second, width, 3});
  }
  uint32_t seed = 99;
  for (const Case& c : cases) {
    const test_support::KernelCase source{c.source_width, c.source_height, 3, 1,
                                          test_support::Fill::kRandom, seed++};
    const test_support::KernelCase output = OutputCase(source, c.output_width, c.output_height);
    for (const WarpShape& shape : kShapes) {
      for (int trial = 0; trial < 4; ++trial) {
        Lcg random(seed++);
        const Matrix3x3 m = shape.homography(
            static_cast<float>(c.source_width), static_cast<float>(c.source_height),
            static_cast<float>(c.output_width), static_cast<float>(c.output_height), &random);
        ASSERT_EQ(CompareWarps(source, output, m), "")
            << shape.name << ", " << c.source_width << " x " << c.source_height << " -> "
            << c.output_width << " x " << c.output_height;
      }
    }
  }
}

// Rows whose last block starts 3, 2 or 1 columns (and 2 or 1 rows) before the
// source's end, scaled from the source's origin: the last block that the
// widest loads may read, the last one that blends, and a copy. The source is
// an image of its own, whose buffer ends with its last pixel, so that a read
// past it shows under the sanitiser.
TEST(WarpWithHomographyTest, BlocksAtTheSourcesEndsMatchTheReference) {
  uint32_t seed = 5;
  for (const auto& size : {std::pair<int, int>{3, 2}, {4, 3}, {5, 2}, {9, 4}, {70, 3}}) {
    Image<RgbPixel> source(size.first, size.second);
    Lcg random(seed++);
    for (int i = 0; i < source.size(); ++i) {
      auto byte = [&random] { return static_cast<uint8_t>(random.Uniform(0, 256)); };
      source.data[i] = {byte(), byte(), byte()};
    }
    for (const int output_width : {4, 5, 7, 8, 9, 13, 64, 65, 68, 130}) {
      const test_support::KernelCase output{output_width, 3, 1, 0, test_support::Fill::kRandom,
                                            seed++};
      for (const int columns_left : {3, 2, 1}) {
        for (const int rows_left : {2, 1}) {
          for (const float fraction : {0.0f, 0.5f, 31.0f / 32}) {
            const float last_u = static_cast<float>(source.width - columns_left) + fraction;
            const float last_v = static_cast<float>(source.height - rows_left) + fraction;
            const Matrix3x3 m{last_u / static_cast<float>(output_width - 1), 0, 0, 0,
                              last_v / static_cast<float>(output.height - 1), 0, 0, 0, 1};
            if (last_u < 0 || last_v < 0) continue;
            ASSERT_EQ(CompareWarps(source, output, m), "")
                << source.width << " x " << source.height << " -> " << output_width
                << ", last block at column " << last_u << ", row " << last_v;
          }
        }
      }
    }
  }
}

// A page made band by band, a span of a row or a few of its pixels alone
// are the whole warp's, whatever the band's height, the span's start and the
// pixels' order.
TEST(WarpRowsWithHomographyTest, BandsAndScatteredPixelsAreTheWholeWarps) {
  const Image<RgbPixel> source = Gradient(151, 97);
  uint32_t seed = 7;
  for (const WarpShape& shape : kShapes) {
    for (const auto& size : {std::pair<int, int>{130, 41}, {1, 9}, {65, 1}}) {
      Lcg random(seed++);
      const Matrix3x3 m = shape.homography(151, 97, static_cast<float>(size.first),
                                           static_cast<float>(size.second), &random);
      Image<RgbPixel> whole(size.first, size.second);
      WarpWithHomography(source, m, whole.MutableView());
      for (const int band_rows : {1, 5, 16}) {
        Image<RgbPixel> band(size.first, band_rows);
        for (int y0 = 0; y0 < whole.height; y0 += band_rows) {
          const int rows = std::min(band_rows, whole.height - y0);
          WarpRowsWithHomography(source, m, y0, band.MutableView().Rows(0, rows));
          for (int r = 0; r < rows; ++r) {
            ASSERT_EQ(std::memcmp(band.Row(r), whole.Row(y0 + r), 3 * static_cast<size_t>(band.width)), 0)
                << shape.name << ", row " << y0 + r << " of bands of " << band_rows;
          }
        }
      }
      for (int y = 0; y < whole.height; y += 3) {
        for (const auto& span : {std::pair<int, int>{0, whole.width}, {1, whole.width - 1},
                                 {whole.width / 2, (whole.width + 1) / 2}, {whole.width - 1, 1}}) {
          std::vector<RgbPixel> pixels(static_cast<size_t>(span.second));
          WarpRowSpan(source, m, y, span.first, span.second, pixels.data());
          for (int i = 0; i < span.second; ++i) {
            ExpectPixel(pixels[i], whole.At(span.first + i, y), shape.name);
          }
        }
      }
      std::vector<int32_t> xs, ys;
      for (int x = whole.width - 1; x >= 0; x -= 7) {
        for (int y = 0; y < whole.height; y += 5) {
          xs.push_back(x);
          ys.push_back(y);
        }
      }
      std::vector<RgbPixel> pixels(xs.size());
      WarpPixels(source, m, xs.data(), ys.data(), static_cast<int32_t>(xs.size()), pixels.data());
      for (size_t i = 0; i < xs.size(); ++i) ExpectPixel(pixels[i], whole.At(xs[i], ys[i]), shape.name);
    }
  }
}

TEST(WarpWithHomographyTest, EmptySourceGivesBlack) {
  const Image<RgbPixel> source;
  for (const WarpFunction warp : kWarps) {
    Image<RgbPixel> out(2, 2);
    warp(source, Translation(0, 0), &out);
    for (int i = 0; i < out.size(); ++i) ExpectPixel(out.data[i], kBlack, "empty source");
  }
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

// The turned warp stores the unturned warp's pixels in their turned places:
// at sizes around its bands of rows, with corners partly off the source (so
// black pixels move too), for turns given any way round.
TEST(WarpQuadToTurnedRectangleTest, IsTheWarpTurnedAfterwards) {
  static constexpr int kTurnOrientation[4] = {1, 6, 3, 8};
  const Image<RgbPixel> source = Gradient(40, 30);
  const Quad corners{{{43.5f, -2.25f}, {38.0f, 31.0f}, {1.5f, 28.75f}, {-3.0f, 0.5f}}};
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1},  {1, 17},  {17, 1}, {15, 16},
                                               {16, 17}, {33, 7}, {70, 45}};
  for (const auto& [width, height] : sizes) {
    Image<RgbPixel> plain;
    WarpQuadToRectangle(source, corners, width, height, &plain);
    for (int turns : {0, 1, 2, 3, -1, 6}) {
      SCOPED_TRACE(testing::Message() << width << " x " << height << ", turns " << turns);
      Image<RgbPixel> expected;
      OrientUpright<RgbPixel>(plain, kTurnOrientation[((turns % 4) + 4) % 4], &expected);
      Image<RgbPixel> turned;
      WarpQuadToTurnedRectangle(source, corners, width, height, turns, &turned);
      ASSERT_EQ(turned.width, expected.width);
      ASSERT_EQ(turned.height, expected.height);
      EXPECT_EQ(std::memcmp(turned.data, expected.data, 3 * static_cast<size_t>(expected.size())),
                0);
    }
  }
  Image<RgbPixel> out(2, 2);
  WarpQuadToTurnedRectangle(source, corners, 0, 5, 1, &out);
  EXPECT_TRUE(out.empty());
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
