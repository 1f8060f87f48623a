#include "enhance/optimize_for_color_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "enhance/optimize_for_bw.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

constexpr double kLumaWeightR = 0.2126;
constexpr double kLumaWeightG = 0.7152;
constexpr double kLumaWeightB = 0.0722;
// The white threshold lies this fraction of the way from the page's mean
// black-and-white value to white.
constexpr double kThresholdPercent = 90;
// Coloured ink: spread * 100 >= luminance * 13.
constexpr uint32_t kColorSpreadPercent = 13;

uint32_t Spread(const RgbPixel& p) {
  return static_cast<uint32_t>(std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}));
}

// One colour channel scaled by the page's brightness ratio.
uint8_t ScaleChannel(double ratio, uint8_t c) {
  // ratio >= 0, so the product is >= 0 or NaN (an infinite ratio times 0).
  const double scaled = ratio * static_cast<double>(c);
  if (scaled < 256.0) return static_cast<uint8_t>(scaled);
  return std::isnan(scaled) ? 0 : 255;
}

struct PageValues {
  double ratio;
  uint32_t white_threshold;
};

PageValues MakePageValues(double luma_sum, double gray_sum, int64_t n) {
  const double mean_gray = gray_sum / static_cast<double>(n);
  // NaN for an all-black page (0 / 0) and infinite when every luminance
  // truncated to 0; the conversions give defined channels for both.
  const double ratio = gray_sum / luma_sum;
  const double difference = 255.0 - mean_gray;
  // NaN for an empty page, where it is never used.
  const uint32_t white_threshold =
      util::TruncateToInt<uint32_t>(difference * kThresholdPercent / 100.0 + mean_gray);
  return {ratio, white_threshold};
}

// Pixels per chunk of the row helpers below: the channels are split into
// plain arrays first, which the vectoriser handles, unlike packed pixels.
constexpr int kChunk = 64;

// Luma709 in integers. Its real value is n / 10000 with
// n = 2126 r + 7152 g + 722 b, an integer below 2^22. The double evaluation
// differs from n / 10000 by less than 10^-12: each of the three weights, three
// products and two sums is rounded once, with a relative error of at most
// 2^-53 on values below 256, so the sum of the errors is under
// 8 * 256 * 2^-53 < 3 * 10^-13. Unless 10000 divides n, n / 10000 lies at
// least 10^-4 from every integer, so the double truncates to n / 10000
// rounded down, the integer quotient. Where 10000 divides n the double may
// land just below the integer (white gives 254, not 255), so those few
// triples take the double path itself. The test runs all 2^24 triples.
constexpr uint32_t kLumaScale = 10000;
constexpr uint32_t kLumaIntR = 2126;
constexpr uint32_t kLumaIntG = 7152;
constexpr uint32_t kLumaIntB = 722;

// Splits `count` (<= kChunk) pixels into channel arrays.
void SplitChannels(const RgbPixel* __restrict pixels, int count, uint32_t* __restrict r,
                   uint32_t* __restrict g, uint32_t* __restrict b) {
  const uint8_t* __restrict q = reinterpret_cast<const uint8_t*>(pixels);
  for (int k = 0; k < count; ++k) {
    r[k] = q[3 * k];
    g[k] = q[3 * k + 1];
    b[k] = q[3 * k + 2];
  }
}

// Luma709 of `count` (<= kChunk) pixels given as channel arrays; with
// `spread`, also their colour spread.
template <bool kWithSpread>
void LumaOfChannels(const uint32_t* __restrict r, const uint32_t* __restrict g,
                    const uint32_t* __restrict b, int count, uint32_t* __restrict luma,
                    uint32_t* __restrict spread) {
  uint32_t on_integer = 0;
  for (int k = 0; k < count; ++k) {
    const uint32_t n = kLumaIntR * r[k] + kLumaIntG * g[k] + kLumaIntB * b[k];
    const uint32_t q = n / kLumaScale;
    luma[k] = q;
    on_integer |= static_cast<uint32_t>(q * kLumaScale == n);
    if (kWithSpread) {
      spread[k] = std::max(r[k], std::max(g[k], b[k])) - std::min(r[k], std::min(g[k], b[k]));
    }
  }
  if (on_integer == 0) return;
  for (int k = 0; k < count; ++k) {
    const uint32_t n = kLumaIntR * r[k] + kLumaIntG * g[k] + kLumaIntB * b[k];
    if (luma[k] * kLumaScale == n) {
      luma[k] = Luma709(static_cast<uint8_t>(r[k]), static_cast<uint8_t>(g[k]),
                        static_cast<uint8_t>(b[k]));
    }
  }
}

// Writes (v, v, v) for each of `count` gray values.
void WriteGray(const uint8_t* __restrict v, int count, uint8_t* __restrict o) {
  for (int k = 0; k < count; ++k) o[3 * k] = o[3 * k + 1] = o[3 * k + 2] = v[k];
}

}  // namespace

uint32_t Luma709(uint8_t r, uint8_t g, uint8_t b) {
  double t = static_cast<double>(g) * kLumaWeightG;
  t = t + static_cast<double>(r) * kLumaWeightR;
  t = t + static_cast<double>(b) * kLumaWeightB;
  return static_cast<uint32_t>(t);  // t lies in [0, 255).
}

