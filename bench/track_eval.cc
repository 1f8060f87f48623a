// The outline tracker on generated preview sequences, a table for people
// (not a test): every kind of sequence of testing/frame_sequence, detected
// frame by frame by either detector, tracked, and judged against the truth.
//
//   track_eval [--sequences N] [--detector default|accurate|both] [--seed S]
//              [--threads N] [--cache DIR] [--verbose]
//
// Sequence n of kind k has seed S + 97 n + k (S is 1000 unless told: tune
// on others). --cache keeps each sequence's detections in DIR, so that a
// change to the tracker alone is measured in seconds; empty it when a
// detector or the generator changes. --verbose prints what a summary hides:
// each jump, each slid frame beyond 2 %, each still sequence ready late.
//
// Per kind: the corners' movement between frames (median and 99th
// percentile, pixels) of the raw detections and of the steady outline; jumps
// of the steady outline (over 4 pixels between two frames of a still page);
// on a page slid across the desk, the share of frames after the first three
// whose raw detection and whose steady outline are within 2 % of the
// diagonal of the true corners (every corner), and the steady outline's share
// on the frames whose raw detection is; how many still, sharp sequences were
// ready within 0.6 s, and when; and false "ready" frames (the page moving,
// blurred with sigma >= 2, or not in view).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "detect/accurate/accurate_detector.h"
#include "detect/confidence.h"
#include "detect/document_detector.h"
#include "testing/frame_sequence.h"
#include "testing/synthetic_photo.h"
#include "track/focus_measure.h"
#include "track/outline_tracker.h"

namespace rectifier {
namespace {

using test_support::SequenceFrame;
using test_support::SequenceKind;

constexpr double kReadyDeadline = 0.6;
constexpr float kJumpPixels = 4.0f;
constexpr float kSlideTolerance = 2.0f;  // per cent of the diagonal

float Percentile(std::vector<float> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

float CornerDistance(const std::array<Point2f, 4>& a, const std::array<Point2f, 4>& b, int i) {
  return std::hypot(a[i].x - b[i].x, a[i].y - b[i].y);
}

// One frame as the tracker sees it, with the truth beside it: all that the
// measurement needs, so that it can be kept and replayed.
struct FrameRecord {
  TrackerFrame input;
  std::array<Point2f, 4> truth;
  bool page;
  bool moving;
  float blur_sigma;
};
static_assert(std::is_trivially_copyable<FrameRecord>::value, "records are kept as bytes");

std::vector<FrameRecord> Detect(const std::vector<SequenceFrame>& frames, bool accurate) {
  std::vector<FrameRecord> records(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const SequenceFrame& f = frames[i];
    const Image<uint8_t> luma = test_support::ToGray(f.image);
    DocumentDetection d;
    const Image<uint8_t> vu = test_support::ToNv21Chroma(f.image);
    const ImageView<uint8_t> vu_view = vu;
    if (accurate) {
      DetectDocumentAccurate(luma, &vu_view, &d);
    } else {
      DetectDocument(luma, &d);
    }
    FrameRecord& r = records[i];
    TrackerFrame& tf = r.input;
    tf.time_seconds = f.time_seconds;
    tf.width = luma.width;
    tf.height = luma.height;
    tf.confidence = DetectionConfidence(luma, accurate ? &vu_view : nullptr, d,
                                        accurate ? DetectorKind::kAccurate : DetectorKind::kDefault);
    tf.found = tf.confidence >= kConfidenceFound && QuadCorners(d.sides, &tf.corners);
    if (tf.found) tf.edge_width = FocusEdgeWidth(luma, tf.corners);
    for (int c = 0; c < 4; ++c) r.truth[c] = {f.corners[c].x, f.corners[c].y};
    r.page = f.page;
    r.moving = f.moving;
    r.blur_sigma = f.blur_sigma;
  }
  return records;
}

// The records of one sequence, from the cache when it holds them.
std::vector<FrameRecord> Records(const test_support::SequenceOptions& o, bool accurate,
                                 const std::string& cache) {
  std::string path;
  if (!cache.empty()) {
    path = cache + "/" + (accurate ? "accurate" : "default") + "_" +
           test_support::SequenceKindName(o.kind) + "_" + std::to_string(o.seed) + "_" +
           std::to_string(o.frames) + ".bin";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      std::vector<FrameRecord> records(o.frames);
      const size_t read = std::fread(records.data(), sizeof(FrameRecord), records.size(), f);
      std::fclose(f);
      if (read == records.size()) return records;
    }
  }
  std::vector<FrameRecord> records = Detect(test_support::MakeFrameSequence(o), accurate);
  if (!path.empty()) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(records.data(), sizeof(FrameRecord), records.size(), f);
      std::fclose(f);
    }
  }
  return records;
}

struct KindStats {
  std::vector<float> raw_motion, steady_motion, error, raw_error;
  int sequences = 0, jumps = 0, false_ready = 0, ready_frames = 0;
  int still_sharp = 0, ready_in_time = 0;
  std::vector<float> ready_time;
  std::string notes;  // --verbose
};

