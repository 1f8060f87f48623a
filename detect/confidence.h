// How far a detection can be trusted: the probability that its quad is the
// page (Jaccard index with the true page of at least 0.9), on one scale for
// both detectors, so that an app can set one threshold. A found page means a
// confidence of at least kConfidenceFound.
//
// Taken from cheap evidence in the picture along the detection's sides (how
// much of each shows a steady step across it, how strong), the share of the
// frame the quad covers, its sides along the frame's border, how its rim
// compares with its middle, and the detector's own score and verdict; a
// fixed logistic function of these, whose weights scripts/detection_eval
// --fit fits on generated pictures.
#ifndef RECTIFIER_DETECT_CONFIDENCE_H_
#define RECTIFIER_DETECT_CONFIDENCE_H_

#include <cstdint>

#include "detect/document_detector.h"
#include "image/image.h"

namespace rectifier {

enum class DetectorKind { kDefault, kAccurate };

inline constexpr float kConfidenceFound = 0.5f;

// What the picture says about a detection's quad. Sides along the frame's
// border are left out of the side measures; with no other side they are 0.
struct DetectionEvidence {
  bool quad = false;        // the sides form a quad (else nothing below is measured)
  bool found = false;       // the detector's verdict
  float score = 0;          // the detector's score
  int border_sides = 0;     // sides along the frame's border
  int measured_sides = 0;   // the others that lie enough in the frame to be measured
  float area = 0;           // the quad's share of the frame, inside the frame
  float min_coverage = 0;   // least share of a side's samples with a steady step across it
  float mean_coverage = 0;  // the same, the sides' mean
  float min_step = 0;       // least mean step across a side, gray levels
  float contrast = 0;       // inside less outside along the sides, gray levels, signed
  float rim = 0;            // just inside the sides less the quad's middle, gray levels
  float spread = 0;         // mean absolute deviation of luma inside the quad
  // How far across a side (in units of the sampling offset, 0 ... 2) its
  // edge is sharpest: the largest over the sides, and their mean.
  float max_offset = 0;
  float mean_offset = 0;
  // How much of a side's edge carries on just past its ends (share of
  // samples): the largest of the eight ends, and their mean.
  float max_extension = 0;
  float mean_extension = 0;
};

// The evidence for `detection` (found in `luma`, with `vu` its NV21 chroma
// plane or null, as DetectDocumentAccurate takes them; a chroma plane too
// small for the frame is ignored). Reads only a few thousand pixels.
DetectionEvidence GatherDetectionEvidence(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu,
                                          const DocumentDetection& detection);

// The confidence, in [0, 1], from the evidence of a detection by `detector`:
// 0 without a quad, or with no side measured.
float DetectionConfidence(const DetectionEvidence& evidence, DetectorKind detector);

// The same for a colour picture (a JPEG decoded at a reduced scale): luma and
// chroma (BT.601, full range, chroma at half resolution) are taken from it.
float DetectionConfidence(ImageView<RgbPixel> rgb, const DocumentDetection& detection,
                          DetectorKind detector);

inline float DetectionConfidence(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu,
                                 const DocumentDetection& detection, DetectorKind detector) {
  return DetectionConfidence(GatherDetectionEvidence(luma, vu, detection), detector);
}

}  // namespace rectifier

#endif  // RECTIFIER_DETECT_CONFIDENCE_H_
