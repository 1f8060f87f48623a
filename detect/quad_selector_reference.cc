/*
 * Scores every combination directly, with no pair tables and no cap, to give SelectBestQuad's
 * score and sides something to be compared with.
 */
#include "detect/quad_selector_reference.h"

#include <cmath>

namespace rectifier {

QuadChoice SelectBestQuadReference(const std::array<EdgeLineList, 4>& lists) {
  QuadChoice best;
  for (const EdgeLine& a : lists[0]) {
    for (const EdgeLine& b : lists[1]) {
      for (const EdgeLine& c : lists[2]) {
        for (const EdgeLine& d : lists[3]) {
          const QuadScore s = ScoreQuad(a, b, c, d);
          if (s.penalised || !std::isfinite(s.score)) continue;
          if (s.score > best.score) {
            best.score = s.score;
            // These point into the caller's `lists`, which must outlive the result.
            best.sides = {&a, &b, &c, &d};
          }
        }
      }
    }
  }
  // `scored` and `capped` still hold their defaults, so only score and sides are comparable.
  return best;
}

}  // namespace rectifier
