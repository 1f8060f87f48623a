// Re-ranking of the search's best quads by how much they look like a page:
// bright inside and against what is around it, little colour, as bright
// along the rim as in the middle (unlike a tray under the page), no long
// edge just inside a side and parallel to it (the outline of a stack of
// sheets), no lines right across it (a keyboard's grid). The terms' weights
// are fitted by scripts/fit_rerank on generated pictures.
#ifndef RECTIFIER_DETECT_ACCURATE_RERANK_H_
#define RECTIFIER_DETECT_ACCURATE_RERANK_H_

#include <vector>

#include "detect/accurate/analysis.h"
#include "detect/accurate/constants.h"
#include "detect/accurate/planes.h"
#include "image/image.h"

namespace rectifier {
namespace accurate {

struct EdgeSums;

// What the terms of all candidates share: the luma plane's 90th and 99th
// percentiles and the edge map's box sums.
struct RankContext {
  int p90 = 0, p99 = 0;
  const EdgeSums* edges = nullptr;
};

// The page likeness terms of candidate c, kRankTerms of them into `terms`:
// the search's score; brightness, rim, inner edges (as in the score); the
// contrast with the surround, the share of the surround in the picture,
// the share brighter than it; colour; spread of the lumas; lines across;
// border sides; area; dark share; weakest and mean step across the sides;
// the paper's white against the surround; colour against the surround's;
// the surround's spread; print density and share of boxes with print;
// the paper's white against the picture's; print along the rim; inner
// edges with blank paper and with print beyond them.
void RankTerms(const Analysis& a, const Planes& p, const RankContext& context,
               const std::vector<AnalysisLine>& lines, const Candidate& c, double* terms);

// Adds the fixed page likeness terms to each candidate's score (which the
// thresholds and the confidence read), sets its rank from the fitted terms
// and sorts them by rank, best first (ties keep their order). With `terms`
// each candidate's terms are appended there, in the sorted order.
void Rerank(const Analysis& a, const Planes& p, const std::vector<AnalysisLine>& lines,
            std::vector<Candidate>* candidates, std::vector<double>* terms = nullptr);

// The candidate's sides that show a step across them in any plane: a page's
// edge changes brightness or colour.
int SteppedSides(const Planes& p, const Candidate& c);

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_RERANK_H_
