// Document detection: the four sides of a paper page in a gray picture.
//
// The picture is scaled to a 512-pixel diagonal and smoothed; its two
// dominant edge families (90 degrees apart) are voted into candidate lines,
// and the combination of one line per side whose sides the edges cover best,
// with a plausible shape, is chosen.
#ifndef RECTIFIER_DETECT_DOCUMENT_DETECTOR_H_
#define RECTIFIER_DETECT_DOCUMENT_DETECTOR_H_

#include <array>
#include <cstdint>
#include <vector>

#include "detect/edge_map.h"
#include "detect/line.h"
#include "detect/line_accumulator.h"
#include "detect/quad_selector.h"
#include "image/image.h"

namespace rectifier {

inline constexpr int kAnalysisDiagonal = 512;

// Side lists in the order top, right, bottom, left, in the picture's pixels.
using DocumentSides = std::array<std::vector<Line>, 4>;

// Replaces *sides with the detected sides. When a quad is accepted each list
// begins with the best quad's side, followed by every candidate of that side
// (the best one again) and then every candidate of the opposite side, for
// callers that offer alternatives. Otherwise, and for pictures too small or
// too elongated to analyse (an analysis image of fewer than 4 columns or
// rows), each list holds one border line of the picture: the top (1, 0)
// through (0, 0), the right (0, 1) through (W, 0), the bottom (-1, 0) through
// (W, H), the left (0, -1) through (0, H). Never fails. `gray` is read where
// it lies, so a camera plane with padded rows needs no copy.
void DetectDocumentEdges(ImageView<uint8_t> gray, DocumentSides* sides);

// Border line `side` (0 top ... 3 left) of a w x h picture, as above.
Line BorderLine(int side, int w, int h);

// A detection with its verdict, for callers that must tell a page in view
// from none (live previews, batch scans).
struct DocumentDetection {
  DocumentSides sides;  // exactly as DetectDocumentEdges gives them
  // The chosen combination's score (edge coverage less penalties); 0 when no
  // combination was scored or the picture was too small to analyse.
  float score = 0;
  // A quad was accepted and at least two of its sides show a step in
  // brightness across them: false for the border fallback, and for pictures
  // without a page's edges (uniform, or noise alone) whose dense edge maps
  // can still give an accepted quad.
  bool found = false;
};

// Replaces *detection with the detection of `gray`.
void DetectDocument(ImageView<uint8_t> gray, DocumentDetection* detection);

// The smallest mean step in gray levels across a side that counts as an
// edge: far above what noise averages to along a side, and below a white
// page's on a light desk.
inline constexpr float kMinSideStep = 3.0f;

// The mean step in gray levels across the segment a-b of `gray`: samples a
// little inside the quad (towards `inside`) less samples outside, averaged
// over the segment's middle. 0 when too little of it has both samples inside
// the picture, as for a side along the picture's border.
float SideStep(ImageView<uint8_t> gray, Point2f a, Point2f b, Point2f inside, float offset);

// The intermediate results of one detection, in the order they are made.
// Move-only; `best` points into `candidates`.
struct DetectionStages {
  Image<uint8_t> analysis;  // the picture at a 512-pixel diagonal, smoothed
  Image<int16_t> gx, gy;
  // The two edge families' orientations, 90 degrees apart, and for each the
  // edge map and the direction it was thinned along.
  std::array<float, 2> angles{};
  std::array<Image<uint8_t>, 2> edges;
  std::array<SuppressionDirection, 2> steps{};
  // Candidate lines in the order top, right, bottom, left: family 0 gives
  // lists 0 and 2, family 1 lists 1 and 3.
  std::array<EdgeLineList, 4> candidates;
  QuadChoice best;
};

// The first stage: `gray` scaled to the analysis size and smoothed (left
// unsmoothed when it is too small to analyse).
void MakeAnalysisImage(ImageView<uint8_t> gray, Image<uint8_t>* analysis);

// Runs every stage of DetectDocumentEdges on `gray` into *stages. Returns
// false, after the analysis image, when that is too small to analyse.
bool DetectDocumentEdgesStages(ImageView<uint8_t> gray, DetectionStages* stages);

// The corners of the quad that the first line of each list forms: top-left
// (top x left), top-right, bottom-right, bottom-left. False when a list is
// empty or two of those sides are parallel.
bool QuadCorners(const DocumentSides& sides, std::array<Point2f, 4>* corners);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_DOCUMENT_DETECTOR_H_
