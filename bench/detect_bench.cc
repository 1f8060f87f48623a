// Document detection: the live-preview path (a 640 x 480 gray frame) and a
// 12-megapixel JPEG decoded at 1/8, whole and stage by stage.
#include <algorithm>
#include <array>
#include <vector>

#include "bench/bench_photo.h"
#include "benchmark/benchmark.h"
#include "detect/document_detector.h"
#include "detect/edge_map.h"
#include "detect/gradients.h"
#include "detect/line_accumulator.h"
#include "detect/quad_selector.h"
#include "image/jpeg_io.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

// The frame is made on the first call and kept, so the benchmarks that share it time the same
// picture. Each fetches it before its loop, which leaves the cost of generating it out of the
// figures.
const Image<uint8_t>& PreviewFrame() {
  static const Image<uint8_t> frame =
      test_support::ToGray(test_support::MakeDefaultPhoto(640, 480, 7).image);
  return frame;
}

// The detection's intermediate results for one picture, for the stage timings.
DetectionStages RunStages(const Image<uint8_t>& gray) {
  DetectionStages s;
  // One full pass fills every field, so a stage benchmark can take its inputs from here without
  // running the earlier stages inside its own loop.
  DetectDocumentEdgesStages(gray, &s);
  return s;
}

void BM_DetectPreview640x480(benchmark::State& state) {
  const Image<uint8_t>& frame = PreviewFrame();
  DocumentSides sides;
  for (auto _ : state) {
    DetectDocumentEdges(frame, &sides);
    benchmark::DoNotOptimize(sides[0].data());
  }
}
BENCHMARK(BM_DetectPreview640x480)->Unit(benchmark::kMillisecond);

// The frames of peers_bench's detection row, one per iteration in turn: the
// profile of normal frames rather than of one.
const std::vector<Image<uint8_t>>& VariedFrames() {
  // Held through a pointer that is never deleted, so the 300 frames (640 x 480 bytes each, about
  // 92 MB) stay in memory until the process ends.
  static const std::vector<Image<uint8_t>>* frames = [] {
    constexpr int kFrames = 300;
    auto* f = new std::vector<Image<uint8_t>>;
    for (int i = 0; i < kFrames; ++i) {
      f->push_back(test_support::ToGray(
          test_support::MakeDefaultPhoto(640, 480, static_cast<uint32_t>(i + 1)).image));
    }
    return f;
  }();
  return *frames;
}

void BM_DetectVariedFrames640x480(benchmark::State& state) {
  const std::vector<Image<uint8_t>>& frames = VariedFrames();
  DocumentSides sides;
  size_t i = 0;
  for (auto _ : state) {
    DetectDocumentEdges(frames[i], &sides);
    benchmark::DoNotOptimize(sides[0].data());
    // Wraps from 299 to 0. The mean weighs the frames equally only over a multiple of 300
    // iterations: 450 would time the first 150 twice and the rest once.
    i = (i + 1) % frames.size();
  }
}
BENCHMARK(BM_DetectVariedFrames640x480)->Unit(benchmark::kMicrosecond);

void BM_DetectJpeg12MpAtScale8(benchmark::State& state) {
  // Fetched before the loop, because the first call writes the JPEG.
  const std::string& path = bench::TwelveMegapixelJpeg();
  DocumentSides sides;
  for (auto _ : state) {
    // Declared inside the loop, so each iteration starts with an empty image and also pays for its
    // storage, as a single detection from a file would.
    Image<uint8_t> gray;
    ReadJpegGray(path.c_str(), 8, &gray);
    DetectDocumentEdges(gray, &sides);
    benchmark::DoNotOptimize(sides[0].data());
  }
}
BENCHMARK(BM_DetectJpeg12MpAtScale8)->Unit(benchmark::kMillisecond);

