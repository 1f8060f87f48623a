// A steady page outline over a live camera preview, and when to take the
// photo.
//
// Each frame's detection is fed in order with its timestamp. The outline is
// smoothed while the page is still and follows at once when it moves: every
// corner passes a low-pass filter, around where the corner is heading at its
// speed, whose cut-off rises with that speed, so shake is averaged away and
// a slide is not lagged behind. A detection that does not fit where the
// outline is heading is held off, the outline going on at its speed
// meanwhile: one far away as a whole that persists is a page that moved
// (the outline jumps to it); one that moves some corners and not the others
// is the detector's other candidate for some sides, taken only when it
// persists for long, the outline then gliding over to it. Missed frames
// carry the outline on for a moment; a page gone for longer drops it.
//
// `ready` says the photo can be taken now: the outline has been still for a
// while, the detection is confident, the page fills enough of the frame and
// the frame is sharp. Each unmet condition is reported, so that an app can
// tell the user what to do.
//
// No allocation, no thread, a few hundred float operations a frame; the
// arithmetic is basic IEEE operations only, so results are the same on
// every platform.
#ifndef RECTIFIER_TRACK_OUTLINE_TRACKER_H_
#define RECTIFIER_TRACK_OUTLINE_TRACKER_H_

#include <array>
#include <cstdint>

#include "image/point.h"

namespace rectifier {

struct TrackerOptions {
  // Still for this long (seconds) before `ready`.
  double steady_seconds = 0.4;
  // The lowest detection confidence that counts for `ready`.
  float min_confidence = 0.5f;
  // The smallest share of the frame the outline must cover for `ready`.
  float min_area = 0.12f;
  // The widest edge (FocusEdgeWidth, pixels of a frame with an 800-pixel
  // diagonal; scaled to the frame's own) that counts as sharp. A sharp side
  // is 1-2 pixels wide; a Gaussian blur of sigma s widens it to about 2.5 s.
  float max_edge_width = 3.5f;
  // The outline is still while it stays this close (frame diagonals) to
  // where it came to rest.
  float still_distance = 0.006f;
  // A detection whose corners all lie within jitter_gate (frame diagonals)
  // of where the outline is heading is followed; so is one within jump_gate
  // whose corners' steps stray from their mean by at most rigid_share of the
  // farthest step (or jitter_gate), the page moving as a whole; corners on
  // the frame's border are left out of that. Any other is held off ...
  float jitter_gate = 0.004f;
  float jump_gate = 0.05f;
  float rigid_share = 0.4f;
  // ... until it has had this many more frames than the outline (frames in
  // a row when nothing else comes); this many when the outline has been
  // there for settled_seconds.
  int confirm_frames = 3;
  int settled_confirm_frames = 8;
  double settled_seconds = 0.2;
  // A held-off detection with a corner within candidate_share of jump_gate
  // of where the outline is heading is another candidate for some of the
  // sides, not a move of the page: this many frames.
  int candidate_confirm_frames = 15;
  float candidate_share = 0.5f;
  // While detections are missed or held off, the outline goes on at its
  // speed, which shrinks by coast_decay a frame, for at most coast_frames
  // frames in a row.
  int coast_frames = 4;
  float coast_decay = 0.5f;
  // The speed (frame diagonals per second) at which the outline shown
  // glides over to a confirmed candidate.
  float glide_speed = 0.1f;
  // Frames without a page during which the outline is kept; a detection less
  // confident than min_track_confidence counts as none.
  int hold_frames = 2;
  float min_track_confidence = 0.25f;
  // The corner filter: cut-off (Hz) at rest, its rise per diagonal/second of
  // speed beyond what a detector's jitter alone reads as, and the cut-off of
  // the speed estimate itself.
  float min_cutoff_hz = 0.3f;
  float cutoff_per_speed = 60.0f;
  float jitter_speed = 0.04f;
  float speed_cutoff_hz = 3.0f;
};

// What one frame gave.
struct TrackerFrame {
  double time_seconds = 0;
  // The frame as the camera delivered it, and the clockwise turn (0, 90,
  // 180, 270 degrees) that shows it upright. The outline comes back in the
  // upright frame.
  int32_t width = 0;
  int32_t height = 0;
  int rotation_degrees = 0;
  // The detection: whether a page was found, its confidence in [0, 1], and
  // its corners in the delivered frame, top-left, top-right, bottom-right,
  // bottom-left of the quad as detected.
  bool found = false;
  float confidence = 0;
  std::array<Point2f, 4> corners{};
  // FocusEdgeWidth of this frame; negative when not measured (sharpness is
  // then not a condition of `ready`).
  float edge_width = -1;
};

// Why the photo should not be taken yet; `reasons` is a set of these.
enum TrackerReason : uint32_t {
  kTrackNotFound = 1u << 0,       // no page in this frame
  kTrackMoving = 1u << 1,         // not still for long enough
  kTrackTooSmall = 1u << 2,       // the page covers too little of the frame
  kTrackBlurred = 1u << 3,        // the frame is not sharp
  kTrackLowConfidence = 1u << 4,  // the detection is not sure of the page
};

struct TrackerState {
  // The steady outline in the upright frame (width x height), top-left,
  // top-right, bottom-right, bottom-left as shown.
  bool has_outline = false;
  std::array<Point2f, 4> outline{};
  int32_t width = 0;
  int32_t height = 0;
  // This frame's detection was not taken (missed, or held off as a jump).
  bool held = false;
  // The outline's speed in frame diagonals per second, and how long it has
  // been still.
  float speed = 0;
  double still_seconds = 0;
  bool ready = false;
  uint32_t reasons = kTrackNotFound;
};

// Names of the reasons for reports: "not found", "moving", "too small",
// "blurred", "low confidence".
const char* TrackerReasonName(TrackerReason reason);

class OutlineTracker {
 public:
  explicit OutlineTracker(const TrackerOptions& options = TrackerOptions());

