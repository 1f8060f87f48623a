// The accurate detection's tuned values, in one place. Lengths are in
// analysis pixels (the picture scaled to kAnalysisDiagonal), gray levels are
// of the 8-bit planes.
#ifndef RECTIFIER_DETECT_ACCURATE_CONSTANTS_H_
#define RECTIFIER_DETECT_ACCURATE_CONSTANTS_H_

#include <cstddef>

#include "util/portable_math.h"

namespace rectifier {
namespace accurate {

constexpr double kPi = util::kPi;

// Analysis planes. The diagonal gives 320 x 240 for a 4:3 frame.
constexpr double kAnalysisDiagonal = 400;
constexpr int kMinSide = 8;
// Smaller pictures show no page: scaled up they would only show their
// pixels' own edges.
constexpr int kMinSourceSide = 16;

// Edges. Hysteresis thresholds on the gradient (Sobel / 4 of the smoothed
// plane, gray levels per pixel): low on purpose, the search rejects clutter.
constexpr double kWeakGradient = 2.0;
constexpr double kStrongGradient = 4.0;
// A chroma step counts this many times a luma step of the same size.
constexpr int kChromaGain = 2;
// Fewer edge pixels than a short side of the smallest accepted quad.
constexpr size_t kMinEdgePixels = 40;

// Lines: the vote, its peaks, the refit.
constexpr int kAngleBins = 180;  // whole degrees
constexpr int kVoteSpread = 2;   // bins either side of a pixel's own angle
constexpr int kPeakRadius = 2;   // a peak beats the cells this far around it
constexpr int kMinVotes = 14;
constexpr int kWeakMinVotes = 10;  // the second vote, after a weak answer
constexpr int kMaxPeaks = 96;
constexpr int kMaxLines = 48;
constexpr double kFitBand = 2.0;  // first refit: pixels this near the peak's line
constexpr double kFitBandSecond = 1.5;
constexpr double kCosFitAngle = 0.99026806874157;   // cos 8 degrees
constexpr int kMinFitPixels = 7;
constexpr double kCosDuplicate = 0.99904822158186;  // cos 2.5 degrees
constexpr double kDuplicateRho = 2.5;

// Thin dark bars (pens, cables, gaps between slats, grout), whose two edges
// are never sides.
constexpr double kCosBar = 0.99862953475457;  // cos 3 degrees
constexpr double kMinBarWidth = 1.5, kMaxBarWidth = 9;
constexpr double kBarMargin = 3;
constexpr double kBarSidesDiffer = 30;  // mean gray levels
constexpr double kBarDarker = 40;  // not the shadow along a page on a light desk

// Faint edges. A pen or a cable is far darker than what it lies on; the
// shadow along a page's edge on a light desk takes a fifth or so off the
// desk's gray, and its two edges are the page's side.
constexpr double kBarDarkShare = 0.5;
// A faint edge's pixels vote over more angles: a gradient of |g| gray levels
// a pixel points kDirectionNoise / |g| radians off at random (the gradient
// noise of a plain desk), up to kMaxVoteSpread bins either side. Only in
// quiet pictures, fewer edge pixels than kQuietShare of the plane: a textured
// desk's own faint pixels would pile up into lines.
constexpr double kDirectionNoise = 0.5;
constexpr int kMaxVoteSpread = 5;
constexpr double kQuietShare = 0.15;
// Lines across the ends of the kEndLines strongest lines (a receipt's
// short sides): where the edges along a line stop (the last of its windows
// of kEndWindow samples half supported), the edge pixels within kEndRadius,
// first within kEndBand of the line across and 25 degrees of its normal,
// then as the vote's second refit; kMinEndPixels of them. Only where a
// parallel line (5 degrees) kEndMinGap ... kEndMaxGap of the stretch away
// ends across from it, within kEndAlign, and none beside it runs on further.
constexpr int kEndLines = 8;
constexpr int kEndWindow = 8;
constexpr double kEndRadius = 40;
constexpr double kEndBand = 5;
constexpr double kCosEndAngle = 0.90630778703665;  // cos 25 degrees
constexpr int kMinEndPixels = 12;
constexpr double kCosParallelEnd = 0.99619469809175;  // cos 5 degrees
constexpr double kEndMinGap = 12;
constexpr double kEndMaxGap = 0.6;
constexpr double kEndAlign = 8;
// Sides with no edges: through the ends of two of the kPhantomLines
// strongest lines, within 15 degrees of each other and kPhantomMinGap
// apart, the ends no further apart along them than kPhantomSlant times the
// gap.
constexpr int kPhantomLines = 8;
constexpr double kCosPhantomPartner = 0.96592582628907;  // cos 15 degrees
constexpr double kPhantomMinGap = 20;
constexpr double kPhantomSlant = 1;
// The strip between the two, sampled every kEndStripStep along the line,
// no more than kEndDarker gray levels darker than just outside it: not the
// outline of a darker object on the desk.
constexpr int kEndStripStep = 4;
constexpr int kEndDarker = 0;

// Support profiles: an edge pixel supports a line when its gradient is
// within 15 degrees of the line's normal.
constexpr double kCosSupport = 0.96592582628907;  // cos 15 degrees

// Search over side combinations.
constexpr double kCosFamily = 0.54463903501503;     // cos 57 degrees
constexpr int kFamilySize = 16;
// Below this best score the search runs again with families this large.
constexpr double kWideBelow = 2.4;
constexpr int kWideFamilySize = 48;
constexpr double kCornerSlack = 0.35;  // corners this far outside the frame, of its size
constexpr double kCosMaxCorner = 0.86602540378444;  // corners within 30 ... 150 degrees
constexpr double kMinSideRatio = 0.12;
constexpr double kMinArea = 0.02, kMaxArea = 1.6;  // of the frame's
constexpr int kMinVisible = 10;
constexpr int kReach = 10;  // samples into a corner from a border side
constexpr double kMinLeadIn = 0.5;  // support of a border side's neighbours there
constexpr double kBorderCoverage = 0.55;
constexpr double kPhantomCoverage = 0.4;  // a side without edges
constexpr int kExtension = 12;  // samples beyond each corner
// The score: mean coverage + these times the weakest side's coverage, the
// square root of the area share, and (minus) the coverage beyond the corners.
constexpr double kMinCoverageWeight = 0.5;
constexpr double kAreaWeight = 0.8;
constexpr double kExtensionWeight = 0.5;

// Re-ranking by page likeness.
constexpr int kReranked = 40;
constexpr double kBrightnessWeight = 0.5;
constexpr double kMaxBrightness = 1.2;  // of the picture's 90th percentile
constexpr double kRimWeight = 0.5;
constexpr int kRimSamples = 8;
constexpr double kRimInset = 0.04;
constexpr double kCosParallel = 0.99619469809175;  // cos 5 degrees
constexpr double kInnerFrom = 0.01, kInnerTo = 0.2;
constexpr double kInnerCoverage = 0.6;
// Low: a text block or a printed band inside a page has the same look.
constexpr double kInnerWeight = 0.05;
constexpr double kAccept = 0.45;

// The re-ranking's order: the rank is the weighted sum of RankTerms' terms.
constexpr int kRankTerms = 24;
constexpr int kInsideGrid = 10;
constexpr double kOutsideOffset = 3;  // analysis pixels beyond a side
constexpr int kBrighterBy = 8, kDarkerBy = 40;  // gray levels
constexpr double kCrossFrom = 0.2;  // of the neighbour sides, from either end
constexpr int kTextureBox = 2;  // half size, analysis pixels
constexpr double kTextureInset = 0.06;
// Beyond an inner edge, towards the middle, analysis pixels; below this
// edge share it is blank paper.
constexpr double kInnerLook = 4;
constexpr double kBlankTexture = 0.04;
// Written by scripts/fit_rerank, in RankTerms' order.
constexpr double kRankWeights[kRankTerms] = {
    1, 0.2718, 0.5476, -0.06562, -0.07518, 0.04302, 0.2626, -0.5547, 0.1404, -0.1157,
    0.02122, 0.1773, 0.01136, 0.162, -0.1306, -0.04275, 0.3166, -0.04354, -0.2864, 0.6893,
    0.4357, -0.3822, -0.23, 0.1644};
// The default detection's sides outrank every line of the vote.
constexpr double kInfiniteStrength = 1e9;
// SideStep's offset across a chosen side, analysis pixels.
constexpr float kStepOffset = 3;

}  // namespace accurate
}  // namespace rectifier

#endif  // RECTIFIER_DETECT_ACCURATE_CONSTANTS_H_
