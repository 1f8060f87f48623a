/*
 * Maps enhancement methods to and from their Java names and runs the chosen one on a page. Both
 * lookups walk the same kEnhancementMethods table, so a new method needs a row there as well as a
 * case in the dispatcher. The dispatcher returns the method it was given, except for AUTO, where
 * it passes on the choice that OptimizeAuto reports.
 */
#include "enhance/enhancement.h"

#include <cstring>

#include "enhance/optimize_auto.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color.h"
#include "enhance/optimize_for_color_drawing.h"

namespace rectifier {

bool ParseEnhancementMethod(std::string_view name, EnhancementMethod* method) {
  for (const EnhancementMethodNames& m : kEnhancementMethods) {
    if (name == m.java_name) {
      *method = m.method;
      return true;
    }
  }
  return false;
}

const char* EnhancementMethodName(EnhancementMethod method) {
  for (const EnhancementMethodNames& m : kEnhancementMethods) {
    if (m.method == method) return m.java_name;
  }
  return "";
}

EnhancementMethod ApplyEnhancement(ImageView<RgbPixel> in, EnhancementMethod method,
                                   Image<RgbPixel>* rgb_result, Image<uint8_t>* gray_result,
                                   const Cancellation* cancel) {
  switch (method) {
    case EnhancementMethod::kNone:
      // In place the copy is the image itself.
      if (rgb_result->data == in.data && rgb_result->width == in.width &&
          rgb_result->height == in.height && in.contiguous()) {
        return method;
      }
      rgb_result->Allocate(in.width, in.height);
      // Copied row by row because `in` may have padding between its rows. The width test keeps
      // memcpy from being called for rows that hold no pixels.
      for (int32_t y = 0; y < in.height && in.width > 0; ++y) {
        std::memcpy(rgb_result->Row(y), in.Row(y), static_cast<size_t>(in.width) * sizeof(RgbPixel));
      }
      return method;
    case EnhancementMethod::kAuto:
      return OptimizeAuto(in, rgb_result, gray_result, cancel);
    case EnhancementMethod::kOptimizeForColor:
      OptimizeForColor(in, rgb_result, cancel);
      return method;
    case EnhancementMethod::kOptimizeForBw:
      OptimizeForBw(in, gray_result, cancel);
      return method;
    case EnhancementMethod::kOptimizeForColorDrawing:
      OptimizeForColorDrawing(in, rgb_result, cancel);
      return method;
  }
  // Reached only by a value outside the enum, with both results untouched.
  return method;
}

}  // namespace rectifier
