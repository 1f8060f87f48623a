// The quad search as the plain loop that defines its result: every
// combination scored by ScoreQuad, in order, the earliest best kept.
#ifndef RECTIFIER_DETECT_QUAD_SELECTOR_REFERENCE_H_
#define RECTIFIER_DETECT_QUAD_SELECTOR_REFERENCE_H_

#include <array>

#include "detect/quad_selector.h"

namespace rectifier {

QuadChoice SelectBestQuadReference(const std::array<EdgeLineList, 4>& lists);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_QUAD_SELECTOR_REFERENCE_H_
