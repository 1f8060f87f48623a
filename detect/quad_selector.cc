#include "detect/quad_selector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>


namespace rectifier {
namespace {

constexpr double kUncoveredWeight = -1.4;
constexpr double kCoverageFactor = 0.9400000013411045;  // 0.94f widened
// Bonus for size: 0.06 for sides that add up to 840 samples.
constexpr float kLengthBonus = 0.06f;
constexpr float kLengthBonusUnit = 840.0f;
constexpr float kPenalty = 10.0f;
constexpr float kMaxNeighbourCosine = 0.5f;  // normals less than 60 degrees apart
constexpr float kMaxPairRatio = 10.0f;       // between the two pairs of sides
constexpr float kMaxOppositeRatio = 3.0f;    // within a pair
// Crossing tests only compare positions, so any frame works.
constexpr int kCrossingFrame = 100;

// Where a neighbour crosses a side: the parameter along the side and the
// side's running edge count there.
struct Crossing {
  float t;
  int support;
};

// Where two crossing-frame lines meet, as far as the crossing test looks.
struct Meeting {
  bool exists;
  float y;
};

Meeting Meet(const Line& a, const Line& b) {
  Point2f p;
  const bool exists = LineIntersection(a, b, &p);
  return Meeting{exists, p.y};
}

// L meets its opposite side between its own corners with its two
// neighbours: from the meetings of l with the opposite side and with them.
bool CrossesOpposite(const Meeting& opposite, const Meeting& first, const Meeting& second) {
  if (!opposite.exists || !first.exists || !second.exists) return false;
  const float x = opposite.y, y = first.y, z = second.y;
  return (y < x && x < z) || (y > x && x > z);
}

// The edge samples of a side between its two crossings (SegmentSupport).
inline int Covered(const Crossing& n, const Crossing& p) {
  const int hi = n.t < p.t ? p.support : n.support;
  const int lo = p.t < n.t ? p.support : n.support;
  return hi - lo;
}

// CrossesOpposite of l with m2 opposite and m1, m3 beside it.
bool CrossesOpposite(const Line& l, const Line& m1, const Line& m2, const Line& m3) {
  return CrossesOpposite(Meet(l, m2), Meet(l, m1), Meet(l, m3));
}

// Neighbouring sides whose normals are less than 60 degrees apart.
bool TooClose(const EdgeLine& a, const EdgeLine& b) {
  return std::fabs(NormalDot(a, b)) > kMaxNeighbourCosine;
}

// A table over two candidate lists, row k for line k of the first.
template <typename T>
class PairTable {
 public:
  PairTable(size_t rows, size_t columns) : columns_(columns), cells_(rows * columns) {}
  T& At(size_t k, size_t m) { return cells_[k * columns_ + m]; }
  const T& At(size_t k, size_t m) const { return cells_[k * columns_ + m]; }

 private:
  size_t columns_;
  std::vector<T> cells_;
};

// Edge coverage of the sides, and a bonus for size.
float CoverageScore(float covered_sum, float uncovered_sum, float length_sum) {
  return static_cast<float>(
      (static_cast<double>(covered_sum) + static_cast<double>(uncovered_sum) * kUncoveredWeight) *
          kCoverageFactor / static_cast<double>(length_sum) +
      static_cast<double>(length_sum * kLengthBonus / kLengthBonusUnit));
}

// Side lengths no page has: a pair far shorter than the other, or a side far
// from its opposite (or not a number).
bool ImplausibleShape(const float* lengths) {
  const float a = lengths[0], b = lengths[1], c = lengths[2], d = lengths[3];
  return std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d) ||
         std::max(a, c) * kMaxPairRatio < std::min(b, d) ||
         std::max(b, d) * kMaxPairRatio < std::min(a, c) || a > kMaxOppositeRatio * c ||
         c > kMaxOppositeRatio * a || d > kMaxOppositeRatio * b || b > kMaxOppositeRatio * d;
}

// ScoreQuad with the sides' crossing-frame lines already converted.
QuadScore Score(const std::array<const EdgeLine*, 4>& s, const std::array<const Line*, 4>& frame) {
  float covered_sum = 0, uncovered_sum = 0, length_sum = 0;
  float lengths[4];
  for (int i = 0; i < 4; ++i) {
    const EdgeLine& l = *s[i];
    const EdgeLine& next = *s[(i + 1) % 4];
    const EdgeLine& prev = *s[(i + 3) % 4];
    const int covered = SegmentSupport(l, next, prev);
    lengths[i] = SegmentLength(l, next, prev);
    covered_sum += static_cast<float>(covered);
    uncovered_sum += static_cast<float>(TotalSupport(l) - covered);
    length_sum += lengths[i];
  }
  QuadScore result;
  result.score = CoverageScore(covered_sum, uncovered_sum, length_sum);
  auto penalise = [&result] {
    result.score -= kPenalty;
    result.penalised = true;
  };
  for (int i = 0; i < 4; ++i) {
    if (TooClose(*s[i], *s[(i + 1) % 4])) {
      penalise();
      break;
    }
  }
  if (CrossesOpposite(*frame[0], *frame[1], *frame[2], *frame[3]) ||
      CrossesOpposite(*frame[1], *frame[2], *frame[3], *frame[0])) {
    penalise();
  }
  if (ImplausibleShape(lengths)) penalise();
  return result;
}

}  // namespace

