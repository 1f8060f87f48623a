// Support profiles: for each sample along a line, whether it lies in the
// picture and whether an edge pixel with the line's direction is there, as
// prefix sums, so that any stretch of the line is measured in constant time.
#ifndef RECTIFIER_DETECT_ACCURATE_PROFILES_H_
#define RECTIFIER_DETECT_ACCURATE_PROFILES_H_

#include "detect/accurate/analysis.h"

namespace rectifier {
namespace accurate {

// Fills l's visible and supported sums over t = -R ... R; a frame border is
// visible but never supported.
void Profile(const Analysis& a, AnalysisLine* l);

// The parameter along l of the point (x, y), relative to the centre.
inline double Param(const AnalysisLine& l, double x, double y) { return x * -l.ny + y * l.nx; }

struct Segment {
  int cov, vis, ext_cov, ext_vis;
};

// Samples of l between parameters t0 and t1, and the kExtension beyond each.
Segment Measure(const AnalysisLine& l, int reach, double t0, double t1);

// Support over the kReach samples of l that lead into the corner at t from
// the side away from `other_t`.
double LeadIn(const AnalysisLine& l, int reach, double t, double other_t);

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_PROFILES_H_
