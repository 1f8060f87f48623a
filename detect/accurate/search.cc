/*
 * Combines pairs of tb lines as top and bottom with pairs of lr lines as left and right, and
 * returns the best-scoring quads. The crossings of tb with lr lines are computed once up front, so
 * the nested loops only look corners up. A combination first passes cheap checks on order, borders
 * and phantoms, then on the shape of its corners, and only then is the edge support along its
 * sides measured. Survivors enter a heap of bounded size, sorted at the end. The lines' support
 * sums must be filled beforehand, because scoring reads them.
 */
#include "detect/accurate/search.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "detect/accurate/constants.h"
#include "detect/accurate/profiles.h"

namespace rectifier {
namespace accurate {
namespace {

struct Crossing {
  double x, y;    // relative to the centre
  double ta, tb;  // parameter along the first and the second line
  bool ok;
};

// Equal scores fall back to the side indices, so the result does not depend on the order in which
// quads were tried.
bool Better(const Candidate& p, const Candidate& q) {
  if (p.score != q.score) return p.score > q.score;
  for (int k = 0; k < 4; ++k) {
    if (p.side[k] != q.side[k]) return p.side[k] < q.side[k];
  }
  return false;
}

// Keeps the `keep` best in *best, a heap whose top is the worst kept.
void Keep(const Candidate& c, int keep, std::vector<Candidate>* best) {
  if (static_cast<int>(best->size()) < keep) {
    best->push_back(c);
    std::push_heap(best->begin(), best->end(), Better);
    return;
  }
  // One comparison with the worst kept quad turns away most of the work. It reads front(), so keep
  // must be at least 1.
  if (!Better(c, best->front())) return;
  std::pop_heap(best->begin(), best->end(), Better);
  best->back() = c;
  std::push_heap(best->begin(), best->end(), Better);
}

// Clockwise (on screen, y down) with corners within 30 ... 150 degrees, no
// side much shorter than the longest, and an area that a page in the frame
// can have; *area is the quad's.
bool Shape(const double* px, const double* py, double w, double h, double* area) {
  double len[4];
  double area2 = 0;
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4, p = (k + 3) % 4;
    const double ax = px[n] - px[k], ay = py[n] - py[k];
    const double bx = px[p] - px[k], by = py[p] - py[k];
    // Clockwise on screen (y down): each turn has a positive cross product.
    const double cross = ax * by - ay * bx;
    // Requiring this at all four corners also rules out dents and crossed sides. For (0,0),
    // (10,0), (10,10), (0,10) the first corner gives 10 * 10 - 0 * 0 = 100.
    if (!(cross > 0)) return false;
    const double la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
    if (!(la > 0 && lb > 0)) return false;
    const double cosine = (ax * bx + ay * by) / (la * lb);
    // The absolute value rejects corners that are too sharp and too blunt with one limit.
    if (std::fabs(cosine) > kCosMaxCorner) return false;
    len[k] = la;
    area2 += px[k] * py[n] - px[n] * py[k];
  }
  const double shortest = std::min(std::min(len[0], len[1]), std::min(len[2], len[3]));
  const double longest = std::max(std::max(len[0], len[1]), std::max(len[2], len[3]));
  if (shortest < kMinSideRatio * longest) return false;
  *area = std::fabs(area2) / 2;
  return *area >= kMinArea * w * h && *area <= kMaxArea * w * h;
}

// Holds references to the analysis, the lines and both index lists, so these must outlive it.
// cross_ has one row per tb entry and one column per lr entry.
class Search {
 public:
  Search(const Analysis& a, const std::vector<AnalysisLine>& lines, const std::vector<int>& tb,
         const std::vector<int>& lr)
      : a_(a), lines_(lines), tb_(tb), lr_(lr) {
    cross_.resize(tb.size() * lr.size());
    for (size_t i = 0; i < tb.size(); ++i) {
      for (size_t j = 0; j < lr.size(); ++j) cross_[i * lr.size() + j] = Cross(tb[i], lr[j]);
    }
  }