QuadScore ScoreQuad(const EdgeLine& a, const EdgeLine& b, const EdgeLine& c, const EdgeLine& d) {
  const Line fa = ToImageLine(a, kCrossingFrame, kCrossingFrame);
  const Line fb = ToImageLine(b, kCrossingFrame, kCrossingFrame);
  const Line fc = ToImageLine(c, kCrossingFrame, kCrossingFrame);
  const Line fd = ToImageLine(d, kCrossingFrame, kCrossingFrame);
  return Score({&a, &b, &c, &d}, {&fa, &fb, &fc, &fd});
}


// The same search as scoring every combination with Score, in the same order:
// everything that depends on two lines only is computed once per pair, and a
// combination that a pair already penalises (and that can never be chosen) is
// skipped with all that follow from that pair.
QuadChoice SelectBestQuad(const std::array<EdgeLineList, 4>& lists) {
  QuadChoice best;
  std::array<size_t, 4> n;
  for (int i = 0; i < 4; ++i) {
    n[i] = lists[i].size();
    if (n[i] == 0) return best;
  }
  std::array<std::vector<Line>, 4> frame;
  for (int i = 0; i < 4; ++i) {
    for (const EdgeLine& e : lists[i]) {
      frame[i].push_back(ToImageLine(e, kCrossingFrame, kCrossingFrame));
    }
  }
  // Side i meets its next side (i + 1) and its previous one (i + 3).
  std::vector<PairTable<Crossing>> next, prev;
  std::vector<PairTable<uint8_t>> apart;  // normals at least 60 degrees apart
  std::array<std::vector<int>, 4> total;
  for (int i = 0; i < 4; ++i) {
    const int j = (i + 1) % 4, h = (i + 3) % 4;
    next.emplace_back(n[i], n[j]);
    prev.emplace_back(n[i], n[h]);
    apart.emplace_back(n[i], n[j]);
    for (size_t k = 0; k < n[i]; ++k) {
      const EdgeLine& l = lists[i][k];
      total[i].push_back(TotalSupport(l));
      for (size_t m = 0; m < n[j]; ++m) {
        const float t = ParamAlong(l, lists[j][m]);
        next[i].At(k, m) = Crossing{t, SupportAt(l, t)};
        apart[i].At(k, m) = !TooClose(l, lists[j][m]);
      }
      for (size_t m = 0; m < n[h]; ++m) {
        const float t = ParamAlong(l, lists[h][m]);
        prev[i].At(k, m) = Crossing{t, SupportAt(l, t)};
      }
    }
  }
  // The crossing tests of the top side (with bottom, right, left) and of the
  // right side (with left, bottom, top).
  PairTable<Meeting> top_bottom(n[0], n[2]), top_right(n[0], n[1]), top_left(n[0], n[3]);
  PairTable<Meeting> right_left(n[1], n[3]), right_bottom(n[1], n[2]), right_top(n[1], n[0]);
  for (size_t a = 0; a < n[0]; ++a) {
    for (size_t c = 0; c < n[2]; ++c) top_bottom.At(a, c) = Meet(frame[0][a], frame[2][c]);
    for (size_t b = 0; b < n[1]; ++b) top_right.At(a, b) = Meet(frame[0][a], frame[1][b]);
    for (size_t d = 0; d < n[3]; ++d) top_left.At(a, d) = Meet(frame[0][a], frame[3][d]);
  }
  for (size_t b = 0; b < n[1]; ++b) {
    for (size_t d = 0; d < n[3]; ++d) right_left.At(b, d) = Meet(frame[1][b], frame[3][d]);
    for (size_t c = 0; c < n[2]; ++c) right_bottom.At(b, c) = Meet(frame[1][b], frame[2][c]);
    for (size_t a = 0; a < n[0]; ++a) right_top.At(b, a) = Meet(frame[1][b], frame[0][a]);
  }

  for (size_t ia = 0; ia < n[0]; ++ia) {
    for (size_t ib = 0; ib < n[1]; ++ib) {
      if (!apart[0].At(ia, ib)) continue;
      for (size_t ic = 0; ic < n[2]; ++ic) {
        if (!apart[1].At(ib, ic)) continue;
        for (size_t id = 0; id < n[3]; ++id) {
          if (!apart[2].At(ic, id) || !apart[3].At(id, ia)) continue;
          if (CrossesOpposite(top_bottom.At(ia, ic), top_right.At(ia, ib), top_left.At(ia, id)) ||
              CrossesOpposite(right_left.At(ib, id), right_bottom.At(ib, ic),
                              right_top.At(ib, ia))) {
            continue;
          }
          if (best.scored == kMaxScoredCombinations) {
            best.capped = true;
            return best;
          }
          ++best.scored;
          // Side by side as Score sums them: top, right, bottom, left.
          const Crossing* crossings[4][2] = {{&next[0].At(ia, ib), &prev[0].At(ia, id)},
                                             {&next[1].At(ib, ic), &prev[1].At(ib, ia)},
                                             {&next[2].At(ic, id), &prev[2].At(ic, ib)},
                                             {&next[3].At(id, ia), &prev[3].At(id, ic)}};
          const int totals[4] = {total[0][ia], total[1][ib], total[2][ic], total[3][id]};
          float covered_sum = 0, uncovered_sum = 0, length_sum = 0;
          float lengths[4];
          for (int i = 0; i < 4; ++i) {
            const Crossing& cn = *crossings[i][0];
            const Crossing& cp = *crossings[i][1];
            const int covered = Covered(cn, cp);
            lengths[i] = std::fabs(cn.t - cp.t);
            covered_sum += static_cast<float>(covered);
            uncovered_sum += static_cast<float>(totals[i] - covered);
            length_sum += lengths[i];
          }
          if (ImplausibleShape(lengths)) continue;
          const float score = CoverageScore(covered_sum, uncovered_sum, length_sum);
          if (!std::isfinite(score)) continue;
          if (score > best.score) {
            best.score = score;
            best.sides = {&lists[0][ia], &lists[1][ib], &lists[2][ic], &lists[3][id]};
          }
        }
      }
    }
  }
  return best;
}

