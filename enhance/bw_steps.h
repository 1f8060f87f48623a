// The per-pixel steps of the black-and-white enhancement, shared by its fast
// loops and the plain loop that defines it.
#ifndef RECTIFIER_ENHANCE_BW_STEPS_H_
#define RECTIFIER_ENHANCE_BW_STEPS_H_

#include <algorithm>
#include <cstdint>

namespace rectifier {
namespace bw_steps {

// Pixels at or below this are ink and keep their gray value.
constexpr uint8_t kDarkLimit = 64;
// 97 x 97 windows: wider than the strokes of text at the usual resolutions,
// narrow enough to follow shadows across the page.
constexpr int kLocalMeanRadius = 48;
constexpr int kNormalisationGain = 2;
// A pixel this much above its smoothed value lies on the light side of an edge.
constexpr int kBrighteningThreshold = 6;

inline uint8_t Normalise(uint8_t gray, uint8_t mean) {
  const int d = static_cast<int>(gray) - static_cast<int>(mean);
  return static_cast<uint8_t>(std::clamp(255 + kNormalisationGain * d, 0, 255));
}

inline uint8_t Brighten(uint8_t value, uint8_t smoothed) {
  const int v = value;
  const int f = smoothed;
  return v - f >= kBrighteningThreshold ? static_cast<uint8_t>(std::min(255, 2 * v - f))
                                        : value;
}

}  // namespace bw_steps
}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_BW_STEPS_H_
