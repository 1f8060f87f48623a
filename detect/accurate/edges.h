// Edges of the analysis planes: per pixel the gradient of the plane (Y, U,
// V) that changes most, thinned and linked by hysteresis.
#ifndef RECTIFIER_DETECT_ACCURATE_EDGES_H_
#define RECTIFIER_DETECT_ACCURATE_EDGES_H_

#include "detect/accurate/analysis.h"
#include "detect/accurate/planes.h"

namespace rectifier {
namespace accurate {

// Fills *a for planes of at least kMinSide a side: its size and centre, the
// gradients, the thin edges and the edge pixels sorted by angle bin.
void AnalyseEdges(const Planes& p, Analysis* a);

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_EDGES_H_
