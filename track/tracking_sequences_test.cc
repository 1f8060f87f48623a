// The tracker end to end on generated preview sequences: detected frame by
// frame, measured for focus, tracked.
#include <cmath>

#include "detect/confidence.h"
#include "detect/document_detector.h"
#include "gtest/gtest.h"
#include "testing/frame_sequence.h"
#include "track/focus_measure.h"
#include "track/outline_tracker.h"

namespace rectifier {
namespace {

using test_support::SequenceFrame;
using test_support::SequenceKind;

struct SequenceRun {
  // Stays -1 when no frame was ready, which then fails a test's lower bound on it.
  double first_ready = -1;
  int false_ready = 0;   // frames ready while moving, blurred or without the page
  float worst_error = 0;  // steady outline against the truth after three frames, share of diagonal
};

// Runs one sequence through a fresh tracker, frame by frame in time order, and boils it down to
// the numbers the tests bound. Frames without a detection are passed on too, since the tracker has
// to see a miss to hold or drop its outline.
SequenceRun Track(SequenceKind kind, uint32_t seed) {
  test_support::SequenceOptions options;
  options.kind = kind;
  options.seed = seed;
  options.width = 320;
  options.height = 240;
  OutlineTracker tracker;
  SequenceRun run;
  const std::vector<SequenceFrame> frames = test_support::MakeFrameSequence(options);
  for (size_t i = 0; i < frames.size(); ++i) {
    const SequenceFrame& f = frames[i];
    const Image<uint8_t> luma = test_support::ToGray(f.image);
    DocumentDetection d;
    DetectDocument(luma, &d);
    TrackerFrame tf;
    tf.time_seconds = f.time_seconds;
    tf.width = luma.width;
    tf.height = luma.height;
    tf.confidence = DetectionConfidence(luma, nullptr, d, DetectorKind::kDefault);
    // The corners are asked for only once the confidence is high enough, and a failure to get them
    // also makes the frame a miss.
    tf.found = tf.confidence >= kConfidenceFound && QuadCorners(d.sides, &tf.corners);
    if (tf.found) tf.edge_width = FocusEdgeWidth(luma, tf.corners);
    const TrackerState& s = tracker.Update(tf);
    if (s.ready && run.first_ready < 0) run.first_ready = f.time_seconds;
    if (s.ready && (f.moving || !f.page || f.blur_sigma >= 2)) ++run.false_ready;
    if (i >= 3 && f.page && s.has_outline) {
      for (int c = 0; c < 4; ++c) {
        const float e = std::hypot(s.outline[c].x - f.corners[c].x, s.outline[c].y - f.corners[c].y);
        // The diagonal of a 320 by 240 frame is 400 pixels, so a corner 4 pixels off gives 0.01.
        // These sizes must match the options set above.
        run.worst_error = std::max(run.worst_error, e / std::hypot(320.0f, 240.0f));
      }
    }
  }
  return run;
}

TEST(TrackingSequencesTest, StillSharpPageIsReadyInTime) {
  const SequenceRun run = Track(SequenceKind::kStill, 1000);
  // Just under the 0.4 s of stillness the tracker waits for, to leave room for frame times.
  EXPECT_GE(run.first_ready, 0.39);
  EXPECT_LE(run.first_ready, 0.6);
  EXPECT_LT(run.worst_error, 0.01f);
}

TEST(TrackingSequencesTest, NeverReadyWhenBlurredMovingOrWithoutAPage) {
  for (SequenceKind kind : {SequenceKind::kBlurred, SequenceKind::kSlide, SequenceKind::kNoPage,
                            SequenceKind::kMotionBlur}) {
    const SequenceRun run = Track(kind, 1002);
    EXPECT_EQ(run.false_ready, 0) << test_support::SequenceKindName(kind);
  }
}

TEST(TrackingSequencesTest, SlidingPageIsFollowed) {
  const SequenceRun run = Track(SequenceKind::kSlide, 1000);
  // 8 pixels on the 400-pixel diagonal.
  EXPECT_LT(run.worst_error, 0.02f);
}

}  // namespace
}  // namespace rectifier
