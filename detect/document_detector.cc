/*
 * Detects on a small smoothed copy of the picture, then reports and checks the result at full
 * size. The stages run in a fixed order, each reading what earlier ones left in a shared
 * DetectionStages: analysis image, gradients, edge maps, candidate lines, best quad.
 * DetectDocument falls back to the picture's border lines when the best score is too low;
 * otherwise it converts the lines to picture pixels and samples the original gray levels across
 * the quad's sides to decide `found`.
 */
#include "detect/document_detector.h"

#include <cmath>
#include <utility>

#include "detect/gradients.h"
#include "image/filters.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

constexpr double kQuarterTurn = 1.5707963267948966;
constexpr float kAcceptance = 0.2f;
// GaussianSmooth5 and the line fit need this much image along each axis.
constexpr int kMinAnalysisSide = 4;
// How far from a side, in analysis pixels, its step is sampled.
constexpr double kStepOffset = 3;

void BorderLines(int w, int h, DocumentSides* sides) {
  for (int k = 0; k < 4; ++k) (*sides)[k].push_back(BorderLine(k, w, h));
}

}  // namespace

// The directions run clockwise with y pointing down, each line starting at the corner where the
// previous side ends: for 640 x 480, side 1 goes down from (640, 0) and side 2 goes left from
// (640, 480).
Line BorderLine(int side, int w, int h) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  switch (side) {
    case 0: return {1, 0, 0, 0};
    case 1: return {0, 1, fw, 0};
    case 2: return {-1, 0, fw, fh};
    default: return {0, -1, 0, fh};
  }
}

void MakeAnalysisImage(ImageView<uint8_t> gray, Image<uint8_t>* analysis) {
  const int w = gray.width, h = gray.height;
  // In 64 bits: sides of 46,341 pixels or more overflow 32.
  const int64_t diagonal2 = static_cast<int64_t>(w) * w + static_cast<int64_t>(h) * h;
  // A 4000 x 3000 picture has a diagonal of 5000, so the scale is 0.1024 and the analysis image
  // about 410 x 307.
  const float scale = static_cast<float>(kAnalysisDiagonal) /
                      static_cast<float>(std::sqrt(static_cast<double>(diagonal2)));
  ResizeNearestGray(gray, scale, scale, analysis);
  if (analysis->width < kMinAnalysisSide || analysis->height < kMinAnalysisSide) return;
  GaussianSmooth5(*analysis, analysis);
}

bool DetectDocumentEdgesStages(ImageView<uint8_t> gray, DetectionStages* stages) {
  DetectionStages& s = *stages;
  MakeAnalysisImage(gray, &s.analysis);
  // MakeAnalysisImage returns nothing, so its size test is repeated here; on false the later
  // fields of *stages keep what they held before.
  if (s.analysis.width < kMinAnalysisSide || s.analysis.height < kMinAnalysisSide) return false;
  OrientationBins bins;
  ComputeGradients(s.analysis, &s.gx, &s.gy, &bins);
  s.angles[0] = DominantAngleOf(bins);
  s.angles[1] = static_cast<float>(s.angles[0] - kQuarterTurn);
  BuildEdgeMaps(s.gx, s.gy, s.angles.data(), 2, s.edges.data(), s.steps.data());
  for (int o = 0; o < 2; ++o) {
    s.candidates[o].clear();
    s.candidates[o + 2].clear();
    AccumulateLines(s.edges[o], s.angles[o], s.steps[o].dx, s.steps[o].dy, &s.candidates[o],
                    &s.candidates[o + 2]);
  }
  // The choice refers to lines inside the candidate lists, so these must not change while it is in
  // use.
  s.best = SelectBestQuad(s.candidates);
  return true;
}