  std::vector<Candidate> Run(int keep) {
    std::vector<Candidate> best;
    for (size_t ia = 0; ia < tb_.size(); ++ia) {
      const AnalysisLine& A = lines_[tb_[ia]];
      for (size_t ic = 0; ic < tb_.size(); ++ic) {
        if (ic == ia) continue;
        const AnalysisLine& C = lines_[tb_[ic]];
        // A above C at the centre column.
        if (!(A.rho / A.ny < C.rho / C.ny)) continue;
        if (A.border >= 0 && C.border >= 0) continue;
        for (size_t id = 0; id < lr_.size(); ++id) {
          const int ld = lr_[id];
          // The same line may stand in both lists, but cannot be two sides of one quad.
          if (ld == tb_[ia] || ld == tb_[ic]) continue;
          const Crossing& tl = cross_[ia * lr_.size() + id];
          const Crossing& bl = cross_[ic * lr_.size() + id];
          // Both left corners are settled before the loop over right sides, which saves that whole
          // loop when either is unusable.
          if (!tl.ok || !bl.ok) continue;
          for (size_t ib = 0; ib < lr_.size(); ++ib) {
            if (ib != id) Try(ia, ic, id, ib, keep, &best);
          }
        }
      }
    }
    std::sort(best.begin(), best.end(), Better);
    return best;
  }

 private:
  // The quad of top tb_[ia], right lr_[ib], bottom tb_[ic], left lr_[id].
  void Try(size_t ia, size_t ic, size_t id, size_t ib, int keep, std::vector<Candidate>* best) {
    const int lb = lr_[ib];
    if (lb == tb_[ia] || lb == tb_[ic]) return;
    const AnalysisLine& A = lines_[tb_[ia]];
    const AnalysisLine& B = lines_[lb];
    const AnalysisLine& C = lines_[tb_[ic]];
    const AnalysisLine& D = lines_[lr_[id]];
    // Left must meet the centre row left of right. Dividing by nx makes the normal's direction
    // irrelevant: rho 40 with nx -1 and rho -40 with nx 1 both give x = -40.
    if (!(D.rho / D.nx < B.rho / B.nx)) return;
    const int borders = (A.border >= 0) + (B.border >= 0) + (C.border >= 0) + (D.border >= 0);
    const int phantoms = A.phantom + B.phantom + C.phantom + D.phantom;
    // At most one side may lack edges of its own in this way, and then the other three must not be
    // borders.
    if (phantoms > 1 || (phantoms == 1 && borders > 0)) return;
    if (phantoms == 1) {
      const int side[4] = {tb_[ia], lb, tb_[ic], lr_[id]};
      for (int k = 0; k < 4; ++k) {
        const AnalysisLine& l = lines_[side[k]];
        if (!l.phantom) continue;
        const int prev = side[(k + 3) % 4], next = side[(k + 1) % 4];
        // A phantom is only valid between the two lines it was derived from, in either order.
        if (!((prev == l.parents[0] && next == l.parents[1]) ||
              (prev == l.parents[1] && next == l.parents[0]))) {
          return;
        }
      }
    }
    // Two borders only where the page covers a corner of the frame.
    if (borders > 2 || (borders == 2 && (A.border >= 0) == (C.border >= 0))) return;
    const Crossing& tl = cross_[ia * lr_.size() + id];
    const Crossing& bl = cross_[ic * lr_.size() + id];
    const Crossing& tr = cross_[ia * lr_.size() + ib];
    const Crossing& br = cross_[ic * lr_.size() + ib];
    if (!tr.ok || !br.ok) return;
    // Corner k starts side k, going top, right, bottom, left; Shape, the parameters below and
    // Score rely on this order.
    const double px[4] = {tl.x, tr.x, br.x, bl.x};
    const double py[4] = {tl.y, tr.y, br.y, bl.y};
    double area;
    if (!Shape(px, py, a_.w, a_.h, &area)) return;
    Candidate cand;
    cand.side[0] = tb_[ia];
    cand.side[1] = lb;
    cand.side[2] = tb_[ic];
    cand.side[3] = lr_[id];
    // Corner parameters along each side: (start, end).
    const double t[4][2] = {{tl.ta, tr.ta}, {tr.tb, br.tb}, {br.ta, bl.ta}, {bl.tb, tl.tb}};
    double score;
    if (!Score(cand.side, t, area, &score)) return;
    cand.score = score;
    cand.rank = score;
    // Crossings are relative to the centre, while a candidate's corners are in picture
    // coordinates.
    for (int k = 0; k < 4; ++k) {
      cand.corner[k][0] = px[k] + a_.cx;
      cand.corner[k][1] = py[k] + a_.cy;
    }
    Keep(cand, keep, best);
  }

