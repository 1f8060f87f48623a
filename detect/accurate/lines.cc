#include "detect/accurate/lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "detect/accurate/angles.h"
#include "detect/accurate/constants.h"
#include "detect/accurate/profiles.h"
#include "detect/document_detector.h"

namespace rectifier {
namespace accurate {
namespace {

struct Peak {
  int votes, bin, rho_bin;
};

// Whether cell (k, r) of the accumulator beats every cell within
// kPeakRadius; the angle wraps around with rho mirrored.
bool IsPeak(const std::vector<uint16_t>& acc, int cols, int k, int r) {
  const int v = acc[static_cast<size_t>(k) * cols + r];
  for (int dk = -kPeakRadius; dk <= kPeakRadius; ++dk) {
    int kk = k + dk;
    bool mirrored = false;
    if (kk < 0 || kk >= kAngleBins) {
      kk = (kk + kAngleBins) % kAngleBins;
      mirrored = true;
    }
    for (int dr = -kPeakRadius; dr <= kPeakRadius; ++dr) {
      if (dk == 0 && dr == 0) continue;
      int rr = r + dr;
      if (mirrored) rr = cols - 1 - rr;
      if (rr < 0 || rr >= cols) continue;
      const int u = acc[static_cast<size_t>(kk) * cols + rr];
      // Plateaus: the first cell in scan order wins.
      const bool earlier = kk < k || (kk == k && rr < r);
      if (u > v || (u == v && earlier)) return false;
    }
  }
  return true;
}

std::vector<Peak> VoteLines(const Analysis& a, int min_votes) {
  const AngleTable& t = Angles();
  const int cols = 2 * a.reach + 1;
  std::vector<uint16_t> acc(static_cast<size_t>(kAngleBins) * cols, 0);
  // wider[s]: the squared gradient (raw units, 64 a gray level per pixel)
  // below which a pixel's direction is uncertain by s - 1/2 bins or more.
  uint32_t wider[kMaxVoteSpread + 2] = {};
  if (static_cast<double>(a.pixels.size()) < kQuietShare * a.w * a.h) {
    for (int s = kVoteSpread + 1; s <= kMaxVoteSpread; ++s) {
      const double limit = kDirectionNoise * (180 / kPi) / (s - 0.5) * 64;
      wider[s] = static_cast<uint32_t>(limit * limit);
    }
  }
  for (int b = 0; b < kAngleBins; ++b) {
    for (int i = a.bin_start[b]; i < a.bin_start[b + 1]; ++i) {
      const EdgePixel& p = a.pixels[i];
      const double px = p.x + 0.5 - a.cx, py = p.y + 0.5 - a.cy;
      const uint32_t m2 = a.g.mag2[static_cast<size_t>(p.y) * a.w + p.x];
      int spread = kVoteSpread;
      while (spread < kMaxVoteSpread && m2 < wider[spread + 1]) ++spread;
      for (int k = b - spread; k <= b + spread; ++k) {
        const int kk = (k + kAngleBins) % kAngleBins;
        const double rho = px * t.cos_mid[kk] + py * t.sin_mid[kk];
        const int r = static_cast<int>(std::floor(rho + 0.5)) + a.reach;
        if (r < 0 || r >= cols) continue;
        uint16_t& cell = acc[static_cast<size_t>(kk) * cols + r];
        if (cell < 65535) ++cell;
      }
    }
  }
  std::vector<Peak> peaks;
  for (int k = 0; k < kAngleBins; ++k) {
    for (int r = 0; r < cols; ++r) {
      const int v = acc[static_cast<size_t>(k) * cols + r];
      if (v >= min_votes && IsPeak(acc, cols, k, r)) peaks.push_back({v, k, r});
    }
  }
  std::sort(peaks.begin(), peaks.end(), [](const Peak& p, const Peak& q) {
    if (p.votes != q.votes) return p.votes > q.votes;
    if (p.bin != q.bin) return p.bin < q.bin;
    return p.rho_bin < q.rho_bin;
  });
  if (peaks.size() > kMaxPeaks) peaks.resize(kMaxPeaks);
  return peaks;
}

// The edge pixels within `band` of (nx, ny, rho) whose gradient is within
// 8 degrees of its normal, relative to the centre, each once: column by
// column for a line nearer horizontal, else row by row.
std::vector<std::pair<double, double>> BandPixels(const Analysis& a, double band, double nx,
                                                  double ny, double rho) {
  std::vector<std::pair<double, double>> pts;
  const double cos2 = kCosFitAngle * kCosFitAngle;
  const auto visit = [&](int x, int y) {
    const size_t i = static_cast<size_t>(y) * a.w + x;
    if (!a.edges[i]) return;
    const double px = x + 0.5 - a.cx, py = y + 0.5 - a.cy;
    if (std::fabs(px * nx + py * ny - rho) > band) return;
    const double gx = a.g.gx[i], gy = a.g.gy[i];
    const double dot = gx * nx + gy * ny;
    if (dot * dot < cos2 * (gx * gx + gy * gy)) return;
    pts.push_back({px, py});
  };
  const bool by_column = std::fabs(ny) >= std::fabs(nx);
  const double along_n = by_column ? ny : nx, across_n = by_column ? nx : ny;
  const double reach = band / std::fabs(along_n) + 1;
  const int count = by_column ? a.w : a.h, limit = by_column ? a.h : a.w;
  const double centre_across = by_column ? a.cx : a.cy, centre_along = by_column ? a.cy : a.cx;
  for (int u = 0; u < count; ++u) {
    const double pu = u + 0.5 - centre_across;
    const double pv = (rho - pu * across_n) / along_n + centre_along - 0.5;
    const double lo = std::max(0.0, pv - reach), hi = std::min(limit - 1.0, pv + reach);
    if (!(lo <= hi)) continue;
    const int from = static_cast<int>(std::ceil(lo)), to = static_cast<int>(std::floor(hi));
    for (int v = from; v <= to; ++v) {
      if (by_column) {
        visit(u, v);
      } else {
        visit(v, u);
      }
    }
  }
  return pts;
}

bool IsDuplicate(const std::vector<AnalysisLine>& lines, double nx, double ny, double rho) {
  for (const AnalysisLine& l : lines) {
    const double dot = nx * l.nx + ny * l.ny;
    if (std::fabs(dot) > kCosDuplicate &&
        std::fabs(rho - (dot > 0 ? l.rho : -l.rho)) < kDuplicateRho) {
      return true;
    }
  }
  return false;
}

// Total least squares of pts, relative to the centre; (nx, ny) keeps its
// sense. False when too few.
bool FitPoints(const std::vector<std::pair<double, double>>& pts, double* nx, double* ny,
               double* rho) {
  double n = 0, sx = 0, sy = 0;
  for (const auto& q : pts) {
    n += 1;
    sx += q.first;
    sy += q.second;
  }
  if (n < kMinFitPixels) return false;
  const double mx = sx / n, my = sy / n;
  double cxx = 0, cxy = 0, cyy = 0;
  for (const auto& q : pts) {
    const double dx = q.first - mx, dy = q.second - my;
    cxx += dx * dx;
    cxy += dx * dy;
    cyy += dy * dy;
  }
  // The smallest eigenvalue's eigenvector of [[cxx cxy] [cxy cyy]].
  const double half = (cxx - cyy) / 2;
  const double lambda = (cxx + cyy) / 2 - std::sqrt(half * half + cxy * cxy);
  double ex = cxy, ey = lambda - cxx;
  double fx = lambda - cyy, fy = cxy;
  if (fx * fx + fy * fy > ex * ex + ey * ey) {
    ex = fx;
    ey = fy;
  }
  const double len = std::sqrt(ex * ex + ey * ey);
  if (!(len > 0)) return true;  // keep the peak's line
  ex /= len;
  ey /= len;
  if (ex * *nx + ey * *ny < 0) {
    ex = -ex;
    ey = -ey;
  }
  *nx = ex;
  *ny = ey;
  *rho = mx * ex + my * ey;
  return true;
}

// Total least squares of BandPixels. False when too few.
bool FitLine(const Analysis& a, double band, double* nx, double* ny, double* rho) {
  return FitPoints(BandPixels(a, band, *nx, *ny, *rho), nx, ny, rho);
}

// The edge pixels within `radius` of (x0, y0) and `band` of the line
// (nx, ny, rho) whose gradient is within acos(cos_max) of its normal,
// relative to the centre.
std::vector<std::pair<double, double>> NearPixels(const Analysis& a, double x0, double y0,
                                                  double radius, double band, double cos_max,
                                                  double nx, double ny, double rho) {
  std::vector<std::pair<double, double>> pts;
  const int xa = std::max(0, static_cast<int>(std::floor(x0 - radius)));
  const int xb = std::min(a.w - 1, static_cast<int>(std::ceil(x0 + radius)));
  const int ya = std::max(0, static_cast<int>(std::floor(y0 - radius)));
  const int yb = std::min(a.h - 1, static_cast<int>(std::ceil(y0 + radius)));
  const double cos2 = cos_max * cos_max;
  for (int y = ya; y <= yb; ++y) {
    for (int x = xa; x <= xb; ++x) {
      const size_t i = static_cast<size_t>(y) * a.w + x;
      if (!a.edges[i]) continue;
      const double px = x + 0.5 - a.cx, py = y + 0.5 - a.cy;
      const double ex = x + 0.5 - x0, ey = y + 0.5 - y0;
      if (ex * ex + ey * ey > radius * radius) continue;
      if (std::fabs(px * nx + py * ny - rho) > band) continue;
      const double gx = a.g.gx[i], gy = a.g.gy[i];
      const double dot = gx * nx + gy * ny;
      if (dot * dot < cos2 * (gx * gx + gy * gy)) continue;
      pts.push_back({px, py});
    }
  }
  return pts;
}

// The longest stretch of l's samples with edges along it (windows of
// kEndWindow samples at least half supported): false when none.
bool SupportedStretch(const AnalysisLine& l, int* first, int* last) {
  const int n = static_cast<int>(l.supported.size()) - 1;
  int best = 0, run_start = -1, run_end = -1;
  for (int s = 0; s + kEndWindow <= n; ++s) {
    const bool dense = 2 * (l.supported[s + kEndWindow] - l.supported[s]) >= kEndWindow;
    if (!dense) continue;
    if (run_start < 0 || s > run_end) run_start = s;
    run_end = s + kEndWindow;
    if (run_end - run_start > best) {
      best = run_end - run_start;
      *first = run_start;
      *last = run_end - 1;
    }
  }
  return best > 0;
}

// Whether the strip between l and its parallel partner m is no darker than
// what lies just outside l, along l's samples first ... last: a receipt is
// paper, an object's outline on a desk is often darker.
bool PaperBetween(const Analysis& a, const Image<uint8_t>& y, const AnalysisLine& l,
                  const AnalysisLine& m, int first, int last) {
  const double dot = l.nx * m.nx + l.ny * m.ny;
  const double towards = ((dot > 0 ? m.rho : -m.rho) > l.rho) ? 1 : -1;
  const double half = std::fabs((dot > 0 ? m.rho : -m.rho) - l.rho) / 2;
  int64_t inside = 0, outside = 0;
  int n = 0;
  for (int s = first; s <= last; s += kEndStripStep) {
    const double t = s - a.reach;
    const double px = a.cx + l.rho * l.nx - t * l.ny, py = a.cy + l.rho * l.ny + t * l.nx;
    const double ix = px + towards * half * l.nx, iy = py + towards * half * l.ny;
    const double ox = px - towards * kBarMargin * l.nx, oy = py - towards * kBarMargin * l.ny;
    if (!(ix >= 0 && ix < a.w && iy >= 0 && iy < a.h && ox >= 0 && ox < a.w && oy >= 0 && oy < a.h)) {
      continue;
    }
    inside += y.At(static_cast<int>(ix), static_cast<int>(iy));
    outside += y.At(static_cast<int>(ox), static_cast<int>(oy));
    ++n;
  }
  return n > 0 && inside >= outside - static_cast<int64_t>(kEndDarker) * n;
}

// Lines across the ends of the strongest lines: the short sides of a
// receipt get too few votes to be peaks, with long desk or text lines about.
void AddEndLines(const Analysis& a, const Image<uint8_t>& y, std::vector<AnalysisLine>* lines) {
  const size_t strong = std::min(lines->size(), static_cast<size_t>(kEndLines));
  std::vector<AnalysisLine> found;
  // An end of l counts where a parallel line (a receipt's other long side)
  // ends across from it and none beside l runs on past it (l would end
  // inside a text block).
  std::vector<int> firsts(lines->size(), -1), lasts(lines->size(), -1);
  for (size_t j = 0; j < lines->size(); ++j) SupportedStretch((*lines)[j], &firsts[j], &lasts[j]);
  for (size_t i = 0; i < strong; ++i) {
    const AnalysisLine& l = (*lines)[i];
    const int first = firsts[i], last = lasts[i];
    if (first < 0) continue;
    for (int end = 0; end < 2; ++end) {
      const double t = (end == 0 ? first : last) - a.reach;
      int partner_of = -1;
      bool partner = false, beyond = false;
      const double outward = end == 0 ? -1 : 1;
      for (size_t j = 0; j < lines->size() && !beyond; ++j) {
        const AnalysisLine& m = (*lines)[j];
        if (j == i || firsts[j] < 0) continue;
        const double dot = l.nx * m.nx + l.ny * m.ny;
        if (std::fabs(dot) < kCosParallelEnd) continue;
        const double gap = std::fabs((dot > 0 ? m.rho : -m.rho) - l.rho);
        if (gap > kEndMaxGap * (last - first)) continue;
        for (int k = 0; k < 2; ++k) {
          const double tm = (k == 0 ? firsts[j] : lasts[j]) - a.reach;
          const double mx = m.rho * m.nx - tm * m.ny, my = m.rho * m.ny + tm * m.nx;
          const double along = (Param(l, mx, my) - t) * outward;
          if (!partner && gap >= kEndMinGap && std::fabs(along) <= kEndAlign) {
            partner = true;
            partner_of = static_cast<int>(j);
          }
          // A line beside l runs on: l ends inside something, a text block.
          beyond = beyond || along > kEndAlign;
        }
      }
      if (!partner || beyond || !PaperBetween(a, y, l, (*lines)[partner_of], first, last)) continue;
      const double ex = a.cx + l.rho * l.nx - t * l.ny, ey = a.cy + l.rho * l.ny + t * l.nx;
      // Across l at its end: the normal is l's direction.
      double nx = -l.ny, ny = l.nx, rho = t;
      if (!FitPoints(NearPixels(a, ex, ey, kEndRadius, kEndBand, kCosEndAngle, nx, ny, rho), &nx,
                     &ny, &rho)) {
        continue;
      }
      const std::vector<std::pair<double, double>> pts =
          NearPixels(a, ex, ey, kEndRadius, kFitBandSecond, kCosFitAngle, nx, ny, rho);
      if (static_cast<int>(pts.size()) < kMinEndPixels || !FitPoints(pts, &nx, &ny, &rho)) continue;
      if (ny < 0 || (ny == 0 && nx < 0)) {  // the vote's sense: angles in [0, 180)
        nx = -nx;
        ny = -ny;
        rho = -rho;
      }
      if (IsDuplicate(*lines, nx, ny, rho) || IsDuplicate(found, nx, ny, rho)) continue;
      AnalysisLine e;
      e.nx = nx;
      e.ny = ny;
      e.rho = rho;
      e.strength = static_cast<double>(pts.size());
      found.push_back(std::move(e));
    }
  }
  for (AnalysisLine& e : found) {
    Profile(a, &e);
    lines->push_back(std::move(e));
  }
}

// Whether the band of width `gap` along l at offset `mid` is a dark bar
// with the same picture either side, where l has edges: a pen or a cable on
// paper, a gap between slats, grout; not the dark rim of a tray between a
// page and a desk. Luma decides, whichever plane gave the edges.
bool DarkBar(const Analysis& a, const Image<uint8_t>& y, const AnalysisLine& l, double mid,
             double gap) {
  const double dx = -l.ny, dy = l.nx;
  const double reach = gap / 2 + kBarMargin;
  const auto inside = [&](double x, double yy) { return x >= 0 && x < a.w && yy >= 0 && yy < a.h; };
  const auto at = [&](double x, double yy) {
    return static_cast<int>(y.At(static_cast<int>(x), static_cast<int>(yy)));
  };
  double differ = 0, darker = 0, level = 0;
  int n = 0;
  for (int s = 0; s + 1 < static_cast<int>(l.supported.size()); s += 2) {
    if (l.supported[s + 1] == l.supported[s]) continue;
    const double t = s - a.reach;
    const double mx = a.cx + mid * l.nx + t * dx, my = a.cy + mid * l.ny + t * dy;
    const double x0 = mx - reach * l.nx, y0 = my - reach * l.ny;
    const double x1 = mx + reach * l.nx, y1 = my + reach * l.ny;
    if (!inside(x0, y0) || !inside(x1, y1) || !inside(mx, my)) continue;
    const int v0 = at(x0, y0), v1 = at(x1, y1), m = at(mx, my);
    differ += std::abs(v0 - v1);
    darker += std::min(v0, v1) - m;
    level += std::min(v0, v1);
    ++n;
  }
  return n >= kMinVisible && differ < kBarSidesDiffer * n && darker > kBarDarker * n &&
         darker > kBarDarkShare * level;
}

// The two edges of a thin dark bar (a pen, a cable, the gap between slats,
// grout) face away from each other: neither is a page's side.
void MarkBars(const Analysis& a, const Image<uint8_t>& y, std::vector<AnalysisLine>* lines) {
  for (size_t i = 0; i < lines->size(); ++i) {
    for (size_t j = i + 1; j < lines->size(); ++j) {
      AnalysisLine& p = (*lines)[i];
      AnalysisLine& q = (*lines)[j];
      const double dot = p.nx * q.nx + p.ny * q.ny;
      if (std::fabs(dot) < kCosBar) continue;
      const double rho = dot > 0 ? q.rho : -q.rho;
      const double gap = std::fabs(rho - p.rho);
      if (gap < kMinBarWidth || gap > kMaxBarWidth) continue;
      if (DarkBar(a, y, p, (rho + p.rho) / 2, gap)) p.bar = q.bar = true;
    }
  }
}


// Sides with no step against the desk at all: a line through the ends of
// two strong lines, nearly parallel, whose edges stop across from each
// other, where the page's neighbouring sides meet the missing one.
void AddPhantomSides(const Analysis& a, std::vector<AnalysisLine>* lines) {
  const size_t strong = std::min(lines->size(), static_cast<size_t>(kPhantomLines));
  std::vector<int> firsts(strong, -1), lasts(strong, -1);
  for (size_t i = 0; i < strong; ++i) {
    if (!(*lines)[i].bar) SupportedStretch((*lines)[i], &firsts[i], &lasts[i]);
  }
  std::vector<AnalysisLine> found;
  for (size_t i = 0; i < strong; ++i) {
    if (firsts[i] < 0) continue;
    const AnalysisLine& l = (*lines)[i];
    for (size_t j = i + 1; j < strong; ++j) {
      if (firsts[j] < 0) continue;
      const AnalysisLine& m = (*lines)[j];
      const double dot = l.nx * m.nx + l.ny * m.ny;
      if (std::fabs(dot) < kCosPhantomPartner) continue;
      const double gap = std::fabs((dot > 0 ? m.rho : -m.rho) - l.rho);
      if (gap < kPhantomMinGap) continue;
      for (int end = 0; end < 2; ++end) {
        const double t = (end == 0 ? firsts[i] : lasts[i]) - a.reach;
        const double outward = end == 0 ? -1 : 1;
        const double px = l.rho * l.nx - t * l.ny, py = l.rho * l.ny + t * l.nx;
        // m's end across from this one, the other end of m further in.
        double qx = 0, qy = 0, along[2];
        for (int k = 0; k < 2; ++k) {
          const double tm = (k == 0 ? firsts[j] : lasts[j]) - a.reach;
          along[k] = (Param(l, m.rho * m.nx - tm * m.ny, m.rho * m.ny + tm * m.nx) - t) * outward;
        }
        const int k = along[0] > along[1] ? 0 : 1;
        if (std::fabs(along[k]) > kPhantomSlant * gap) continue;
        const double tm = (k == 0 ? firsts[j] : lasts[j]) - a.reach;
        qx = m.rho * m.nx - tm * m.ny;
        qy = m.rho * m.ny + tm * m.nx;
        const double dx = qx - px, dy = qy - py;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (!(len > 0)) continue;
        double nx = -dy / len, ny = dx / len;
        if (ny < 0 || (ny == 0 && nx < 0)) {  // the vote's sense: angles in [0, 180)
          nx = -nx;
          ny = -ny;
        }
        const double rho = nx * px + ny * py;
        if (IsDuplicate(*lines, nx, ny, rho) || IsDuplicate(found, nx, ny, rho)) continue;
        AnalysisLine e;
        e.nx = nx;
        e.ny = ny;
        e.rho = rho;
        e.strength = std::min(l.strength, m.strength);
        e.phantom = true;
        e.parents[0] = static_cast<int>(i);
        e.parents[1] = static_cast<int>(j);
        found.push_back(std::move(e));
      }
    }
  }
  for (AnalysisLine& e : found) {
    Profile(a, &e);
    lines->push_back(std::move(e));
  }
}

}  // namespace

std::vector<AnalysisLine> FindLines(const Analysis& a, const Image<uint8_t>& y, int min_votes) {
  const AngleTable& t = Angles();
  std::vector<AnalysisLine> lines;
  for (const Peak& p : VoteLines(a, min_votes)) {
    double nx = t.cos_mid[p.bin], ny = t.sin_mid[p.bin], rho = p.rho_bin - a.reach;
    if (!FitLine(a, kFitBand, &nx, &ny, &rho)) continue;
    FitLine(a, kFitBandSecond, &nx, &ny, &rho);
    if (IsDuplicate(lines, nx, ny, rho)) continue;
    AnalysisLine l;
    l.nx = nx;
    l.ny = ny;
    l.rho = rho;
    l.strength = p.votes;
    Profile(a, &l);
    lines.push_back(std::move(l));
    if (lines.size() >= kMaxLines) break;
  }
  AddEndLines(a, y, &lines);
  MarkBars(a, y, &lines);
  AddPhantomSides(a, &lines);
  return lines;
}

bool RefitToEdges(const Analysis& a, AnalysisLine* l) {
  double nx = l->nx, ny = l->ny, rho = l->rho;
  if (!FitLine(a, kFitBand, &nx, &ny, &rho)) return false;
  FitLine(a, kFitBandSecond, &nx, &ny, &rho);
  l->nx = nx;
  l->ny = ny;
  l->rho = rho;
  return true;
}

void AddBorderLines(const Analysis& a, std::vector<AnalysisLine>* lines) {
  for (int k = 0; k < 4; ++k) {
    AnalysisLine l;
    l.border = k;
    l.strength = 0;
    l.nx = k % 2 == 1 ? 1 : 0;
    l.ny = k % 2 == 0 ? 1 : 0;
    l.rho = k == 0 ? 0.5 - a.cy : k == 1 ? a.cx - 0.5 : k == 2 ? a.cy - 0.5 : 0.5 - a.cx;
    Profile(a, &l);
    lines->push_back(std::move(l));
  }
}

Line ToPicture(const Analysis& a, const AnalysisLine& l, int side, int width, int height) {
  if (l.border >= 0) return BorderLine(l.border, width, height);
  const double sx = static_cast<double>(width) / a.w, sy = static_cast<double>(height) / a.h;
  const double fx = (a.cx + l.rho * l.nx) * sx, fy = (a.cy + l.rho * l.ny) * sy;
  double dx = -l.ny * sx, dy = l.nx * sy;
  const bool flip = side == 0 ? dx < 0 : side == 1 ? dy < 0 : side == 2 ? dx > 0 : dy > 0;
  if (flip) {
    dx = -dx;
    dy = -dy;
  }
  return MakeLine(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(fx),
                  static_cast<float>(fy));
}

bool FromPicture(const Analysis& a, const Line& line, bool vertical, int width, int height,
                 AnalysisLine* l) {
  const double sx = static_cast<double>(a.w) / width, sy = static_cast<double>(a.h) / height;
  const double dx = line.dx * sx, dy = line.dy * sy;
  const double len = std::sqrt(dx * dx + dy * dy);
  if (!(len > 0) || !std::isfinite(len)) return false;
  double nx = -dy / len, ny = dx / len;
  if ((vertical && nx < 0) || (!vertical && ny < 0)) {
    nx = -nx;
    ny = -ny;
  }
  const double px = line.px * sx - a.cx, py = line.py * sy - a.cy;
  l->nx = nx;
  l->ny = ny;
  l->rho = px * nx + py * ny;
  if (!std::isfinite(l->rho)) return false;
  l->strength = kInfiniteStrength;
  l->from_default = true;

  return true;
}

}  // namespace accurate
}  // namespace rectifier