// The decode alone, with the same call as in BM_DetectJpeg12MpAtScale8: the difference between the
// two times is roughly the detection's share.
void BM_DecodeJpeg12MpAtScale8(benchmark::State& state) {
  const std::string& path = bench::TwelveMegapixelJpeg();
  for (auto _ : state) {
    Image<uint8_t> gray;
    ReadJpegGray(path.c_str(), 8, &gray);
    benchmark::DoNotOptimize(gray.data);
  }
}
BENCHMARK(BM_DecodeJpeg12MpAtScale8)->Unit(benchmark::kMillisecond);

// Stages of the preview path.

void BM_StageResizeAndSmooth(benchmark::State& state) {
  const Image<uint8_t>& frame = PreviewFrame();
  Image<uint8_t> analysis;
  for (auto _ : state) {
    MakeAnalysisImage(frame, &analysis);
    benchmark::DoNotOptimize(analysis.data);
  }
}
BENCHMARK(BM_StageResizeAndSmooth)->Unit(benchmark::kMicrosecond);

void BM_StageGradientsAndOrientation(benchmark::State& state) {
  const DetectionStages s = RunStages(PreviewFrame());
  Image<int16_t> gx, gy;
  for (auto _ : state) {
    ComputeSobelX(s.analysis, &gx);
    ComputeSobelY(s.analysis, &gy);
    benchmark::DoNotOptimize(DominantOrientationAngle(gx, gy));
  }
}
BENCHMARK(BM_StageGradientsAndOrientation)->Unit(benchmark::kMicrosecond);

void BM_StageEdgeMaps(benchmark::State& state) {
  const DetectionStages s = RunStages(PreviewFrame());
  Image<uint8_t> edges;
  for (auto _ : state) {
    // One iteration builds the maps of both orientations, the second overwriting the first in
    // `edges`.
    for (int o = 0; o < 2; ++o) benchmark::DoNotOptimize(BuildEdgeMap(s.gx, s.gy, s.angles[o], &edges));
  }
}
BENCHMARK(BM_StageEdgeMaps)->Unit(benchmark::kMicrosecond);

void BM_StageVoteAndFit(benchmark::State& state) {
  const DetectionStages s = RunStages(PreviewFrame());
  for (auto _ : state) {
    // Fresh lists per iteration, so no lines carry over from the previous one.
    std::array<EdgeLineList, 4> lists;
    for (int o = 0; o < 2; ++o) {
      // Orientation 0 fills lists 0 and 2, orientation 1 fills lists 1 and 3.
      AccumulateLines(s.edges[o], s.angles[o], s.steps[o].dx, s.steps[o].dy, &lists[o],
                      &lists[o + 2]);
    }
    benchmark::DoNotOptimize(lists[0].data());
  }
}
BENCHMARK(BM_StageVoteAndFit)->Unit(benchmark::kMicrosecond);

void BM_StageQuadSearch(benchmark::State& state) {
  const DetectionStages s = RunStages(PreviewFrame());
  // The product of the four list sizes puts the time in proportion: 5 candidates in each list give
  // 625 combinations, and one empty list gives 0.
  state.counters["combinations"] = static_cast<double>(
      s.candidates[0].size() * s.candidates[1].size() * s.candidates[2].size() *
      s.candidates[3].size());
  for (auto _ : state) benchmark::DoNotOptimize(SelectBestQuad(s.candidates).score);
}
BENCHMARK(BM_StageQuadSearch)->Unit(benchmark::kMicrosecond);

void BM_DetectUniform640x480(benchmark::State& state) {
  Image<uint8_t> frame(640, 480);
  // With every pixel at 128 there is no gradient anywhere, so this times a frame without edges.
  std::fill(frame.data, frame.data + frame.size(), 128);
  DocumentSides sides;
  for (auto _ : state) DetectDocumentEdges(frame, &sides);
}
BENCHMARK(BM_DetectUniform640x480)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rectifier
// Stands outside the namespaces because it defines the program's main(), which runs the benchmarks
// registered above.
BENCHMARK_MAIN();