  // Solves the two line equations by Cramer's rule; near-parallel lines come back with ok false.
  // Normals (0, 1) and (1, 0) with rho -40 and -30 give det -1 and the point (-30, -40).
  Crossing Cross(int i, int j) const {
    const AnalysisLine& p = lines_[i];
    const AnalysisLine& q = lines_[j];
    Crossing c{0, 0, 0, 0, false};
    const double det = p.nx * q.ny - p.ny * q.nx;
    if (!(std::fabs(det) > 1e-9)) return c;
    c.x = (p.rho * q.ny - q.rho * p.ny) / det;
    c.y = (p.nx * q.rho - q.nx * p.rho) / det;
    const double ax = a_.cx + c.x, ay = a_.cy + c.y;
    // A corner may lie outside the picture by a fraction of its size, so a page slightly cut off
    // can still be found.
    c.ok = ax >= -kCornerSlack * a_.w && ax <= (1 + kCornerSlack) * a_.w &&
           ay >= -kCornerSlack * a_.h && ay <= (1 + kCornerSlack) * a_.h;
    c.ta = Param(p, c.x, c.y);
    c.tb = Param(q, c.x, c.y);
    return c;
  }

  // `area` is the quad's, as Shape found it.
  bool Score(const int* side, const double t[4][2], double area, double* score) const {
    double cov = 0, vis = 0, ext = 0, ext_vis = 0, min_ratio = 1;
    for (int k = 0; k < 4; ++k) {
      const AnalysisLine& l = lines_[side[k]];
      const Segment s = Measure(l, a_.reach, t[k][0], t[k][1]);
      if (s.vis < kMinVisible) return false;
      // Profile records no support for these sides, so they get a fixed credit in place of a
      // measured share.
      if (l.border >= 0 || l.phantom) {
        // Its neighbours must run into it with edges, but for a border or a
        // side without edges.
        const AnalysisLine& prev = lines_[side[(k + 3) % 4]];
        const AnalysisLine& next = lines_[side[(k + 1) % 4]];
        const double prev_end = t[(k + 3) % 4][1], prev_start = t[(k + 3) % 4][0];
        const double next_start = t[(k + 1) % 4][0], next_end = t[(k + 1) % 4][1];
        const bool prev_edges = prev.border < 0 && !prev.phantom;
        const bool next_edges = next.border < 0 && !next.phantom;
        // The shared corner is the end of the previous side and the start of the next one, so the
        // argument order differs between the two calls.
        if (prev_edges && LeadIn(prev, a_.reach, prev_end, prev_start) < kMinLeadIn) return false;
        if (next_edges && LeadIn(next, a_.reach, next_start, next_end) < kMinLeadIn) return false;
        const double credit = l.phantom ? kPhantomCoverage : kBorderCoverage;
        cov += credit * s.vis;
        vis += s.vis;
        min_ratio = std::min(min_ratio, credit);
        continue;
      }
      cov += s.cov;
      vis += s.vis;
      // Only sides with edges of their own add to the extension counts; borders and phantoms have
      // skipped this.
      ext += s.ext_cov;
      ext_vis += s.ext_vis;
      min_ratio = std::min(min_ratio, static_cast<double>(s.cov) / s.vis);
    }
    // Pooling the counts lets long sides weigh more, so the weakest side is added separately: 90
    // of 100 and 10 of 20 pool to 0.83, but the minimum is 0.5. The root makes the area term grow
    // with side length: a quarter of the picture gives 0.5.
    double value = cov / vis + kMinCoverageWeight * min_ratio +
                   kAreaWeight * std::sqrt(area / (a_.w * static_cast<double>(a_.h)));
    // Edges that run on past the corners count against the quad, since they suggest a longer line
    // than its side.
    if (ext_vis > 0) value -= kExtensionWeight * ext / ext_vis;
    *score = value;
    return true;
  }

  const Analysis& a_;
  const std::vector<AnalysisLine>& lines_;
  const std::vector<int>& tb_;
  const std::vector<int>& lr_;
  std::vector<Crossing> cross_;
};

}  // namespace

// tb and lr hold indices into lines. The result is sorted best first, has at most keep quads, and
// is empty when no combination passes.
std::vector<Candidate> SearchQuads(const Analysis& a, const std::vector<AnalysisLine>& lines,
                                   const std::vector<int>& tb, const std::vector<int>& lr,
                                   int keep) {
  return Search(a, lines, tb, lr).Run(keep);
}

}  // namespace accurate
}  // namespace rectifier
