/*
 * Scales the photo down, classifies its central region, then runs the chosen enhancement on the
 * full-size input. The classification has two stages: colour saturation is measured on a
 * colour-enhanced copy, and only if that finds no colour page is a black-and-white copy made to
 * locate mid-tone marks, whose colours are read from the unenhanced analysis pixels. Nothing is
 * written to the results until the choice is made.
 */
#include "enhance/optimize_auto.h"

#include <algorithm>
#include <vector>

#include "enhance/channel_spread.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color.h"
#include "enhance/optimize_for_color_drawing.h"
#include "image/filters.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace {

// Longer side of the analysis copy, at most.
constexpr double kAnalysisSize = 320.0;
constexpr float kMarginFraction = 0.1f;
constexpr int kBrightLevel = 129;
constexpr double kSaturatedLevel = 128.0;
constexpr double kColorPageMeanSaturation = 51.0;
// 6 % of the bright pixels, in single precision as the threshold has always
// been applied: 0.05999999865889549.
constexpr double kColorPageSaturatedFraction = static_cast<double>(0.06f);
// Mid-tones of the black-and-white copy: neither restored ink nor paper.
constexpr int kMidToneLow = 3;
constexpr int kMidToneHigh = 199;
constexpr int kMarkSpread = 48;
constexpr double kColorDrawingMarkSaturation = 120.0;

// 0 for neutral pixels up to 255 for pure hues.
double Saturation(const RgbPixel& p) {
  const int max = std::max({p.r, p.g, p.b});
  // Black has no hue, and returning here avoids dividing by zero. Otherwise the spread is scaled
  // by the largest channel: (100, 50, 50) gives 50 * 255 / 100 = 127.5.
  if (max == 0) return 0.0;
  return static_cast<double>(ChannelSpread(p)) * 255.0 / static_cast<double>(max);
}

// The central region [x0, x1) x [y0, y1).
struct Region {
  int32_t x0, x1, y0, y1;
};

Region CentralRegion(int32_t width, int32_t height) {
  // Truncation makes the margin 0 for sides below 10, so the region is empty only when a side is
  // 0. A 320 x 213 copy gives [32, 288) x [21, 192).
  const int32_t mx = util::TruncateToInt<int32_t>(static_cast<float>(width) * kMarginFraction);
  const int32_t my = util::TruncateToInt<int32_t>(static_cast<float>(height) * kMarginFraction);
  return Region{mx, width - mx, my, height - my};
}
}  // namespace

float AnalysisScale(int32_t width, int32_t height) {
  // A zero side gives an infinite quotient, and so the other side decides.
  double s = std::min(kAnalysisSize / static_cast<double>(width),
                      kAnalysisSize / static_cast<double>(height));
  // Photos are never enlarged; this also turns the infinite quotient of a 0 x 0 input into 1.
  if (!(s < 1.0)) s = 1.0;
  return static_cast<float>(s);
}

EnhancementMethod AutoChoice(ImageView<RgbPixel> analysis) {
  const Region region = CentralRegion(analysis.width, analysis.height);
  // Stays true when the region holds no pixels, which skips the second stage.
  bool colour_page = true;
  {
    Image<RgbPixel> stretched;
    OptimizeForColor(analysis, &stretched);
    int32_t count = 0;
    int32_t bright = 0;
    int32_t saturated_bright = 0;
    double saturation_sum = 0;
    for (int32_t y = region.y0; y < region.y1; ++y) {
      const RgbPixel* row = stretched.Row(y);
      for (int32_t x = region.x0; x < region.x1; ++x) {
        ++count;
        const double saturation = Saturation(row[x]);
        saturation_sum += saturation;
        if (std::max({row[x].r, row[x].g, row[x].b}) >= kBrightLevel) {
          ++bright;
          if (saturation > kSaturatedLevel) ++saturated_bright;
        }
      }
    }
    if (count > 0) {
      // The first test keeps a region without bright pixels from dividing zero by zero.
      const bool few_saturated_bright =
          bright == 0 || static_cast<double>(saturated_bright) / static_cast<double>(bright) <
                             kColorPageSaturatedFraction;
      // Either sign is enough: 384 saturated among 6400 bright pixels is 0.06, not below the
      // limit, so the page counts as colour even with a low mean.
      colour_page = !(saturation_sum / count < kColorPageMeanSaturation) || !few_saturated_bright;
    }
  }
  if (colour_page) return EnhancementMethod::kOptimizeForColor;

  int32_t marks = 0;
  double mark_saturation_sum = 0;
  Image<uint8_t> bw;
  OptimizeForBw(analysis, &bw);
  for (int32_t y = region.y0; y < region.y1; ++y) {
    const uint8_t* bw_row = bw.Row(y);
    const RgbPixel* row = analysis.Row(y);
    for (int32_t x = region.x0; x < region.x1; ++x) {
      if (bw_row[x] < kMidToneLow || bw_row[x] > kMidToneHigh) continue;
      // Saturation alone would admit near-black pixels: (40, 0, 0) has saturation 255 but a spread
      // of only 40, so it is passed over.
      if (ChannelSpread(row[x]) >= kMarkSpread) {
        mark_saturation_sum += Saturation(row[x]);
        ++marks;
      }
    }
  }
  // The mean is over the marks alone, so their number does not matter beyond being nonzero.
  return marks > 0 && mark_saturation_sum / marks > kColorDrawingMarkSaturation
             ? EnhancementMethod::kOptimizeForColorDrawing
             : EnhancementMethod::kOptimizeForBw;
}

EnhancementMethod OptimizeAuto(ImageView<RgbPixel> in, Image<RgbPixel>* rgb_result,
                               Image<uint8_t>* gray_result, const Cancellation* cancel) {
  const float scale = AnalysisScale(in.width, in.height);
  EnhancementMethod choice;
  {
    // The analysis copy is released at the end of this block, before the full-size work starts.
    Image<RgbPixel> analysis;
    ResizeNearest(in, scale, scale, &analysis);
    choice = AutoChoice(analysis);
  }
  if (choice == EnhancementMethod::kOptimizeForColor) {
    OptimizeForColor(in, rgb_result, cancel);
    return choice;
  }
  if (CancelRequested(cancel)) return EnhancementMethod::kOptimizeForBw;
  if (choice == EnhancementMethod::kOptimizeForColorDrawing) {
    OptimizeForColorDrawing(in, rgb_result, cancel);
    return choice;
  }
  OptimizeForBw(in, gray_result, cancel);
  return EnhancementMethod::kOptimizeForBw;
}

}  // namespace rectifier
