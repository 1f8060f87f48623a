// What the edge map and its reference loops compute alike: the strength of a
// pixel's gradient along the orientation, the thinning step, the quota of
// edge pixels and the per-pixel tests of the neighbour filters.
#ifndef RECTIFIER_DETECT_EDGE_MAP_INTERNAL_H_
#define RECTIFIER_DETECT_EDGE_MAP_INTERNAL_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "detect/edge_map.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace edge_map {

inline constexpr float kDirectionScale = 0.25f;
inline constexpr float kSin22_5 = 0.38268343f;  // beyond it a component takes a step
inline constexpr float kEdgeFraction = 0.01f;
inline constexpr int kLevels = 256;

inline int Sign3(float t) {
  if (t > kSin22_5) return 1;
  if (t < -kSin22_5) return -1;
  return 0;
}

// The unit normal of an orientation and the neighbour step across its edges.
struct Orientation {
  float s = 0;
  float c = 0;
  // False for an angle that is not a number: every component is then NaN,
  // which the strength takes as 0.
  bool finite = false;
  SuppressionDirection step;
};

inline Orientation OrientationOf(float angle) {
  Orientation o;
  sincosf(angle, &o.s, &o.c);
  o.finite = std::isfinite(o.s) && std::isfinite(o.c);
  o.step = {Sign3(o.s), Sign3(o.c)};
  return o;
}

// |c gy + s gx| / 4, rounded twice, its low 8 bits as stored. The sum is
// within 2^15 * sqrt(2) for any 16-bit gradients, so the plain conversions
// are always in range.
inline uint8_t Strength(float s, float c, int16_t gx, int16_t gy) {
  const int v = static_cast<int>(c * static_cast<float>(gy) + s * static_cast<float>(gx) + 0.5f);
  const int d = static_cast<int>(static_cast<float>(std::abs(v)) * kDirectionScale + 0.5f);
  return static_cast<uint8_t>(d & 0xFF);
}

// The number of pixels a w x h map keeps as edges.
inline int EdgeQuota(int w, int h) {
  return util::TruncateToInt<int>(static_cast<float>(w) * kEdgeFraction * static_cast<float>(h));
}

// The neighbour filters' per-pixel tests: v with its neighbours along the
// step and against it, each present only inside the image.
struct SuppressOp {
  uint8_t operator()(uint8_t v, bool has_next, uint8_t next, bool has_prev, uint8_t prev) const {
    const bool keep = (!has_next || v >= next) && (!has_prev || v >= prev);
    return keep ? v : uint8_t{0};
  }
};

struct DilateOp {
  uint8_t operator()(uint8_t v, bool has_next, uint8_t next, bool has_prev, uint8_t prev) const {
    if (has_next) v = std::max(v, next);
    if (has_prev) v = std::max(v, prev);
    return v;
  }
};

}  // namespace edge_map
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_EDGE_MAP_INTERNAL_H_