void OptimizeForColorDrawingReference(const Image<RgbPixel>& in, Image<RgbPixel>* out) {
  Image<uint8_t> bw;
  OptimizeForBwReference(in, &bw);
  out->Allocate(in.width, in.height);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;

  double luma_sum = 0;
  double gray_sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const RgbPixel p = in.data[i];
    luma_sum += Luma709(p.r, p.g, p.b);
    gray_sum += bw.data[i];
  }
  const PageValues page = MakePageValues(luma_sum, gray_sum, n);

  for (int64_t i = 0; i < n; ++i) {
    const RgbPixel p = in.data[i];
    const uint8_t v = bw.data[i];
    RgbPixel& o = out->data[i];
    if (v >= page.white_threshold ||
        Spread(p) * 100 < kColorSpreadPercent * Luma709(p.r, p.g, p.b)) {
      o = RgbPixel{v, v, v};
      continue;
    }
    o = RgbPixel{ScaleChannel(page.ratio, p.r), ScaleChannel(page.ratio, p.g),
                 ScaleChannel(page.ratio, p.b)};
  }
}

void Luma709Row(const RgbPixel* pixels, int64_t count, uint32_t* luma) {
  uint32_t r[kChunk], g[kChunk], b[kChunk];
  for (int64_t i = 0; i < count; i += kChunk) {
    const int chunk = static_cast<int>(std::min<int64_t>(kChunk, count - i));
    SplitChannels(pixels + i, chunk, r, g, b);
    LumaOfChannels<false>(r, g, b, chunk, luma + i, nullptr);
  }
}

void OptimizeForColorDrawing(const Image<RgbPixel>& in, Image<RgbPixel>* out) {
  Image<uint8_t> bw;
  OptimizeForBw(in, &bw);
  out->Allocate(in.width, in.height);
  const int64_t n = static_cast<int64_t>(in.width) * in.height;

  // Integer sums: every term is a whole number below 256 and every partial
  // sum below 2^8 * 2^31 < 2^53, so the double sums are exact and equal to
  // these converted.
  uint64_t luma_sum = 0;
  uint64_t gray_sum = 0;
  const uint8_t* __restrict gray = bw.data;
  for (int64_t i = 0; i < n; ++i) gray_sum += gray[i];
  // The colour test does not depend on the threshold, so it is made here
  // with the luminance and kept, one byte per pixel, in the first n bytes of
  // the output, which is written only afterwards.
  uint8_t* const out_bytes = reinterpret_cast<uint8_t*>(out->data);
  uint32_t r[kChunk], g[kChunk], b[kChunk], luma[kChunk], spread[kChunk];
  for (int64_t i = 0; i < n; i += kChunk) {
    const int count = static_cast<int>(std::min<int64_t>(kChunk, n - i));
    SplitChannels(in.data + i, count, r, g, b);
    LumaOfChannels<true>(r, g, b, count, luma, spread);
    uint32_t chunk_sum = 0;  // below 64 * 256
    uint8_t* __restrict flag = out_bytes + i;
    for (int k = 0; k < count; ++k) {
      chunk_sum += luma[k];
      flag[k] = static_cast<uint8_t>(spread[k] * 100 >= kColorSpreadPercent * luma[k]);
    }
    luma_sum += chunk_sum;
  }
  const PageValues page =
      MakePageValues(static_cast<double>(luma_sum), static_cast<double>(gray_sum), n);

  // The ratio is one number for the page, so a channel's scaled value
  // depends on its value alone.
  std::array<uint8_t, 256> scaled;
  for (int c = 0; c < 256; ++c) scaled[c] = ScaleChannel(page.ratio, static_cast<uint8_t>(c));

  // Last chunk first: the pixels of chunk [i, i + 64) fill bytes from 3i
  // on, past the flags of every earlier pixel (bytes below i), and its own
  // flags are copied out before it is written.
  const uint8_t* __restrict src = reinterpret_cast<const uint8_t*>(in.data);
  const uint32_t threshold = page.white_threshold;
  for (int64_t i = (n - 1) / kChunk * kChunk; i >= 0; i -= kChunk) {
    const int count = static_cast<int>(std::min<int64_t>(kChunk, n - i));
    const uint8_t* __restrict v = gray + i;
    uint8_t colour[kChunk];
    std::memcpy(colour, out_bytes + i, static_cast<size_t>(count));
    uint32_t any_colour = 0;
    for (int k = 0; k < count; ++k) {
      colour[k] = static_cast<uint8_t>(colour[k] & static_cast<uint8_t>(v[k] < threshold));
      any_colour |= colour[k];
    }
    uint8_t* o = out_bytes + 3 * i;
    const uint8_t* p = src + 3 * i;
    if (any_colour != 0) {
      for (int k = 0; k < count; ++k) {
        if (colour[k]) {
          o[3 * k] = scaled[p[3 * k]];
          o[3 * k + 1] = scaled[p[3 * k + 1]];
          o[3 * k + 2] = scaled[p[3 * k + 2]];
        } else {
          o[3 * k] = o[3 * k + 1] = o[3 * k + 2] = v[k];
        }
      }
    } else {
      WriteGray(v, count, o);
    }
  }
}

}  // namespace rectifier
