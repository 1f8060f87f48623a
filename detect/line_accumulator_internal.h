// The line vote's pieces that the fast loop and its reference share: the
// vote's angles, one edge pixel's vote, and everything after the vote.
#ifndef RECTIFIER_DETECT_LINE_ACCUMULATOR_INTERNAL_H_
#define RECTIFIER_DETECT_LINE_ACCUMULATOR_INTERNAL_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "detect/line_accumulator.h"
#include "image/image.h"
#include "util/float_to_int.h"

namespace rectifier {
namespace line_vote {

inline constexpr int kCentreAngle = kAngleSteps / 2;

// The kAngleSteps angles of the vote around one orientation, with their
// sines and cosines.
struct VoteAngles {
  float angles[kAngleSteps];
  float sines[kAngleSteps];
  float cosines[kAngleSteps];
};

inline void AngleSteps(float angle, VoteAngles* steps) {
  for (int r = 0; r < kAngleSteps; ++r) {
    steps->angles[r] = angle + static_cast<float>(r - kCentreAngle) * kAngleStep;
    steps->sines[r] = std::sin(steps->angles[r]);
    steps->cosines[r] = std::cos(steps->angles[r]);
  }
}

inline void Add(const MomentCell& c, MomentCell* sum) {
  sum->n += c.n;
  sum->sx += c.sx;
  sum->sy += c.sy;
  sum->sxx += c.sxx;
  sum->sxy += c.sxy;
  sum->syy += c.syy;
}

// A table of kOffsetBins x kAngleSteps empty cells.
inline Image<MomentCell> EmptyTable() {
  Image<MomentCell> table(kOffsetBins, kAngleSteps);
  std::fill(table.data, table.data + table.size(), MomentCell{});
  return table;
}

// The centre of an edge map's axis of `side` pixels, which the offsets are
// measured from.
inline float CentreOf(int side) { return static_cast<float>(side) * 0.5f; }

// Adds edge pixel (x, y), at (fx, fy) from the centre, to its cell of every
// angle.
inline void Vote(int x, int y, float fx, float fy, const VoteAngles& steps,
                 Image<MomentCell>* table) {
  const MomentCell vote{1.0f,
                        static_cast<float>(x),
                        static_cast<float>(y),
                        static_cast<float>(static_cast<int64_t>(x) * x),
                        static_cast<float>(static_cast<int64_t>(x) * y),
                        static_cast<float>(static_cast<int64_t>(y) * y)};
  for (int r = 0; r < kAngleSteps; ++r) {
    const int bin =
        kCentreBin + util::TruncateToInt<int>(fy * steps.cosines[r] + fx * steps.sines[r]);
    // Only an edge map larger than the analysis image reaches outside.
    if (bin < 0 || bin >= kOffsetBins) continue;
    Add(vote, &table->At(bin, r));
  }
}

// Whether pixel (x, y) of `edges` is set once the map is thickened twice
// along (dx, dy) by DilateAlong: whether an edge lies at (x, y) + k (dx, dy),
// |k| <= 2, inside the map. A point two steps away that is inside has its
// midpoint inside too, so the two passes reach exactly these.
inline bool ThickenedEdgeAt(ImageView<uint8_t> edges, int dx, int dy, int x, int y) {
  constexpr int kReach = 2;
  const int64_t reach_x = kReach * std::abs(int64_t{dx}), reach_y = kReach * std::abs(int64_t{dy});
  if (x >= reach_x && x + reach_x < edges.width && y >= reach_y && y + reach_y < edges.height) {
    // All five inside, as for most pixels: no test per pixel.
    const uint8_t* p = &edges.At(x, y);
    const int64_t step = dy * edges.stride + dx;
    return (p[-2 * step] | p[-step] | p[0] | p[step] | p[2 * step]) != 0;
  }
  for (int k = -kReach; k <= kReach; ++k) {
    const int64_t px = x + int64_t{k} * dx, py = y + int64_t{k} * dy;
    if (px >= 0 && px < edges.width && py >= 0 && py < edges.height &&
        edges.At(static_cast<int32_t>(px), static_cast<int32_t>(py)) != 0) {
      return true;
    }
  }
  return false;
}

// The bins [*from, *to) of angle r that pixels of a w x h map can vote
// into; the whole row when a sine or cosine is not finite.
void ReachableBins(const VoteAngles& steps, int r, int w, int h, int* from, int* to);

// The count image's row of `length` cells: CellCount of each cell's n.
void CountRow(const MomentCell* cells, int length, uint8_t* out);

// Everything after the vote of `edges` into `table` (whose rows with peaks
// it smooths): the cells' counts less their smoothed background, split at
// the centre into the two halves, whose peaks' lines are fitted and checked
// against the edges thickened along (dx, dy). `reachable_only`: the cells
// outside ReachableBins are taken as empty, not read.
void LinesFromVote(const VoteAngles& steps, ImageView<uint8_t> edges, int dx, int dy,
                   MutableImageView<MomentCell> table, bool reachable_only, EdgeLineList* first,
                   EdgeLineList* second);

}  // namespace line_vote
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_LINE_ACCUMULATOR_INTERNAL_H_
