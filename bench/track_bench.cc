// The live preview's per-frame costs beside the detection they follow: the
// outline tracker's update, the focus measure on a 640 x 480 frame, and the
// default detection of the same frame.
#include <array>
#include <cmath>

#include "benchmark/benchmark.h"
#include "detect/document_detector.h"
#include "testing/synthetic_photo.h"
#include "track/focus_measure.h"
#include "track/outline_tracker.h"

namespace rectifier {
namespace {

struct Frame {
  Image<uint8_t> luma;
  std::array<Point2f, 4> corners;
};

const Frame& PageFrame() {
  static const Frame* frame = [] {
    const test_support::Photo photo = test_support::MakeDefaultPhoto(640, 480, 7);
    auto* f = new Frame{test_support::ToGray(photo.image), {}};
    for (int i = 0; i < 4; ++i) f->corners[i] = {photo.corners[i].x, photo.corners[i].y};
    return f;
  }();
  return *frame;
}

void BM_TrackerUpdate(benchmark::State& state) {
  const Frame& page = PageFrame();
  OutlineTracker tracker;
  TrackerFrame frame;
  frame.width = 640;
  frame.height = 480;
  frame.found = true;
  frame.confidence = 0.9f;
  frame.edge_width = 1.5f;
  int i = 0;
  for (auto _ : state) {
    frame.time_seconds = i / 30.0;
    // A shake of about a pixel, so every frame is filtered.
    for (int c = 0; c < 4; ++c) {
      frame.corners[c] = {page.corners[c].x + std::sin(1.7f * i + c),
                          page.corners[c].y + std::cos(2.3f * i + c)};
    }
    ++i;
    benchmark::DoNotOptimize(tracker.Update(frame).ready);
  }
}
BENCHMARK(BM_TrackerUpdate);

void BM_FocusEdgeWidth640x480(benchmark::State& state) {
  const Frame& page = PageFrame();
  for (auto _ : state) benchmark::DoNotOptimize(FocusEdgeWidth(page.luma, page.corners));
}
BENCHMARK(BM_FocusEdgeWidth640x480);

void BM_DefaultDetection640x480(benchmark::State& state) {
  const Frame& page = PageFrame();
  DocumentDetection detection;
  for (auto _ : state) {
    DetectDocument(page.luma, &detection);
    benchmark::DoNotOptimize(detection.score);
  }
}
BENCHMARK(BM_DefaultDetection640x480)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rectifier

BENCHMARK_MAIN();
