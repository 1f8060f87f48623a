// What the accurate detection's stages hand on to each other, in analysis
// pixels: the gradients and thin edges of the analysis planes, the candidate
// lines with their support profiles, and the quads built from them.
#ifndef RECTIFIER_DETECT_ACCURATE_ANALYSIS_H_
#define RECTIFIER_DETECT_ACCURATE_ANALYSIS_H_

#include <cstdint>
#include <vector>

namespace rectifier {
namespace accurate {

struct Gradients {
  int w = 0, h = 0;
  std::vector<int16_t> gx, gy;  // the strongest plane's Sobel pair
  std::vector<uint32_t> mag2;   // its squared magnitude, chroma gain applied
};

struct EdgePixel {
  int16_t x, y;
  int16_t gx, gy;
};

struct Analysis {
  int w = 0, h = 0;
  double cx = 0, cy = 0;  // the centre, which lines are measured from
  int reach = 0;          // R: half the diagonal and a margin
  Gradients g;
  std::vector<uint8_t> edges;      // 1 = edge
  std::vector<EdgePixel> pixels;   // edge pixels sorted by angle bin
  std::vector<int32_t> bin_start;  // kAngleBins + 1 offsets into pixels
};

struct AnalysisLine {
  double nx = 0, ny = 0, rho = 0;  // (p - c) . n = rho, c the analysis centre
  double strength = 0;
  int border = -1;   // 0 top, 1 right, 2 bottom, 3 left of the frame; -1 none
  bool bar = false;  // one edge of a thin dark bar
  bool from_default = false;
  // Through where two lines' edges stop, with no edges of its own: a side
  // that shows no step against the desk.
  bool phantom = false;
  int parents[2] = {-1, -1};  // a phantom's two lines, its only neighbours
  // Prefix sums over samples t = -R ... R: visible, supported.
  std::vector<int32_t> visible, supported;
};

struct Candidate {
  double score;
  double rank;          // the re-ranking's order, best highest
  int side[4];          // top, right, bottom, left: indices into the lines
  double corner[4][2];  // TL, TR, BR, BL, absolute analysis coordinates
};

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_ANALYSIS_H_
