#include "track/outline_tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "image/orientation.h"
#include "image/page_outline.h"
#include "util/portable_math.h"

namespace rectifier {
namespace {

constexpr float kTwoPi = static_cast<float>(2 * util::kPi);
// Frames of support that make a held-off detection more than a flicker.
constexpr int kChallengedFrames = 2;
// Detections followed before the outline's speed is trusted to carry it
// over frames without one.
constexpr int kSpeedFrames = 3;
// Pixels from the frame's edge within which a corner lies on its border.
constexpr float kBorder = 1.0f;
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

// How far the corners' steps from `from` to `to` stray from their mean, and
// the shortest step, over the corners that `use` marks.
void Steps(const std::array<Point2f, 4>& to, const std::array<Point2f, 4>& from,
           const std::array<bool, 4>& use, float* spread, float* shortest) {
  Point2f mean{0, 0};
  float used = 0;
  *shortest = std::numeric_limits<float>::infinity();
  for (int i = 0; i < 4; ++i) {
    if (!use[i]) continue;
    mean.x += to[i].x - from[i].x;
    mean.y += to[i].y - from[i].y;
    used += 1;
    *shortest = std::min(*shortest, Distance(to[i], from[i]));
  }
  mean.x /= used;
  mean.y /= used;
  *spread = 0;
  for (int i = 0; i < 4; ++i) {
    if (!use[i]) continue;
    *spread = std::max(*spread, util::Hypot(to[i].x - from[i].x - mean.x,
                                            to[i].y - from[i].y - mean.y));
  }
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
  coasted_frames_ = 0;
  glide_ = {};
}

void OutlineTracker::Start(const std::array<Point2f, 4>& quad) {
  state_.has_outline = true;
  outline_ = quad;
  glide_ = {};
  state_.speed = 0;
  state_.still_seconds = 0;
  velocity_ = {};
  pending_frames_ = 0;
  coasted_frames_ = 0;
  followed_frames_ = 0;
  age_seconds_ = 0;
}

std::array<Point2f, 4> OutlineTracker::Heading(float dt) const {
  // Only speed beyond what a detector's jitter reads as is carried forward:
  // a page at rest stays put.
  const float speed = state_.speed;
  const float share = speed > options_.jitter_speed ? (speed - options_.jitter_speed) / speed : 0;
  std::array<Point2f, 4> heading = outline_;
  for (int i = 0; i < 4; ++i) {
    heading[i].x += share * velocity_[i].x * dt;
    heading[i].y += share * velocity_[i].y * dt;
  }
  return heading;
}

void OutlineTracker::Follow(const std::array<Point2f, 4>& quad, float dt,
                            const std::array<bool, 4>& own) {
  const float a_speed = Smoothing(options_.speed_cutoff_hz, dt);
  // The page's speed is read off its own corners: one the detector placed
  // beyond the border, or on it, wanders more than the page moves.
  float speed = 0, counted = 0;
  for (int i = 0; i < 4; ++i) {
    Point2f& v = velocity_[i];
    const Point2f& p = outline_[i];
    v.x += a_speed * ((quad[i].x - p.x) / dt - v.x);
    v.y += a_speed * ((quad[i].y - p.y) / dt - v.y);
    if (own[i]) {
      speed += util::Hypot(v.x, v.y);
      counted += 1;
    }
  }
  state_.speed = speed / counted / diagonal_;
  // The filter averages the detections around where the outline is heading,
  // so a page sliding at a steady speed is not lagged behind; speed beyond
  // what jitter alone reads as opens it further.
  const std::array<Point2f, 4> heading = Heading(dt);
  const float excess = std::max(0.0f, state_.speed - options_.jitter_speed);
  const float a = Smoothing(options_.min_cutoff_hz + options_.cutoff_per_speed * excess, dt);
  for (int i = 0; i < 4; ++i) {
    Point2f& p = outline_[i];
    p.x = heading[i].x + a * (quad[i].x - heading[i].x);
    p.y = heading[i].y + a * (quad[i].y - heading[i].y);
  }
}

void OutlineTracker::Coast(float dt) {
  // A speed read from a frame or two may be a detection's error, not the
  // page's.
  if (coasted_frames_ >= options_.coast_frames || followed_frames_ < kSpeedFrames) return;
  ++coasted_frames_;
  outline_ = Heading(dt);
  // The longer the page goes unseen, the less its last speed is trusted: a
  // page that stopped meanwhile is not carried far past where it stopped.
  for (Point2f& v : velocity_) {
    v.x *= options_.coast_decay;
    v.y *= options_.coast_decay;
  }
}

std::array<Point2f, 4> OutlineTracker::Shown() const {
  std::array<Point2f, 4> shown = outline_;
  for (int i = 0; i < 4; ++i) {
    shown[i].x += glide_[i].x;
    shown[i].y += glide_[i].y;
  }
  return shown;
}

void OutlineTracker::Glide(float dt) {
  const float step = options_.glide_speed * diagonal_ * dt;
  for (Point2f& g : glide_) {
    const float length = util::Hypot(g.x, g.y);
    const float keep = length > step ? (length - step) / length : 0.0f;
    g.x *= keep;
    g.y *= keep;
  }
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
  const std::array<Point2f, 4> heading = Heading(dt);
  const float gate = options_.jump_gate * diagonal_;
  const float jitter = options_.jitter_gate * diagonal_;
  const float farthest = LargestCornerDistance(quad, heading);
  // A page moves as a whole, its corners by much the same step; another
  // candidate for some of the sides moves their corners only. A corner on
  // the frame's border is where the view cut the page, not one of its own,
  // and says nothing of either.
  const auto inside = [this](Point2f p) {
    return p.x > kBorder && p.y > kBorder && p.x < static_cast<float>(state_.width) - kBorder &&
           p.y < static_cast<float>(state_.height) - kBorder;
  };
  std::array<bool, 4> own;
  int owned = 0;
  for (int i = 0; i < 4; ++i) {
    own[i] = inside(quad[i]) && inside(heading[i]);
    owned += own[i];
  }
  // With fewer than two corners of its own, the corners on the border are
  // let in, but a held-off detection is then not known for another
  // candidate (its unmoved corners may be the border's).
  const bool judged = owned >= 2;
  if (!judged) own = {true, true, true, true};
  float spread, nearest;
  Steps(quad, heading, own, &spread, &nearest);
  const bool rigid = spread <= std::max(jitter, options_.rigid_share * farthest);
  const bool follow = farthest <= jitter || (farthest <= gate && rigid);
  if (follow) {
    // A challenger loses ground with every frame that agrees with the
    // outline, rather than all of it: a detector that alternates between two
    // candidates does not hand the outline to the other one.
    pending_frames_ = std::max(0, pending_frames_ - 1);
    coasted_frames_ = 0;
    ++followed_frames_;
    Follow(quad, dt, own);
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
  // A detection that keeps a corner where the outline is heading while
  // another leaps is the detector's other candidate for some of the sides,
  // not the page moving: it must persist for much longer. A page at rest
  // that seems to leap elsewhere as a whole is most likely the detector
  // trying another candidate too: it must persist for longer than a young
  // outline's.
  pending_partial_ = judged && !rigid && nearest <= options_.candidate_share * gate;
  const int needed = pending_partial_ ? options_.candidate_confirm_frames
                     : age_seconds_ >= options_.settled_seconds ? options_.settled_confirm_frames
                                                                : options_.confirm_frames;
  if (pending_frames_ >= needed) {
    // The settled outline of a page at rest glides over to a confirmed
    // candidate rather than leaping: the page did not move as a whole.
    const std::array<Point2f, 4> shown = Shown();
    const bool glide = !rigid && state_.speed <= options_.jitter_speed &&
                       age_seconds_ >= options_.settled_seconds;
    Start(quad);
    if (glide) {
      for (int i = 0; i < 4; ++i) glide_[i] = {shown[i].x - quad[i].x, shown[i].y - quad[i].y};
    }
    return true;
  }
  // Meanwhile the outline goes on where it was heading.
  state_.held = true;
  Coast(dt);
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
    } else if (state_.has_outline && dt > 0) {
      Coast(dt);
    }
  } else {
    misses_ = 0;
    restarted = Take(QuadToDisplayed(frame.corners, orientation, frame.width, frame.height), dt);
  }
  if (state_.has_outline && !restarted) age_seconds_ += dt;
  if (!state_.has_outline) glide_ = {};
  state_.outline = Shown();
  Glide(dt);

  // Still: the outline has stayed near where it was when it came to rest.
  // Still time grows on frames with a page, whether its detection was taken
  // or held off as a flicker to another candidate (the outline stays put),
  // not on frames without one; a challenger that keeps coming back may be the
  // page moving away, and ends it, unless it is another candidate for some
  // sides.
  if (!state_.has_outline || restarted ||
      (pending_frames_ >= kChallengedFrames && !pending_partial_) ||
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
