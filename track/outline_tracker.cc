#include "track/outline_tracker.h"

#include <algorithm>
#include <cmath>

#include "image/orientation.h"
#include "image/page_outline.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

constexpr float kTwoPi = static_cast<float>(2 * util::kPi);
// Frames of support that make a held-off detection more than a flicker.
constexpr int kChallengedFrames = 2;
// Longer gaps than this are a new session, not a slow frame.
constexpr double kMaxGapSeconds = 1.0;

// The share of a first-order low-pass filter's step taken in `dt` seconds at
// a cut-off of `hz`.
float Smoothing(float hz, float dt) {
  const float r = kTwoPi * hz * dt;
  return r / (r + 1.0f);
}

float Distance(Point2f a, Point2f b) { return util::Hypot(a.x - b.x, a.y - b.y); }

float LargestCornerDistance(const std::array<Point2f, 4>& a, const std::array<Point2f, 4>& b) {
  float d = 0;
  for (int i = 0; i < 4; ++i) d = std::max(d, Distance(a[i], b[i]));
  return d;
}

float SmallestCornerDistance(const std::array<Point2f, 4>& a, const std::array<Point2f, 4>& b) {
  float d = Distance(a[0], b[0]);
  for (int i = 1; i < 4; ++i) d = std::min(d, Distance(a[i], b[i]));
  return d;
}

bool Finite(const std::array<Point2f, 4>& q) {
  for (const Point2f& p : q) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  return true;
}

}  // namespace

const char* TrackerReasonName(TrackerReason reason) {
  switch (reason) {
    case kTrackNotFound: return "not found";
    case kTrackMoving: return "moving";
    case kTrackTooSmall: return "too small";
    case kTrackBlurred: return "blurred";
    case kTrackLowConfidence: return "low confidence";
  }
  return "unknown";
}

OutlineTracker::OutlineTracker(const TrackerOptions& options) : options_(options) {}

void OutlineTracker::Reset() {
  state_ = TrackerState();
  started_ = false;
  velocity_ = {};
  misses_ = 0;
  pending_frames_ = 0;
}

void OutlineTracker::Start(const std::array<Point2f, 4>& quad) {
  state_.has_outline = true;
  state_.outline = quad;
  state_.speed = 0;
  state_.still_seconds = 0;
  velocity_ = {};
  pending_frames_ = 0;
  age_seconds_ = 0;
}

void OutlineTracker::Follow(const std::array<Point2f, 4>& quad, float dt) {
  const float a_speed = Smoothing(options_.speed_cutoff_hz, dt);
  float speed = 0;
  for (int i = 0; i < 4; ++i) {
    Point2f& v = velocity_[i];
    const Point2f& p = state_.outline[i];
    v.x += a_speed * ((quad[i].x - p.x) / dt - v.x);
    v.y += a_speed * ((quad[i].y - p.y) / dt - v.y);
    speed += util::Hypot(v.x, v.y);
  }
  speed = speed * 0.25f / diagonal_;
  // A detector's jitter alone reads as a small speed: only speed beyond it
  // opens the filter.
  const float excess = std::max(0.0f, speed - options_.jitter_speed);
  const float a = Smoothing(options_.min_cutoff_hz + options_.cutoff_per_speed * excess, dt);
  for (int i = 0; i < 4; ++i) {
    Point2f& p = state_.outline[i];
    p.x += a * (quad[i].x - p.x);
    p.y += a * (quad[i].y - p.y);
  }
  state_.speed = speed;
}

void OutlineTracker::BeginIfNew(const TrackerFrame& frame, double dt_seconds) {
  if (started_ && frame.width == raw_width_ && frame.height == raw_height_ &&
      frame.rotation_degrees == rotation_ && dt_seconds > 0 && dt_seconds <= kMaxGapSeconds) {
    return;
  }
  Reset();
  started_ = true;
  raw_width_ = frame.width;
  raw_height_ = frame.height;
  rotation_ = frame.rotation_degrees;
  const int orientation = OrientationOfRotation(frame.rotation_degrees);
  DisplayedSize(orientation == 0 ? 1 : orientation, frame.width, frame.height, &state_.width,
                &state_.height);
  diagonal_ = std::max(1.0f, util::Hypot(static_cast<float>(frame.width),
                                         static_cast<float>(frame.height)));
}