void Append(const std::vector<float>& from, std::vector<float>* to) {
  to->insert(to->end(), from.begin(), from.end());
}

void Join(const KindStats& e, KindStats* all) {
  Append(e.raw_motion, &all->raw_motion);
  Append(e.steady_motion, &all->steady_motion);
  Append(e.error, &all->error);
  Append(e.raw_error, &all->raw_error);
  Append(e.ready_time, &all->ready_time);
  all->sequences += e.sequences;
  all->jumps += e.jumps;
  all->false_ready += e.false_ready;
  all->ready_frames += e.ready_frames;
  all->still_sharp += e.still_sharp;
  all->ready_in_time += e.ready_in_time;
  all->notes += e.notes;
}

std::string QuadText(const std::array<Point2f, 4>& q) {
  char text[128];
  std::snprintf(text, sizeof text, "(%.1f,%.1f) (%.1f,%.1f) (%.1f,%.1f) (%.1f,%.1f)", q[0].x,
                q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y);
  return text;
}

std::string Reasons(uint32_t reasons) {
  std::string text;
  for (uint32_t bit = 1; bit <= kTrackLowConfidence; bit <<= 1) {
    if (reasons & bit) {
      if (!text.empty()) text += ",";
      text += TrackerReasonName(static_cast<TrackerReason>(bit));
    }
  }
  return text.empty() ? "ready" : text;
}

void RunSequence(const std::vector<FrameRecord>& frames, SequenceKind kind, uint32_t seed,
                 bool verbose, KindStats* stats) {
  OutlineTracker tracker;
  const bool expect_ready = kind == SequenceKind::kStill || kind == SequenceKind::kFlicker;
  bool have_prev = false;
  std::array<Point2f, 4> prev_raw{}, prev_steady{};
  bool prev_raw_found = false;
  double first_ready = -1;
  int found_frames = 0;
  std::string log;  // every frame, for the notes of a sequence that needs them
  bool noteworthy = false;
  char line[512];
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameRecord& f = frames[i];
    const TrackerFrame& tf = f.input;
    const TrackerState& s = tracker.Update(tf);

    found_frames += tf.found;
    const bool still = !f.moving;
    if (still && f.page && tf.found && prev_raw_found && i > 0 && !frames[i - 1].moving) {
      for (int c = 0; c < 4; ++c) stats->raw_motion.push_back(CornerDistance(tf.corners, prev_raw, c));
    }
    float largest = 0;
    if (still && f.page && s.has_outline && have_prev && !frames[i - 1].moving) {
      for (int c = 0; c < 4; ++c) {
        const float m = CornerDistance(s.outline, prev_steady, c);
        stats->steady_motion.push_back(m);
        largest = std::max(largest, m);
      }
      if (largest > kJumpPixels) {
        ++stats->jumps;
        noteworthy = true;
      }
    }
    const float diagonal = std::hypot(float(tf.width), float(tf.height));
    const auto error = [&](bool have, const std::array<Point2f, 4>& q) {
      float e = have ? 0.0f : INFINITY;
      for (int c = 0; c < 4 && have; ++c) e = std::max(e, CornerDistance(q, f.truth, c));
      return 100.0f * e / diagonal;
    };
    const float steady_error = error(s.has_outline, s.outline);
    const float raw_error = error(tf.found, tf.corners);
    if (kind == SequenceKind::kSlide && i >= 3) {
      stats->error.push_back(steady_error);
      stats->raw_error.push_back(raw_error);
      if (steady_error > kSlideTolerance) noteworthy = true;
    }
    const bool must_not = f.moving || !f.page || f.blur_sigma >= 2.0f;
    if (s.ready) {
      ++stats->ready_frames;
      if (must_not) {
        ++stats->false_ready;
        noteworthy = true;
      }
      if (first_ready < 0) first_ready = tf.time_seconds;
    }
    if (verbose) {
      std::snprintf(line, sizeof line,
                    "  %2zu %s%s conf %.2f edge %5.2f raw %6.2f%% steady %6.2f%% step %6.2f "
                    "speed %.3f still %.2f %s%s\n    raw %s\n    out %s\n",
                    i, f.moving ? "M" : "-", tf.found ? "F" : "-", tf.confidence, tf.edge_width,
                    raw_error, steady_error, largest, s.speed, s.still_seconds,
                    s.held ? "held " : "", Reasons(s.reasons).c_str(), QuadText(tf.corners).c_str(),
                    QuadText(s.outline).c_str());
      log += line;
    }
    have_prev = s.has_outline;
    prev_steady = s.outline;
    prev_raw = tf.corners;
    prev_raw_found = tf.found;
  }
  ++stats->sequences;
  // Sequences whose page the detector sees in most frames are the ones that
  // must become ready.
  if (expect_ready && found_frames * 10 >= static_cast<int>(frames.size()) * 9) {
    ++stats->still_sharp;
    if (first_ready >= 0 && first_ready <= kReadyDeadline) {
      ++stats->ready_in_time;
    } else {
      noteworthy = true;
    }
    if (first_ready >= 0) stats->ready_time.push_back(static_cast<float>(first_ready));
  }
  if (verbose && noteworthy) {
    std::snprintf(line, sizeof line, " %s seed %u: first ready %.2f s\n",
                  test_support::SequenceKindName(kind), seed, first_ready);
    stats->notes += line + log;
  }
}

}  // namespace
}  // namespace rectifier

