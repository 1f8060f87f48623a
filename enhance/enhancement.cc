#include "enhance/enhancement.h"

#include <cstring>

#include "enhance/optimize_auto.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color.h"
#include "enhance/optimize_for_color_drawing.h"

namespace rectifier {
namespace {

struct NamedMethod {
  const char* name;
  EnhancementMethod method;
};

constexpr NamedMethod kMethods[] = {
    {"NONE", EnhancementMethod::kNone},
    {"AUTO", EnhancementMethod::kAuto},
    {"OPTIMIZE_FOR_COLOR", EnhancementMethod::kOptimizeForColor},
    {"OPTIMIZE_FOR_BW", EnhancementMethod::kOptimizeForBw},
    {"OPTIMIZE_FOR_COLOR_DRAWING", EnhancementMethod::kOptimizeForColorDrawing},
};

static_assert(static_cast<int>(EnhancementMethod::kOptimizeForColor) == kAutoChoseColor);
static_assert(static_cast<int>(EnhancementMethod::kOptimizeForBw) == kAutoChoseBw);
static_assert(static_cast<int>(EnhancementMethod::kOptimizeForColorDrawing) ==
              kAutoChoseColorDrawing);

}  // namespace

bool ParseEnhancementMethod(std::string_view name, EnhancementMethod* method) {
  for (const NamedMethod& m : kMethods) {
    if (name == m.name) {
      *method = m.method;
      return true;
    }
  }
  return false;
}

const char* EnhancementMethodName(EnhancementMethod method) {
  for (const NamedMethod& m : kMethods) {
    if (m.method == method) return m.name;
  }
  return "";
}

EnhancementMethod ApplyEnhancement(const Image<RgbPixel>& in, EnhancementMethod method,
                                   Image<RgbPixel>* rgb_result, Image<uint8_t>* gray_result) {
  switch (method) {
    case EnhancementMethod::kNone:
      rgb_result->Allocate(in.width, in.height);
      if (!in.empty()) {
        std::memcpy(rgb_result->data, in.data,
                    static_cast<size_t>(in.width) * static_cast<size_t>(in.height) *
                        sizeof(RgbPixel));
      }
      return method;
    case EnhancementMethod::kAuto:
      return static_cast<EnhancementMethod>(OptimizeAuto(in, rgb_result, gray_result));
    case EnhancementMethod::kOptimizeForColor:
      OptimizeForColor(in, rgb_result);
      return method;
    case EnhancementMethod::kOptimizeForBw:
      OptimizeForBw(in, gray_result);
      return method;
    case EnhancementMethod::kOptimizeForColorDrawing:
      OptimizeForColorDrawing(in, rgb_result);
      return method;
  }
  return method;
}

}  // namespace rectifier
