// The page values and per-pixel steps of the colour-drawing enhancement,
// shared by its fast loops and the plain loop that defines it; then what the
// fast loops share with their vector bodies (optimize_for_color_drawing_sse.cc,
// optimize_for_color_drawing_neon.cc), and those bodies.
#ifndef RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_INTERNAL_H_
#define RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_INTERNAL_H_

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "util/float_to_int.h"
#include "util/simd.h"

namespace rectifier {
namespace color_drawing_steps {

// The white threshold lies this fraction of the way from the page's mean
// black-and-white value to white.
constexpr double kThresholdPercent = 90;
// Coloured ink: spread * 100 >= luminance * 13.
constexpr uint32_t kColorSpreadPercent = 13;

inline bool IsColoured(uint32_t spread, uint32_t luma) {
  return spread * 100 >= kColorSpreadPercent * luma;
}

// One colour channel scaled by the page's brightness ratio.
inline uint8_t ScaleChannel(double ratio, uint8_t c) {
  // ratio >= 0, so the product is >= 0 or NaN (an infinite ratio times 0).
  const double scaled = ratio * static_cast<double>(c);
  if (scaled < 256.0) return static_cast<uint8_t>(scaled);
  return std::isnan(scaled) ? 0 : 255;
}

struct PageValues {
  double ratio;
  uint32_t white_threshold;
};

// The white threshold alone, from the page's gray sum over n pixels; NaN
// for an empty page, where it is never used.
inline uint32_t WhiteThreshold(double gray_sum, int64_t n) {
  const double mean_gray = gray_sum / static_cast<double>(n);
  const double difference = 255.0 - mean_gray;
  return util::TruncateToInt<uint32_t>(difference * kThresholdPercent / 100.0 + mean_gray);
}

inline PageValues MakePageValues(double luma_sum, double gray_sum, int64_t n) {
  // NaN for an all-black page (0 / 0) and infinite when every luminance
  // truncated to 0; the conversions give defined channels for both.
  const double ratio = gray_sum / luma_sum;
  return {ratio, WhiteThreshold(gray_sum, n)};
}

}  // namespace color_drawing_steps

// For the tests, which hold it to ScaleChannel for every ratio they try: every
// channel of `count` pixels scaled in place by `ratio` through the drawing's
// own scaling loop (its multiplier lanes where the target has them).
void ScaleChannelsRow(double ratio, RgbPixel* pixels, int64_t count);

namespace color_drawing {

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
inline constexpr uint32_t kLumaScale = 10000;
inline constexpr uint32_t kLumaIntR = 2126;
inline constexpr uint32_t kLumaIntG = 7152;
inline constexpr uint32_t kLumaIntB = 722;

// Bit v & 7 of byte v >> 3 is set where Luma709 (v, v, v) is v - 1 rather
// than v. A neutral pixel has n = 10000 v, so every one of them would take
// the double path, and pages are mostly neutral.
struct NeutralLumaBits {
  alignas(16) uint8_t bytes[32];
};
const NeutralLumaBits& NeutralLumaLow();

// A coloured pixel's channels scaled by the page's ratio as
// min(255, (c * multiplier) >> 20), where one multiplier gives every entry
// of the table (c * multiplier stays below 2^32); otherwise the table.
struct ChannelScaling {
  std::array<uint8_t, 256> table;
  bool in_lanes;
  uint32_t multiplier;
};

inline constexpr int kScaleShift = 20;

// Which pixels of the page keep their colour: bit i % 16 of the 16-bit word
// i / 16, word k in bytes 2 k and 2 k + 1 of `storage`. The pixels are set in
// order, each once, and a word is written whole once its last pixel is set,
// so `storage` may be the page's gray values that the pixels are made from:
// word k lands on those of pixels 2 k and 2 k + 1, which are read by then.
class ColourBits {
 public:
  explicit ColourBits(uint8_t* storage) : storage_(storage) {}
  // Bit j of `bits` for pixel `first` + j, j < count; `first` continues
  // where the previous call ended, and count is at most 16.
  void Set(int64_t first, uint32_t bits, int count) {
    const int64_t word = first / 16;
    const int shift = static_cast<int>(first % 16);
    if (word != word_) {
      Flush();
      word_ = word;
    }
    pending_ |= bits << shift;
    if (shift + count >= 16) {
      Flush();
      // A word just filled has no bits of the next one: none is begun,
      // since a page whose pixels end there has no such word.
      if (shift + count > 16) word_ = word + 1;
      pending_ >>= 16;
    }
  }
  // Writes the last word; then Word() reads them.
  void Finish() { Flush(); }
  uint32_t Word(int64_t k) const {
    uint16_t w;
    std::memcpy(&w, storage_ + 2 * k, 2);
    return w;
  }
  bool any() const { return any_; }

 private:
  void Flush() {
    if (word_ < 0) return;
    const uint16_t w = static_cast<uint16_t>(pending_);
    std::memcpy(storage_ + 2 * word_, &w, 2);
    any_ = any_ || w != 0;
    pending_ &= ~uint32_t{0xffff};
    word_ = -1;
  }

  uint8_t* storage_;
  int64_t word_ = -1;  // the word being gathered, -1 for none
  uint32_t pending_ = 0;
  bool any_ = false;
};

// The vector bodies, on whole blocks of sixteen pixels from the start; each
// returns the pixels it did. LumaBytes: Luma709 and the channel spread of
// each pixel. Draw: the first pass (as DrawPixel in optimize_for_color_drawing.cc)
// on pixels `first` ... of the page, adding their luminance to *luma_sum.
// ScaleBlocks: the second pass on the blocks of words [first_word, end_word),
// all of them whole blocks of the page, where the scaling is in lanes.
// SumOfBytes: the sum of whole blocks of 16 bytes into *sum.
namespace sse2 {
#if defined(HAS_BYTE_SUM_SSE2)
int64_t SumOfBytes(const uint8_t* p, int64_t count, uint64_t* sum);
#endif
}  // namespace sse2

namespace sse41 {
#if defined(HAS_COLOR_DRAWING_SSE41)
int64_t LumaBytes(const uint8_t* p, int64_t count, uint8_t* luma, uint8_t* spread);
int64_t Draw(const uint8_t* src, int64_t count, const uint8_t* gray, uint32_t threshold,
             uint8_t* dst, int64_t first, ColourBits* colour, uint64_t* luma_sum);
void ScaleBlocks(uint8_t* dst, const ColourBits& colour, int64_t first_word, int64_t end_word,
                 const ChannelScaling& s);
#endif
}  // namespace sse41

namespace neon {
#if defined(HAS_BYTE_SUM_NEON)
int64_t SumOfBytes(const uint8_t* p, int64_t count, uint64_t* sum);
#endif
#if defined(HAS_COLOR_DRAWING_NEON)
int64_t LumaBytes(const uint8_t* p, int64_t count, uint8_t* luma, uint8_t* spread);
int64_t Draw(const uint8_t* src, int64_t count, const uint8_t* gray, uint32_t threshold,
             uint8_t* dst, int64_t first, ColourBits* colour, uint64_t* luma_sum);
void ScaleBlocks(uint8_t* dst, const ColourBits& colour, int64_t first_word, int64_t end_word,
                 const ChannelScaling& s);
#endif
}  // namespace neon

}  // namespace color_drawing
}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_OPTIMIZE_FOR_COLOR_DRAWING_INTERNAL_H_
