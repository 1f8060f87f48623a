// An accurate page detection, opt-in beside DetectDocument: slower, and it
// finds pages that the default detection misses (turned up to 45 degrees,
// strongly tilted, faint on a light desk, differing from the desk in colour
// only, cut off by the frame).
//
// Edges are taken from luminance and chroma at a 400-pixel analysis
// diagonal; a Hough vote over every angle gives the candidate lines, each
// assigned to the top/bottom or left/right sides by its own angle; the frame's
// borders are candidates too, for a page cut off by the frame. The default
// detection's sides join the candidates, and every combination of one line
// per side with a plausible shape is scored by the edge coverage of its
// sides and its area; the best are re-ranked by how much they look like a
// page (bright, fine print inside and blank margins, little colour, as
// bright along the rim as in the middle unlike a tray under the page, no
// blank strip inside a side as along a stack of sheets), the terms weighed
// by a ranker fitted on generated pictures. The two edges of a thin dark
// bar (a pen, a cable, a gap between slats) are never sides.
#ifndef RECTIFIER_DETECT_ACCURATE_ACCURATE_DETECTOR_H_
#define RECTIFIER_DETECT_ACCURATE_ACCURATE_DETECTOR_H_

#include <cstdint>
#include <vector>

#include "detect/document_detector.h"
#include "image/image.h"

namespace rectifier {

// Replaces *detection with the accurate detection of a camera frame: `luma`
// its Y plane, `vu` (may be null) its NV21 chroma plane, V and U interleaved
// at half resolution: at least 2 * ceil(W / 2) bytes a row and ceil(H / 2)
// rows (a smaller plane is ignored). The sides are in the frame's pixels and
// in DetectDocument's form (each list led by the chosen side, then the other
// candidates of that side); a side along the frame's border is the border
// line DetectDocument gives. When no combination is accepted the default
// detection's result is returned; pictures under 16 pixels a side, too
// elongated for a 400-pixel analysis diagonal, or without edges give the
// frame's borders and `found` false. Views are read where they lie (padded
// rows need no copy); never fails, for any size or content.
void DetectDocumentAccurate(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu,
                            DocumentDetection* detection);

// The same for a colour picture (a JPEG decoded at a reduced scale): luma
// and chroma (BT.601, full range) are taken from it.
void DetectDocumentAccurate(ImageView<RgbPixel> rgb, DocumentDetection* detection);

// For fitting the re-ranking: one quad the re-ranking weighed, in the
// frame's pixels, with its terms (see accurate/rerank.h).
struct AccurateCandidate {
  int pass = 0;  // 0 the first search, 1 its wider one; 2 and 3 after the weaker vote
  double score = 0, rank = 0;
  double corner[4][2] = {};
  std::vector<double> terms;
};

// The camera frame's detection, as above, and every quad weighed on the way.
void DetectDocumentAccurate(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu,
                            DocumentDetection* detection, std::vector<AccurateCandidate>* record);

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_ACCURATE_DETECTOR_H_
