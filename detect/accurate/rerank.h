// Re-ranking of the search's best quads by how much they look like a page:
// bright inside, as bright along the rim as in the middle (unlike a tray
// under the page), no long edge just inside a side and parallel to it (the
// outline of a stack of sheets).
#ifndef RECTIFIER_DETECT_ACCURATE_RERANK_H_
#define RECTIFIER_DETECT_ACCURATE_RERANK_H_

#include <vector>

#include "detect/accurate/analysis.h"
#include "detect/accurate/planes.h"
#include "image/image.h"

namespace rectifier {
namespace accurate {

// Adds the page likeness terms to each candidate's score, in luma `y`, and
// sorts them best first (ties keep their order).
void Rerank(const Analysis& a, const Image<uint8_t>& y, const std::vector<AnalysisLine>& lines,
            std::vector<Candidate>* candidates);

// The candidate's sides that show a step across them in any plane: a page's
// edge changes brightness or colour.
int SteppedSides(const Planes& p, const Candidate& c);

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_RERANK_H_