  // Takes the next frame. Frames must come in time order; a frame that goes
  // back in time, a gap of over a second, or a change of the frame's size or
  // rotation starts afresh.
  const TrackerState& Update(const TrackerFrame& frame);
  const TrackerState& state() const { return state_; }
  void Reset();

 private:
  // Starts afresh on the first frame, a new frame size or rotation, or a
  // step back in time or a long gap.
  void BeginIfNew(const TrackerFrame& frame, double dt_seconds);
  void Start(const std::array<Point2f, 4>& quad);
  // Takes a usable detection: followed, held off, or started from; true when
  // the outline started afresh from it.
  bool Take(const std::array<Point2f, 4>& quad, float dt);
  // Where the outline would be `dt` seconds on at its present speed.
  std::array<Point2f, 4> Heading(float dt) const;
  // `own` marks the corners that are the page's own, not the border's.
  void Follow(const std::array<Point2f, 4>& quad, float dt, const std::array<bool, 4>& own);
  // Moves the outline on to where it is heading, for a frame whose detection
  // is missed or held off.
  void Coast(float dt);
  // The outline shown, and its glide towards the filtered one.
  std::array<Point2f, 4> Shown() const;
  void Glide(float dt);
  uint32_t Reasons(const TrackerFrame& frame, bool usable, float dt) const;

  TrackerOptions options_;
  TrackerState state_;
  bool started_ = false;
  double last_time_ = 0;
  int32_t raw_width_ = 0;
  int32_t raw_height_ = 0;
  int rotation_ = 0;
  float diagonal_ = 1;
  // The filtered outline, and how far the one shown still is from it while
  // it glides over to a confirmed candidate.
  std::array<Point2f, 4> outline_{};
  std::array<Point2f, 4> glide_{};
  // Corner velocities (pixels per second), filtered.
  std::array<Point2f, 4> velocity_{};
  int misses_ = 0;
  // Where the outline came to rest.
  std::array<Point2f, 4> anchor_{};
  // A far detection waiting for confirmation, and how many frames agreed.
  std::array<Point2f, 4> pending_{};
  int pending_frames_ = 0;
  // The pending detection is another candidate for some sides (see Take).
  bool pending_partial_ = false;
  // Frames in a row the outline has coasted without a detection taken.
  int coasted_frames_ = 0;
  // Detections followed since the outline started.
  int followed_frames_ = 0;
  // How long the outline has been followed since it started.
  double age_seconds_ = 0;
};

}  // namespace rectifier

#endif  // RECTIFIER_TRACK_OUTLINE_TRACKER_H_
