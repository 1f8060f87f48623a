// The choice of one candidate line per side: every combination of the four
// lists is scored by how much of its sides the edges cover, and combinations
// with implausible shapes are excluded.
#ifndef RECTIFIER_DETECT_QUAD_SELECTOR_H_
#define RECTIFIER_DETECT_QUAD_SELECTOR_H_

#include <array>
#include <cstdint>
#include <limits>

#include "detect/line.h"
#include "detect/line_accumulator.h"

namespace rectifier {

// Best combination: sides[0 ... 3] = top, right, bottom, left (null when a
// list is empty or nothing is eligible; score is then -infinity).
struct QuadChoice {
  float score = -std::numeric_limits<float>::infinity();
  std::array<const EdgeLine*, 4> sides{};
  // Combinations that passed the neighbour and crossing tests and were scored,
  // and whether the search stopped at kMaxScoredCombinations.
  int64_t scored = 0;
  bool capped = false;
};

// The most combinations one search scores: a bound on its time (about 0.1 s
// here) for pictures whose candidate lists grow long. The generator's photos
// and the fuzz corpora stay far below it; a search that reaches it keeps the
// best of the combinations scored so far, in the usual order.
inline constexpr int64_t kMaxScoredCombinations = int64_t{1} << 23;

// A combination's score: edge coverage of its sides, less 10 for each failed
// group of tests (near-parallel neighbours, crossing sides, shape).
struct QuadScore {
  float score = 0;
  bool penalised = false;  // some group failed
};

// Scores the sides in cyclic order top, right, bottom, left.
QuadScore ScoreQuad(const EdgeLine& a, const EdgeLine& b, const EdgeLine& c, const EdgeLine& d);

// Search over lists[0] x lists[1] x lists[2] x lists[3] for the highest
// score, the earliest on ties. Penalised combinations and those whose score
// is not finite are never chosen: an unbounded length bonus could otherwise
// lift them. At most kMaxScoredCombinations are scored.
QuadChoice SelectBestQuad(const std::array<EdgeLineList, 4>& lists);

// The line in the pixels of a w x h picture of which the line's analysis
// image (of diagonal support.size()) is a scaled copy.
Line ToImageLine(const EdgeLine& e, int w, int h);

// Cosine of the angle between the normals of a and b.
float NormalDot(const EdgeLine& a, const EdgeLine& b);
// Parameter t along a of its intersection with b (infinite or not a number
// when parallel).
float ParamAlong(const EdgeLine& a, const EdgeLine& b);
// Running edge count of a at parameter t, t limited to the support first
// (NaN counts as 0).
int SupportAt(const EdgeLine& a, float t);
// Edge samples of l between its intersections with n and p.
int SegmentSupport(const EdgeLine& l, const EdgeLine& n, const EdgeLine& p);
// Distance between l's intersections with n and p.
float SegmentLength(const EdgeLine& l, const EdgeLine& n, const EdgeLine& p);
// Edge samples of l over the whole picture.
int TotalSupport(const EdgeLine& l);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_QUAD_SELECTOR_H_