Line ToImageLine(const EdgeLine& e, int w, int h) {
  const int64_t diagonal2 = static_cast<int64_t>(w) * w + static_cast<int64_t>(h) * h;
  const float k = static_cast<float>(std::sqrt(static_cast<double>(diagonal2))) /
                  static_cast<float>(e.support.size());
  const float px = static_cast<float>(static_cast<double>(e.p1 * k) + w * 0.5);
  const float py = static_cast<float>(static_cast<double>(e.p0 * k) + h * 0.5);
  if (e.p0 == 0 && e.p1 == 0) {
    // Through the centre: the foot point has no direction, theta has.
    return MakeLine(-e.cos_theta, e.sin_theta, px, py);
  }
  return MakeLine(-e.p0, e.p1, px, py);
}

float NormalDot(const EdgeLine& a, const EdgeLine& b) {
  return a.cos_theta * b.cos_theta + a.sin_theta * b.sin_theta;
}

float ParamAlong(const EdgeLine& a, const EdgeLine& b) {
  return (b.rho - a.rho * (a.sin_theta * b.sin_theta + b.cos_theta * a.cos_theta)) /
         (a.sin_theta * b.cos_theta - a.cos_theta * b.sin_theta);
}

int SupportAt(const EdgeLine& a, float t) {
  if (a.support.empty()) return 0;
  // Limited before the conversion: infinities and huge values are common here
  // (nearly parallel sides) and their conversion would be undefined.
  const float hi = static_cast<float>(a.half - 1);
  const float lo = static_cast<float>(-a.half);
  int i;
  if (std::isnan(t)) {
    i = 0;
  } else if (t >= hi) {
    i = a.half - 1;
  } else if (t <= lo) {
    i = -a.half;
  } else {
    i = static_cast<int>(t);
  }
  const int index = std::clamp(i + a.half, 0, static_cast<int>(a.support.size()) - 1);
  return a.support[index];
}

int SegmentSupport(const EdgeLine& l, const EdgeLine& n, const EdgeLine& p) {
  const float tn = ParamAlong(l, n), tp = ParamAlong(l, p);
  return Covered(Crossing{tn, SupportAt(l, tn)}, Crossing{tp, SupportAt(l, tp)});
}

float SegmentLength(const EdgeLine& l, const EdgeLine& n, const EdgeLine& p) {
  return std::fabs(ParamAlong(l, n) - ParamAlong(l, p));
}

int TotalSupport(const EdgeLine& l) { return l.support.empty() ? 0 : l.support.back(); }

}  // namespace rectifier
