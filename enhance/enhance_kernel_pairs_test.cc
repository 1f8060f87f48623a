// The enhancement's fast loops against the plain loops that define them, on
// the harness's awkward sizes, strides and values.
#include <string>
#include <vector>

#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_bw_reference.h"
#include "enhance/optimize_for_color.h"
#include "enhance/optimize_for_color_drawing.h"
#include "enhance/optimize_for_color_drawing_reference.h"
#include "enhance/optimize_for_color_reference.h"
#include "image/filters.h"
#include "testing/kernel_harness.h"

namespace rectifier {
namespace test_support {
namespace {

// A whole-picture enhancement run on the strided input itself.
template <typename Out>
KernelPair PagePair(std::string name, void (*fast)(ImageView<RgbPixel>, Image<Out>*),
                    void (*reference)(ImageView<RgbPixel>, Image<Out>*)) {
  return {std::move(name), [fast, reference](const KernelCase& c) {
            RgbCaseBuffer in(c);
            Image<Out> a, b;
            fast(in.view(), &a);
            reference(in.view(), &b);
            return FirstDifference<Out>(a, b);
          }};
}

void RgbToGrayRows(ImageView<RgbPixel> in, Image<uint8_t>* out) {
  out->Allocate(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) RgbToGrayRow(in.Row(y), in.width, out->Row(y));
}

void Luma709Rows(ImageView<RgbPixel> in, Image<uint32_t>* out) {
  out->Allocate(in.width, in.height);
  for (int32_t y = 0; y < in.height; ++y) Luma709Row(in.Row(y), in.width, out->Row(y));
}

std::vector<KernelPair> EnhanceKernelPairs() {
  std::vector<KernelPair> pairs = {
      PagePair<uint8_t>("RgbToGrayRow", RgbToGrayRows, RgbToGrayReference),
      PagePair<uint32_t>("Luma709Row", Luma709Rows, Luma709Reference),
      PagePair<uint8_t>("OptimizeForBw", OptimizeForBw, OptimizeForBwReference),
      PagePair<RgbPixel>("OptimizeForColor", OptimizeForColor, OptimizeForColorReference),
      PagePair<RgbPixel>("OptimizeForColorDrawing", OptimizeForColorDrawing,
                         OptimizeForColorDrawingReference),
  };
  // Radius 0 keeps the image; 1 and 2 leave inner columns at most sizes; 48,
  // the enhancement's, reaches across every case; 128 is the largest whose
  // column sums of maximal values just fit 16 bits, 129 the smallest beyond.
  for (int radius : {0, 1, 2, 7, 48, 128, 129}) {
    pairs.push_back({"LocalMeanRadius" + std::to_string(radius), [radius](const KernelCase& c) {
                       CaseBuffer<uint8_t> fast(c), reference(c);
                       LocalMean(fast.view(), radius);
                       LocalMeanReference(reference.view(), radius);
                       return FirstDifference<uint8_t>(fast.view(), reference.view());
                     }});
  }
  return pairs;
}

RECTIFIER_KERNEL_PAIRS(Enhance, EnhanceKernelPairs());

}  // namespace
}  // namespace test_support
}  // namespace rectifier