int main(int argc, char** argv) {
  using namespace rectifier;
  int sequences = 30;
  uint32_t base_seed = 1000;
  int threads_wanted = 0;
  bool verbose = false;
  std::string which = "both", cache;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--sequences") && i + 1 < argc) {
      sequences = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--detector") && i + 1 < argc) {
      which = argv[++i];
    } else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) {
      base_seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads_wanted = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--cache") && i + 1 < argc) {
      cache = argv[++i];
    } else if (!std::strcmp(argv[i], "--verbose")) {
      verbose = true;
    } else {
      std::fprintf(stderr,
                   "usage: track_eval [--sequences N] [--detector default|accurate|both] "
                   "[--seed S] [--threads N] [--cache DIR] [--verbose]\n");
      return 2;
    }
  }
  std::printf("%-9s %-12s %5s %17s %17s %5s %20s %11s %10s %12s\n", "detector", "sequence", "n",
              "raw px med/p99", "steady med/p99", "jumps", "2% raw/steady/of-raw", "ready<0.6s", "ready t",
              "false ready");
  for (int accurate = 0; accurate < 2; ++accurate) {
    if ((accurate && which == "default") || (!accurate && which == "accurate")) continue;
    int total_false = 0, total_must_not = 0;
    for (int k = 0; k < test_support::kSequenceKindCount; ++k) {
      const auto kind = static_cast<SequenceKind>(k);
      // Sequences are independent: one thread each, their statistics joined
      // in sequence order.
      std::vector<KindStats> each(sequences);
      std::atomic<int> next{0};
      std::vector<std::thread> threads;
      const int thread_count = std::max(
          1, std::min<int>(sequences, threads_wanted > 0 ? threads_wanted
                                                         : std::thread::hardware_concurrency()));
      for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&] {
          for (int n; (n = next++) < sequences;) {
            test_support::SequenceOptions o;
            o.kind = kind;
            o.seed = base_seed + 97 * n + k;
            o.frames = kind == SequenceKind::kSlide || kind == SequenceKind::kLiftOut ? 30 : 24;
            RunSequence(Records(o, accurate, cache), kind, o.seed, verbose, &each[n]);
          }
        });
      }
      for (std::thread& t : threads) t.join();
      KindStats stats;
      for (const KindStats& e : each) Join(e, &stats);
      total_false += stats.false_ready;
      if (kind != SequenceKind::kStill && kind != SequenceKind::kFlicker) {
        total_must_not += stats.sequences;
      }
      char ready[32] = "-", ready_t[32] = "-";
      if (stats.still_sharp > 0) {
        std::snprintf(ready, sizeof ready, "%d/%d", stats.ready_in_time, stats.still_sharp);
        std::snprintf(ready_t, sizeof ready_t, "%.2f s", Percentile(stats.ready_time, 0.5));
      }
      const auto within = [](const std::vector<float>& errors) {
        return std::count_if(errors.begin(), errors.end(),
                             [](float e) { return e <= kSlideTolerance; });
      };
      // The last figure: the steady outline on the frames whose raw
      // detection is within 2 %, what the tracker alone answers for.
      int raw_right = 0, both_right = 0;
      for (size_t i = 0; i < stats.error.size(); ++i) {
        raw_right += stats.raw_error[i] <= kSlideTolerance;
        both_right += stats.raw_error[i] <= kSlideTolerance && stats.error[i] <= kSlideTolerance;
      }
      char error[32] = "-";
      if (!stats.error.empty()) {
        std::snprintf(error, sizeof error, "%.0f/%.0f/%.1f%%",
                      100.0 * within(stats.raw_error) / stats.raw_error.size(),
                      100.0 * within(stats.error) / stats.error.size(),
                      100.0 * both_right / std::max(1, raw_right));
      }
      std::printf("%-9s %-12s %5d %8.2f/%-8.2f %8.2f/%-8.2f %5d %20s %11s %10s %6d/%-5d\n",
                  accurate ? "accurate" : "default", test_support::SequenceKindName(kind),
                  stats.sequences, Percentile(stats.raw_motion, 0.5),
                  Percentile(stats.raw_motion, 0.99), Percentile(stats.steady_motion, 0.5),
                  Percentile(stats.steady_motion, 0.99), stats.jumps,
                  error, ready, ready_t, stats.false_ready,
                  stats.ready_frames);
      if (verbose) std::fputs(stats.notes.c_str(), stdout);
      std::fflush(stdout);
    }
    std::printf("%-9s false ready over %d sequences that must never be ready: %d frames\n",
                accurate ? "accurate" : "default", total_must_not, total_false);
  }
  return 0;
}
