#include "track/outline_tracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gtest/gtest.h"

namespace rectifier {
namespace {

using Quad = std::array<Point2f, 4>;

constexpr double kFps = 30;
const Quad kPage = {Point2f{160, 90}, Point2f{480, 100}, Point2f{470, 400}, Point2f{170, 390}};

Quad Shifted(const Quad& q, float dx, float dy) {
  Quad out = q;
  for (Point2f& p : out) {
    p.x += dx;
    p.y += dy;
  }
  return out;
}

float LargestDistance(const Quad& a, const Quad& b) {
  float d = 0;
  for (int i = 0; i < 4; ++i) d = std::max(d, std::hypot(a[i].x - b[i].x, a[i].y - b[i].y));
  return d;
}

TrackerFrame Frame(int i, const Quad& corners, bool found = true) {
  TrackerFrame f;
  f.time_seconds = i / kFps;
  f.width = 640;
  f.height = 480;
  f.found = found;
  f.confidence = 0.9f;
  f.corners = corners;
  f.edge_width = 1.5f;
  return f;
}

// A deterministic shake of about a pixel either way, different per corner.
Quad Shaken(const Quad& q, int i) {
  Quad out = q;
  for (int c = 0; c < 4; ++c) {
    out[c].x += 1.2f * std::sin(1.7f * i + c);
    out[c].y += 1.2f * std::cos(2.3f * i + 2 * c);
  }
  return out;
}

TEST(OutlineTrackerTest, StillPageIsSmoothedAndReadyAfterTheSteadyTime) {
  OutlineTracker tracker;
  float raw_motion = 0, steady_motion = 0;
  Quad last_raw{}, last_steady{};
  int first_ready = -1;
  for (int i = 0; i < 30; ++i) {
    const Quad raw = Shaken(kPage, i);
    const TrackerState& s = tracker.Update(Frame(i, raw));
    ASSERT_TRUE(s.has_outline);
    if (i >= 10) {
      raw_motion += LargestDistance(raw, last_raw);
      steady_motion += LargestDistance(s.outline, last_steady);
    }
    last_raw = raw;
    last_steady = s.outline;
    if (s.ready && first_ready < 0) first_ready = i;
    EXPECT_LT(LargestDistance(s.outline, kPage), 2.5f) << i;
  }
  EXPECT_LT(steady_motion, 0.25f * raw_motion);
  // 0.4 s at 30 frames a second, and not before.
  EXPECT_GE(first_ready, 12);
  EXPECT_LE(first_ready, 14);
}

TEST(OutlineTrackerTest, SlidingPageIsFollowedWithoutLag) {
  OutlineTracker tracker;
  for (int i = 0; i < 30; ++i) {
    const Quad truth = Shifted(kPage, -100 + 8.0f * i, 2.0f * i);  // 240 pixels a second
    const TrackerState& s = tracker.Update(Frame(i, Shaken(truth, i)));
    ASSERT_TRUE(s.has_outline);
    if (i >= 3) {
      EXPECT_LT(LargestDistance(s.outline, truth), 0.02f * 800) << i;
    }
    EXPECT_FALSE(s.ready) << i;
    if (i >= 3) {
      EXPECT_TRUE(s.reasons & kTrackMoving) << i;
    }
  }
}

// A slid page whose detections go wrong on some frames: missed, another
// candidate for two of its sides, or two sides moved by ten pixels. The
// outline goes on at the page's speed over them instead of stopping or
// taking them.
TEST(OutlineTrackerTest, SlidingPageIsCarriedOverBadDetections) {
  struct Case {
    const char* name;
    int first_bad, bad_frames;
    float bottom_shift;  // the bad detection's bottom side moved this far; 0: missed
  } cases[] = {{"missed", 10, 2, 0}, {"other candidate", 10, 3, 60}, {"two sides off", 12, 1, 10}};
  for (const Case& c : cases) {
    OutlineTracker tracker;
    for (int i = 0; i < 24; ++i) {
      const Quad truth = Shifted(kPage, -100 + 8.0f * i, 2.0f * i);
      Quad raw = truth;
      const bool bad = i >= c.first_bad && i < c.first_bad + c.bad_frames;
      if (bad) {
        raw[2].y += c.bottom_shift;
        raw[3].y += c.bottom_shift;
      }
      const TrackerState& s = tracker.Update(Frame(i, raw, !bad || c.bottom_shift != 0));
      ASSERT_TRUE(s.has_outline) << c.name << " " << i;
      if (i >= 3) {
        EXPECT_LT(LargestDistance(s.outline, truth), 0.02f * 800) << c.name << " " << i;
      }
      if (bad) {
        EXPECT_TRUE(s.held) << c.name << " " << i;
      }
    }
  }
}

// A page still but for the detector, which settles on another candidate for
// one side: that must persist for long before it is taken, and the outline
// then glides over to it, never stepping further than a shake would.
TEST(OutlineTrackerTest, AnotherCandidateForOneSideIsTakenLateAndSmoothly) {
  const TrackerOptions options;
  OutlineTracker tracker;
  Quad other = kPage;
  other[1].x += 25;
  other[2].x += 25;
  Quad last{};
  for (int i = 0; i < 60; ++i) {
    const TrackerState& s = tracker.Update(Frame(i, i < 15 ? kPage : other));
    const int since = i - 15;
    if (since >= 0 && since + 1 < options.candidate_confirm_frames) {
      EXPECT_LT(LargestDistance(s.outline, kPage), 0.5f) << i;
      EXPECT_TRUE(s.held) << i;
    }
    if (i > 0) {
      EXPECT_LT(LargestDistance(s.outline, last), 3.0f) << i;
    }
    last = s.outline;
  }
  EXPECT_LT(LargestDistance(tracker.state().outline, other), 0.5f);
  EXPECT_TRUE(tracker.state().ready);
}

// A detector that keeps flicking to another candidate for one side of a
// still page: the outline stays, and the capture is not held back by it.
TEST(OutlineTrackerTest, FlickerToAnotherCandidateForOneSideDoesNotDelayReady) {
  OutlineTracker tracker;
  Quad other = kPage;
  other[2].y += 30;
  other[3].y += 30;
  int first_ready = -1;
  for (int i = 0; i < 20; ++i) {
    const TrackerState& s = tracker.Update(Frame(i, (i / 2) % 2 == 1 ? other : kPage));
    EXPECT_LT(LargestDistance(s.outline, kPage), 0.5f) << i;
    if (s.ready && first_ready < 0) first_ready = i;
  }
  EXPECT_GE(first_ready, 12);
  EXPECT_LE(first_ready, 14);
}

// A page cut off by the bottom of the view, sliding slowly up: the corners
// on the border stay put while the others move, as another candidate's
// would, but the page is followed and never ready while it moves.
TEST(OutlineTrackerTest, PageCutByTheBorderIsFollowedAsItMoves) {
  OutlineTracker tracker;
  for (int i = 0; i < 30; ++i) {
    const float up = 4.0f * i;
    const Quad truth = {Point2f{160, 200 - up}, Point2f{480, 210 - up}, Point2f{480, 480},
                        Point2f{160, 480}};
    const TrackerState& s = tracker.Update(Frame(i, truth));
    EXPECT_LT(LargestDistance(s.outline, truth), 0.02f * 800) << i;
    EXPECT_FALSE(s.ready) << i;
  }
}

TEST(OutlineTrackerTest, JumpsToAnotherCandidateAreHeldOff) {
  OutlineTracker tracker;
  const Quad other = {Point2f{220, 160}, Point2f{420, 165}, Point2f{415, 330}, Point2f{225, 325}};
  for (int i = 0; i < 40; ++i) {
    // A flicker at 14 does not hold the capture back; the other candidate
    // coming back at 20 and 21 might be the page moving off, which ends the
    // stillness (the outline stays) until it has been still again for 0.4 s.
    const bool jump = i == 14 || i == 20 || i == 21;
    const TrackerState& s = tracker.Update(Frame(i, jump ? other : Shaken(kPage, i)));
    ASSERT_TRUE(s.has_outline) << i;
    EXPECT_LT(LargestDistance(s.outline, kPage), 2.5f) << i;
    EXPECT_EQ(s.held, jump) << i;
    EXPECT_EQ(s.ready, (i >= 12 && i < 21) || i >= 33) << i;
  }
}

TEST(OutlineTrackerTest, PersistentJumpIsFollowedLaterWhenThePageHadSettled) {
  struct Case {
    int still_frames;  // before the jump
    int needed;        // frames in a row that the new place takes
  } cases[] = {{3, TrackerOptions().confirm_frames}, {20, TrackerOptions().settled_confirm_frames}};
  const Quad moved = Shifted(kPage, 120, 0);
  for (const Case& c : cases) {
    OutlineTracker tracker;
    for (int i = 0; i < c.still_frames; ++i) tracker.Update(Frame(i, kPage));
    for (int k = 0; k < c.needed; ++k) {
      const TrackerState& s = tracker.Update(Frame(c.still_frames + k, moved));
      const Quad& expected = k + 1 < c.needed ? kPage : moved;
      EXPECT_LT(LargestDistance(s.outline, expected), 0.5f) << c.still_frames << " " << k;
    }
    EXPECT_EQ(tracker.state().still_seconds, 0) << c.still_frames;
  }
}

TEST(OutlineTrackerTest, MissedFramesKeepTheOutlineBrieflyThenDropIt) {
  OutlineTracker tracker;
  for (int i = 0; i < 20; ++i) tracker.Update(Frame(i, kPage));
  ASSERT_TRUE(tracker.state().ready);
  for (int i = 20; i < 23; ++i) {
    const TrackerState& s = tracker.Update(Frame(i, kPage, /*found=*/false));
    EXPECT_EQ(s.has_outline, i < 22) << i;
    EXPECT_FALSE(s.ready);
    EXPECT_TRUE(s.reasons & kTrackNotFound);
  }
  // Found again: a fresh outline, which must be still again before ready.
  const TrackerState& s = tracker.Update(Frame(23, kPage));
  EXPECT_TRUE(s.has_outline);
  EXPECT_TRUE(s.reasons & kTrackMoving);
}

TEST(OutlineTrackerTest, RestartsOnANewFrameSizeOrTimeGoingBack) {
  struct Case {
    const char* name;
    double time;
    int32_t width;
  } cases[] = {{"time back", 0.1, 640}, {"long gap", 3.0, 640}, {"other size", 20 / kFps, 800}};
  for (const Case& c : cases) {
    OutlineTracker tracker;
    for (int i = 0; i < 20; ++i) tracker.Update(Frame(i, kPage));
    ASSERT_TRUE(tracker.state().ready);
    TrackerFrame f = Frame(0, Shifted(kPage, 60, 0));
    f.time_seconds = c.time;
    f.width = c.width;
    const TrackerState& s = tracker.Update(f);
    EXPECT_FALSE(s.ready) << c.name;
    EXPECT_LT(LargestDistance(s.outline, f.corners), 1e-3f) << c.name;
  }
}

TEST(OutlineTrackerTest, OutlineComesBackInTheUprightFrame) {
  OutlineTracker tracker;
  TrackerFrame f = Frame(0, kPage);
  f.rotation_degrees = 90;
  const TrackerState& s = tracker.Update(f);
  EXPECT_EQ(s.width, 480);
  EXPECT_EQ(s.height, 640);
  // A quarter turn clockwise: the raster's bottom-left corner shows top-left.
  EXPECT_FLOAT_EQ(s.outline[0].x, 480 - kPage[3].y);
  EXPECT_FLOAT_EQ(s.outline[0].y, kPage[3].x);

  f.rotation_degrees = 45;
  f.time_seconds += 1 / kFps;
  EXPECT_FALSE(tracker.Update(f).has_outline);
}

TEST(OutlineTrackerTest, EachUnmetConditionIsReported) {
  struct Case {
    const char* name;
    float confidence;
    float scale;  // of the page about its centre
    float edge_width;
    uint32_t reasons;
  } cases[] = {
      {"ready", 0.9f, 1.0f, 1.5f, 0},
      {"too unsure to track", 0.1f, 1.0f, 1.5f, kTrackNotFound | kTrackMoving},
      {"sharpness not measured", 0.9f, 1.0f, -1.0f, 0},
      {"unsure", 0.3f, 1.0f, 1.5f, kTrackLowConfidence},
      {"small", 0.9f, 0.3f, 1.5f, kTrackTooSmall},
      {"blurred", 0.9f, 1.0f, 5.0f, kTrackBlurred},
      {"unmeasurable", 0.9f, 1.0f, NAN, kTrackBlurred},
      {"all", 0.3f, 0.3f, 6.0f, kTrackLowConfidence | kTrackTooSmall | kTrackBlurred},
  };
  for (const Case& c : cases) {
    Quad q = kPage;
    for (Point2f& p : q) {
      p.x = 320 + c.scale * (p.x - 320);
      p.y = 245 + c.scale * (p.y - 245);
    }
    OutlineTracker tracker;
    TrackerState s;
    for (int i = 0; i < 20; ++i) {
      TrackerFrame f = Frame(i, q);
      f.confidence = c.confidence;
      f.edge_width = c.edge_width;
      s = tracker.Update(f);
    }
    EXPECT_EQ(s.reasons, c.reasons) << c.name;
    EXPECT_EQ(s.ready, c.reasons == 0) << c.name;
  }
}

TEST(OutlineTrackerTest, NonFiniteCornersCountAsMissed) {
  OutlineTracker tracker;
  for (int i = 0; i < 5; ++i) tracker.Update(Frame(i, kPage));
  Quad bad = kPage;
  bad[2].x = NAN;
  const TrackerState& s = tracker.Update(Frame(5, bad));
  EXPECT_TRUE(s.held);
  EXPECT_TRUE(std::isfinite(s.outline[2].x));
}

}  // namespace
}  // namespace rectifier
