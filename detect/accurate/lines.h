// Candidate lines: a Hough vote over every angle, each peak refitted to its
// own edge pixels, and the conversions between analysis lines and the
// picture's.
#ifndef RECTIFIER_DETECT_ACCURATE_LINES_H_
#define RECTIFIER_DETECT_ACCURATE_LINES_H_

#include <vector>

#include "detect/accurate/analysis.h"
#include "detect/accurate/constants.h"
#include "detect/line.h"
#include "image/image.h"

namespace rectifier {
namespace accurate {

// The strongest distinct lines of the edges, each with its profile; the two
// edges of a thin dark bar in luma `y` are marked `bar`; last, the `phantom`
// lines through where two strong lines' edges stop.
std::vector<AnalysisLine> FindLines(const Analysis& a, const Image<uint8_t>& y,
                                    int min_votes = kMinVotes);

// l refitted to the edge pixels along it, as the vote's lines are; false,
// and l unchanged, when too few lie there.
bool RefitToEdges(const Analysis& a, AnalysisLine* l);

// The frame's four borders, profiled: y = .5, x = w - .5, y = h - .5, x = .5.
void AddBorderLines(const Analysis& a, std::vector<AnalysisLine>* lines);

// The analysis line in a width x height picture's pixels, directed
// clockwise as side `side` of a quad; a border is the picture's BorderLine.
Line ToPicture(const Analysis& a, const AnalysisLine& l, int side, int width, int height);

// A side of the default detection as an analysis line, unprofiled; false
// when it has no direction or lies at infinity.
bool FromPicture(const Analysis& a, const Line& line, bool vertical, int width, int height,
                 AnalysisLine* l);

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_LINES_H_
