// rectifier track FRAME.jpg... [--fps F]: a live preview played back from
// files: each frame detected in turn and fed to the outline tracker, one JSON
// line a frame with the raw outline, the steady one and whether to capture.
#include <memory>
#include <string>
#include <vector>

#include "pipeline/page_detection.h"
#include "pipeline/photo_reading.h"
#include "tools/commands.h"
#include "tools/detection.h"
#include "track/focus_measure.h"
#include "track/outline_tracker.h"

namespace rectifier {
namespace tools {
namespace {

struct TrackArgs {
  std::vector<std::string> frames;
  double fps = 30;
  int rotation = 0;
  std::string detector = "default";
};

nlohmann::ordered_json ReasonsJson(uint32_t reasons) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (uint32_t bit = 1; bit <= kTrackLowConfidence; bit <<= 1) {
    if (reasons & bit) list.push_back(TrackerReasonName(static_cast<TrackerReason>(bit)));
  }
  return list;
}

// One frame: detected in the raster as stored (the camera's), measured for
// focus, and tracked.
Outcome TrackOne(const TrackArgs& args, int index, OutlineTracker* tracker) {
  const std::string& path = args.frames[index];
  Outcome outcome;
  outcome.input = path;
  PhotoDetection detection;
  if (absl::Status s =
          DetectInJpeg(path, 0, args.detector, "raw", &detection, &outcome.warnings);
      !s.ok()) {
    return Failure(path, s);
  }
  TrackerFrame frame;
  frame.time_seconds = index / args.fps;
  frame.width = detection.width;
  frame.height = detection.height;
  frame.rotation_degrees = args.rotation;
  frame.found = detection.found && detection.have_corners;
  frame.confidence = detection.confidence;
  frame.corners = detection.corners;
  if (frame.found) {
    Image<uint8_t> gray;
    if (absl::Status s = ReadPhoto(path, detection.scale, GlobalReadSettings(), nullptr, &gray,
                                   &outcome.warnings);
        !s.ok()) {
      return Failure(path, s);
    }
    frame.edge_width = FocusEdgeWidth(gray, detection.corners);
  }
  const TrackerState& state = tracker->Update(frame);

  nlohmann::ordered_json& report = outcome.report;
  report["input"] = path;
  report["time"] = frame.time_seconds;
  report["frame"] = SizeJson(state.width, state.height);
  nlohmann::ordered_json raw;
  raw["found"] = frame.found;
  raw["confidence"] = frame.confidence;
  if (detection.have_corners) raw["corners"] = CornersJson(DisplayedCorners(detection));
  if (frame.found) raw["edge_width"] = frame.edge_width;
  report["raw"] = raw;
  report["steady"] = state.has_outline ? CornersJson(state.outline) : nlohmann::ordered_json();
  report["ready"] = state.ready;
  report["reasons"] = ReasonsJson(state.reasons);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  return outcome;
}

int TrackAll(const TrackArgs& args) {
  // Frames depend on the ones before: one at a time, in order. A frame that
  // cannot be read is a missed detection for the tracker.
  OutlineTracker tracker;
  int status = kExitOk;
  for (int i = 0; i < static_cast<int>(args.frames.size()); ++i) {
    Outcome outcome = TrackOne(args, i, &tracker);
    outcome.input = args.frames[i];
    if (outcome.exit_code != kExitOk) {
      TrackerFrame missed;
      missed.time_seconds = i / args.fps;
      // The frame as delivered: the upright one's sides swap back on a
      // quarter turn.
      const bool quarter = args.rotation == 90 || args.rotation == 270;
      missed.width = quarter ? tracker.state().height : tracker.state().width;
      missed.height = quarter ? tracker.state().width : tracker.state().height;
      missed.rotation_degrees = args.rotation;
      tracker.Update(missed);
    }
    const int code = Report(outcome, /*json_on_failure=*/true);
    if (code != kExitOk) status = code;
  }
  return status;
}

}  // namespace

void AddTrackCommand(CLI::App* app, Run* run) {
  auto args = std::make_shared<TrackArgs>();
  CLI::App* cmd = app->add_subcommand(
      "track", "follow the page over preview frames and say when to capture");
  cmd->add_option("FRAME", args->frames, "preview frames (JPEG), in order")->required();
  cmd->add_option("--fps", args->fps, "frames a second (default 30)")
      ->check(CLI::Range(0.1, 1000.0));
  cmd->add_option("--rotation", args->rotation,
                  "clockwise turn that shows the frames upright: 0, 90, 180 or 270")
      ->check(CLI::IsMember({0, 90, 180, 270}));
  AddDetectorOption(cmd, &args->detector);
  cmd->callback([args, run] { *run = [args] { return TrackAll(*args); }; });
}

}  // namespace tools
}  // namespace rectifier
