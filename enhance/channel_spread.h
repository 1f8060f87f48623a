// A pixel's colour spread: its largest channel minus its smallest, 0 for a
// neutral gray. Both the automatic choice and the colour-drawing test use it.
#ifndef RECTIFIER_ENHANCE_CHANNEL_SPREAD_H_
#define RECTIFIER_ENHANCE_CHANNEL_SPREAD_H_

#include <algorithm>

#include "image/image.h"

namespace rectifier {

// On channels already widened to T, as the vectorised loops hold them.
template <typename T>
inline T ChannelSpread(T r, T g, T b) {
  return std::max(r, std::max(g, b)) - std::min(r, std::min(g, b));
}

inline int ChannelSpread(const RgbPixel& p) { return ChannelSpread<int>(p.r, p.g, p.b); }

}  // namespace rectifier

#endif  // RECTIFIER_ENHANCE_CHANNEL_SPREAD_H_
