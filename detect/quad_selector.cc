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

// L meets its opposite side M2 between its own corners with M1 and M3.
bool CrossesOpposite(const Line& l, const Line& m1, const Line& m2, const Line& m3) {
  Point2f x, y, z;
  if (!LineIntersection(l, m2, &x) || !LineIntersection(l, m1, &y) ||
      !LineIntersection(l, m3, &z)) {
    return false;
  }
  return (y.y < x.y && x.y < z.y) || (y.y > x.y && x.y > z.y);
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
  result.score = static_cast<float>(
      (static_cast<double>(covered_sum) + static_cast<double>(uncovered_sum) * kUncoveredWeight) *
          kCoverageFactor / static_cast<double>(length_sum) +
      static_cast<double>(length_sum * kLengthBonus / kLengthBonusUnit));
  auto penalise = [&result] {
    result.score -= kPenalty;
    result.penalised = true;
  };
  for (int i = 0; i < 4; ++i) {
    if (std::fabs(NormalDot(*s[i], *s[(i + 1) % 4])) > kMaxNeighbourCosine) {
      penalise();
      break;
    }
  }
  if (CrossesOpposite(*frame[0], *frame[1], *frame[2], *frame[3]) ||
      CrossesOpposite(*frame[1], *frame[2], *frame[3], *frame[0])) {
    penalise();
  }
  const float a = lengths[0], b = lengths[1], c = lengths[2], d = lengths[3];
  if (std::isnan(a) || std::isnan(b) || std::isnan(c) || std::isnan(d) ||
      std::max(a, c) * kMaxPairRatio < std::min(b, d) ||
      std::max(b, d) * kMaxPairRatio < std::min(a, c) || a > kMaxOppositeRatio * c ||
      c > kMaxOppositeRatio * a || d > kMaxOppositeRatio * b || b > kMaxOppositeRatio * d) {
    penalise();
  }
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

QuadChoice SelectBestQuad(const std::array<EdgeLineList, 4>& lists) {
  // The crossing tests' lines depend on one side each: convert them once.
  std::array<std::vector<Line>, 4> frame;
  for (int i = 0; i < 4; ++i) {
    for (const EdgeLine& e : lists[i]) {
      frame[i].push_back(ToImageLine(e, kCrossingFrame, kCrossingFrame));
    }
  }
  QuadChoice best;
  for (size_t ia = 0; ia < lists[0].size(); ++ia) {
    for (size_t ib = 0; ib < lists[1].size(); ++ib) {
      for (size_t ic = 0; ic < lists[2].size(); ++ic) {
        for (size_t id = 0; id < lists[3].size(); ++id) {
          const std::array<const EdgeLine*, 4> sides = {&lists[0][ia], &lists[1][ib],
                                                        &lists[2][ic], &lists[3][id]};
          const QuadScore s = Score(sides, {&frame[0][ia], &frame[1][ib], &frame[2][ic],
                                            &frame[3][id]});
          if (s.penalised || !std::isfinite(s.score)) continue;
          if (s.score > best.score) {
            best.score = s.score;
            best.sides = sides;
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
  const float hi = tn < tp ? tp : tn;
  const float lo = tp < tn ? tp : tn;
  return SupportAt(l, hi) - SupportAt(l, lo);
}

float SegmentLength(const EdgeLine& l, const EdgeLine& n, const EdgeLine& p) {
  return std::fabs(ParamAlong(l, n) - ParamAlong(l, p));
}

int TotalSupport(const EdgeLine& l) { return l.support.empty() ? 0 : l.support.back(); }

}  // namespace rectifier