void DetectDocument(ImageView<uint8_t> gray, DocumentDetection* detection) {
  DocumentSides& sides = detection->sides;
  for (auto& list : sides) list.clear();
  detection->score = 0;
  detection->found = false;
  const int w = gray.width, h = gray.height;
  DetectionStages stages;
  const bool analysed = DetectDocumentEdgesStages(gray, &stages);
  if (analysed && std::isfinite(stages.best.score)) detection->score = stages.best.score;
  // Written as a negation so that a NaN score also falls back to the border.
  if (!analysed || !(stages.best.score >= kAcceptance)) {
    BorderLines(w, h, &sides);
    return;
  }
  const std::array<EdgeLineList, 4>& candidates = stages.candidates;
  for (int i = 0; i < 4; ++i) {
    std::vector<Line>& out = sides[i];
    out.push_back(ToImageLine(*stages.best.sides[i], w, h));
    for (const EdgeLine& e : candidates[i]) out.push_back(ToImageLine(e, w, h));
    // i ^ 2 gives the opposite side: 0 pairs with 2, and 1 with 3.
    for (const EdgeLine& e : candidates[i ^ 2]) out.push_back(ToImageLine(e, w, h));
  }
  std::array<Point2f, 4> corners;
  // Adjacent sides that do not meet leave `found` false, but the score and the side lists stay
  // filled.
  if (!QuadCorners(sides, &corners)) return;
  const Point2f centre{(corners[0].x + corners[1].x + corners[2].x + corners[3].x) / 4,
                       (corners[0].y + corners[1].y + corners[2].y + corners[3].y) / 4};
  // A few analysis pixels: past the smoothed edge's ramp on either side.
  const float offset = static_cast<float>(
      kStepOffset * util::Hypot(static_cast<double>(w), static_cast<double>(h)) /
      kAnalysisDiagonal);
  int stepped = 0;
  for (int i = 0; i < 4; ++i) {
    // Corners i and i + 1 bound side i; the left side wraps from corner 3 to corner 0.
    if (SideStep(gray, corners[i], corners[(i + 1) % 4], centre, offset) >= kMinSideStep) {
      ++stepped;
    }
  }
  detection->found = stepped >= 2;
}

void DetectDocumentEdges(ImageView<uint8_t> gray, DocumentSides* sides) {
  DocumentDetection detection;
  DetectDocument(gray, &detection);
  *sides = std::move(detection.sides);
}

float SideStep(ImageView<uint8_t> gray, Point2f a, Point2f b, Point2f inside, float offset) {
  constexpr int kSamples = 64;
  // The middle of the side: its ends may lie past a corner of the page.
  constexpr double kFrom = 0.15, kTo = 0.85;
  const double ex = double{b.x} - a.x, ey = double{b.y} - a.y;
  const double length = util::Hypot(ex, ey);
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(offset)) return 0;
  double nx = -ey / length, ny = ex / length;
  if ((double{inside.x} - a.x) * nx + (double{inside.y} - a.y) * ny < 0) {
    nx = -nx;
    ny = -ny;
  }
  // Tested before the cast to int, which truncates towards zero: -0.5 would otherwise pass as
  // column 0.
  const auto in_picture = [&](double x, double y) {
    return x >= 0 && x < gray.width && y >= 0 && y < gray.height;
  };
  double sum = 0;
  int valid = 0;
  for (int k = 0; k < kSamples; ++k) {
    const double t = kFrom + (kTo - kFrom) * (k + 0.5) / kSamples;
    const double px = a.x + t * ex, py = a.y + t * ey;
    const double ix = px + offset * nx, iy = py + offset * ny;
    const double ox = px - offset * nx, oy = py - offset * ny;
    if (!in_picture(ix, iy) || !in_picture(ox, oy)) continue;
    sum += static_cast<int>(gray.At(static_cast<int>(ix), static_cast<int>(iy))) -
           static_cast<int>(gray.At(static_cast<int>(ox), static_cast<int>(oy)));
    ++valid;
  }
  if (valid < kSamples / 4) return 0;
  // The absolute value is taken after summing, so a page darker than its surroundings counts like
  // a lighter one, while steps of mixed sign cancel: +10 and -10 average to 0.
  return static_cast<float>(std::fabs(sum) / valid);
}

// Writes *corners only once all four intersections succeed, so a failure leaves the caller's array
// untouched.
bool QuadCorners(const DocumentSides& sides, std::array<Point2f, 4>* corners) {
  for (const auto& list : sides) {
    if (list.empty()) return false;
  }
  const Line& top = sides[0][0];
  const Line& right = sides[1][0];
  const Line& bottom = sides[2][0];
  const Line& left = sides[3][0];
  std::array<Point2f, 4> out;
  if (!LineIntersection(top, left, &out[0]) || !LineIntersection(top, right, &out[1]) ||
      !LineIntersection(bottom, right, &out[2]) || !LineIntersection(bottom, left, &out[3])) {
    return false;
  }
  *corners = out;
  return true;
}

}  // namespace rectifier
