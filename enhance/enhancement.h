// The enhancement methods by name, and the dispatcher that the JNI entry
// points and the command-line tool share. Plain C++: the JNI layer turns the
// Java enum constant into a name, and the applied method back into a constant.
#ifndef RECTIFIER_ENHANCE_ENHANCEMENT_H_
#define RECTIFIER_ENHANCE_ENHANCEMENT_H_

#include <cstdint>
#include <string_view>

#include "image/image.h"
#include "util/cancellation.h"

namespace rectifier {

// In the order of the Java enum ImageEnhancement$Method: the values are its
// ordinals.
enum class EnhancementMethod {
  kNone = 0,
  kAuto = 1,
  kOptimizeForColor = 2,
  kOptimizeForBw = 3,
  kOptimizeForColorDrawing = 4,
};

// The names of a method: the Java enum constant's and the command-line tool's.
struct EnhancementMethodNames {
  EnhancementMethod method;
  const char* java_name;
  const char* tool_name;
};

// Every method, in the order of the enum.
inline constexpr EnhancementMethodNames kEnhancementMethods[] = {
    {EnhancementMethod::kNone, "NONE", "none"},
    {EnhancementMethod::kAuto, "AUTO", "auto"},
    {EnhancementMethod::kOptimizeForColor, "OPTIMIZE_FOR_COLOR", "color"},
    {EnhancementMethod::kOptimizeForBw, "OPTIMIZE_FOR_BW", "bw"},
    {EnhancementMethod::kOptimizeForColorDrawing, "OPTIMIZE_FOR_COLOR_DRAWING", "color-drawing"},
};

// Parses a Java constant name ("NONE", "AUTO", "OPTIMIZE_FOR_COLOR",
// "OPTIMIZE_FOR_BW", "OPTIMIZE_FOR_COLOR_DRAWING"), byte for byte. Any other
// string (other case, extra characters, an embedded NUL) gives false and
// leaves *method as it was.
bool ParseEnhancementMethod(std::string_view name, EnhancementMethod* method);

// The Java constant name of `method`; "" for a value outside the enum.
const char* EnhancementMethodName(EnhancementMethod method);

// Applies `method` to `in` (only read; it may have padded rows). NONE, OPTIMIZE_FOR_COLOR and
// OPTIMIZE_FOR_COLOR_DRAWING write `rgb_result` (NONE as a copy of `in`),
// OPTIMIZE_FOR_BW writes `gray_result`, and AUTO whichever its choice fills;
// the other result is not touched. Returns the method applied, AUTO resolved
// to the one chosen. Callers that start with both results empty tell which
// one was filled by the RGB result's width (nonzero for RGB; a 0 x 0 input
// gives an empty result either way). A value outside the enum touches
// nothing and is returned as it is.
//
// `rgb_result` may be the image that `in` views whole: the RGB methods then
// work in place and hold no second page (a file-to-file enhancement decodes
// into the result); it must not overlap `in` otherwise.
//
// Every method stops early, its result partly written, once `cancel` reports
// a request; the caller then discards the result.
EnhancementMethod ApplyEnhancement(ImageView<RgbPixel> in, EnhancementMethod method,
                                   Image<RgbPixel>* rgb_result, Image<uint8_t>* gray_result,
                                   const Cancellation* cancel = nullptr);

// True for the methods whose result is the gray image.
inline bool IsGrayResult(EnhancementMethod applied) {
  return applied == EnhancementMethod::kOptimizeForBw;
}

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_ENHANCEMENT_H_
