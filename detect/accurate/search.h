// The exhaustive search over side combinations: one line per side from the
// two families (top/bottom, left/right), a plausible shape, scored by the
// edge coverage of the sides between their corners and by the area.
#ifndef RECTIFIER_DETECT_ACCURATE_SEARCH_H_
#define RECTIFIER_DETECT_ACCURATE_SEARCH_H_

#include <vector>

#include "detect/accurate/analysis.h"

namespace rectifier {
namespace accurate {

// The `keep` best candidates of lines `tb` (top and bottom) and `lr` (left
// and right), indices into `lines`, best first; at most one side a border,
// or two that meet at a corner of the frame; a phantom side only between
// its own two lines, and never with a border.
std::vector<Candidate> SearchQuads(const Analysis& a, const std::vector<AnalysisLine>& lines,
                                   const std::vector<int>& tb, const std::vector<int>& lr,
                                   int keep);

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_SEARCH_H_
