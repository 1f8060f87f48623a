#include "detect/document_detector.h"

#include <cmath>

#include "detect/gradients.h"
#include "image/filters.h"

namespace rectifier {
namespace {

constexpr double kQuarterTurn = 1.5707963267948966;
constexpr float kAcceptance = 0.2f;
// GaussianSmooth5 and the line fit need this much image along each axis.
constexpr int kMinAnalysisSide = 4;

void BorderLines(int w, int h, DocumentSides* sides) {
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  (*sides)[0].push_back({1, 0, 0, 0});
  (*sides)[1].push_back({0, 1, fw, 0});
  (*sides)[2].push_back({-1, 0, fw, fh});
  (*sides)[3].push_back({0, -1, 0, fh});
}

}  // namespace

void MakeAnalysisImage(ImageView<uint8_t> gray, Image<uint8_t>* analysis) {
  const int w = gray.width, h = gray.height;
  // In 64 bits: sides of 46,341 pixels or more overflow 32.
  const int64_t diagonal2 = static_cast<int64_t>(w) * w + static_cast<int64_t>(h) * h;
  const float scale = static_cast<float>(kAnalysisDiagonal) /
                      static_cast<float>(std::sqrt(static_cast<double>(diagonal2)));
  ResizeNearest(gray, scale, scale, analysis);
  if (analysis->width < kMinAnalysisSide || analysis->height < kMinAnalysisSide) return;
  GaussianSmooth5(*analysis, analysis);
}

bool DetectDocumentEdgesStages(ImageView<uint8_t> gray, DetectionStages* stages) {
  DetectionStages& s = *stages;
  MakeAnalysisImage(gray, &s.analysis);
  if (s.analysis.width < kMinAnalysisSide || s.analysis.height < kMinAnalysisSide) return false;
  ComputeSobelX(s.analysis, &s.gx);
  ComputeSobelY(s.analysis, &s.gy);
  s.angles[0] = DominantOrientationAngle(s.gx, s.gy);
  s.angles[1] = static_cast<float>(s.angles[0] - kQuarterTurn);
  for (int o = 0; o < 2; ++o) {
    s.candidates[o].clear();
    s.candidates[o + 2].clear();
    s.steps[o] = BuildEdgeMap(s.gx, s.gy, s.angles[o], &s.edges[o]);
    AccumulateLines(s.edges[o], s.angles[o], s.steps[o].dx, s.steps[o].dy, &s.candidates[o],
                    &s.candidates[o + 2]);
  }
  s.best = SelectBestQuad(s.candidates);
  return true;
}

void DetectDocumentEdges(ImageView<uint8_t> gray, DocumentSides* sides) {
  for (auto& list : *sides) list.clear();
  const int w = gray.width, h = gray.height;
  DetectionStages stages;
  if (!DetectDocumentEdgesStages(gray, &stages) || !(stages.best.score >= kAcceptance)) {
    BorderLines(w, h, sides);
    return;
  }
  const std::array<EdgeLineList, 4>& candidates = stages.candidates;
  for (int i = 0; i < 4; ++i) {
    std::vector<Line>& out = (*sides)[i];
    out.push_back(ToImageLine(*stages.best.sides[i], w, h));
    for (const EdgeLine& e : candidates[i]) out.push_back(ToImageLine(e, w, h));
    for (const EdgeLine& e : candidates[i ^ 2]) out.push_back(ToImageLine(e, w, h));
  }
}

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