bool OutlineTracker::Take(const std::array<Point2f, 4>& quad, float dt) {
  if (!state_.has_outline || dt == 0) {
    Start(quad);
    return true;
  }
  // Where the outline is heading: a page sliding at a steady speed stays
  // inside the gate.
  std::array<Point2f, 4> heading = state_.outline;
  for (int i = 0; i < 4; ++i) {
    heading[i].x += velocity_[i].x * dt;
    heading[i].y += velocity_[i].y * dt;
  }
  const float gate = options_.jump_gate * diagonal_;
  const float farthest = LargestCornerDistance(quad, heading);
  // A page moves as a whole; another candidate for one or two sides moves
  // only their corners.
  const bool follow = farthest <= options_.jitter_gate * diagonal_ ||
                      (farthest <= gate &&
                       SmallestCornerDistance(quad, heading) >= options_.rigid_share * farthest);
  if (follow) {
    // A challenger loses ground with every frame that agrees with the
    // outline, rather than all of it: a detector that alternates between two
    // candidates does not hand the outline to the other one.
    pending_frames_ = std::max(0, pending_frames_ - 1);
    Follow(quad, dt);
    return false;
  }
  // Frames agree on the far outline when each lies within the gate of the
  // one before.
  if (pending_frames_ > 0 && LargestCornerDistance(quad, pending_) <= gate) {
    ++pending_frames_;
  } else {
    pending_frames_ = 1;
  }
  pending_ = quad;
  // A page at rest that seems to leap elsewhere is most likely the detector
  // trying another candidate: it must persist for longer.
  const int needed = age_seconds_ >= options_.settled_seconds ? options_.settled_confirm_frames
                                                              : options_.confirm_frames;
  if (pending_frames_ >= needed) {
    Start(quad);
    return true;
  }
  state_.held = true;
  return false;
}

uint32_t OutlineTracker::Reasons(const TrackerFrame& frame, bool usable, float dt) const {
  uint32_t reasons = 0;
  if (!state_.has_outline || !usable) reasons |= kTrackNotFound;
  if (usable && frame.confidence < options_.min_confidence) reasons |= kTrackLowConfidence;
  // Still time is counted in whole frames: a sum of frame times a hair under
  // the goal must not keep waiting for one more frame.
  if (state_.still_seconds + 0.25 * dt < options_.steady_seconds) reasons |= kTrackMoving;
  if (state_.has_outline) {
    const float frame_area = static_cast<float>(frame.width) * static_cast<float>(frame.height);
    if (!(std::fabs(SignedArea2(state_.outline)) * 0.5 >= options_.min_area * frame_area)) {
      reasons |= kTrackTooSmall;
    }
  }
  if (!(frame.edge_width < 0) &&
      !(frame.edge_width <= options_.max_edge_width * diagonal_ / 800.0f)) {
    reasons |= kTrackBlurred;
  }
  return reasons;
}

const TrackerState& OutlineTracker::Update(const TrackerFrame& frame) {
  const double dt_seconds = frame.time_seconds - last_time_;
  BeginIfNew(frame, dt_seconds);
  const float dt = static_cast<float>(dt_seconds > 0 && dt_seconds <= kMaxGapSeconds
                                          ? dt_seconds
                                          : 0.0);
  last_time_ = frame.time_seconds;
  state_.held = false;
  bool restarted = false;

  const int orientation = OrientationOfRotation(frame.rotation_degrees);
  const bool usable = frame.found && frame.confidence >= options_.min_track_confidence &&
                      orientation != 0 && frame.width > 0 && frame.height > 0 &&
                      Finite(frame.corners);
  if (!usable) {
    state_.held = true;
    ++misses_;
    if (misses_ > options_.hold_frames) {
      state_.has_outline = false;
      pending_frames_ = 0;
    }
  } else {
    misses_ = 0;
    restarted = Take(QuadToDisplayed(frame.corners, orientation, frame.width, frame.height), dt);
  }
  if (state_.has_outline && !restarted) age_seconds_ += dt;

  // Still: the outline has stayed near where it was when it came to rest.
  // Still time grows on frames with a page, whether its detection was taken
  // or held off as a flicker to another candidate (the outline stays put),
  // not on frames without one; a challenger that keeps coming back may be the
  // page moving away, and ends it.
  if (!state_.has_outline || restarted || pending_frames_ >= kChallengedFrames ||
      LargestCornerDistance(state_.outline, anchor_) > options_.still_distance * diagonal_) {
    state_.still_seconds = 0;
    anchor_ = state_.outline;
  } else if (usable) {
    state_.still_seconds += dt;
  }
  state_.reasons = Reasons(frame, usable, dt);
  state_.ready = state_.reasons == 0;
  return state_;
}

}  // namespace rectifier
