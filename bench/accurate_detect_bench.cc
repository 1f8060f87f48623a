// The accurate detection: a 640 x 480 NV21 frame (luma and chroma) of a
// page, of a uniform picture and of flat noise, frames of every hard case in
// turn (with the median and 99th percentile per frame), and a 12-megapixel
// JPEG decoded in colour at 1/8, decode included. Each includes the default
// detection it runs. Then the confidence of the accurate detection, alone,
// over the same frames.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_photo.h"
#include "benchmark/benchmark.h"
#include "detect/accurate/accurate_detector.h"
#include "detect/confidence.h"
#include "image/jpeg_io.h"
#include "testing/hard_cases.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

// One NV21 picture: luma has a byte per pixel, and vu holds the interleaved colour bytes at the
// same width but half the height, so 640 x 240 goes with a 640 x 480 luma.
struct Frame {
  Image<uint8_t> luma;
  Image<uint8_t> vu;
};

// Built on the first call and held through a pointer that is never deleted, so no destructor runs
// at exit. The benchmark calls it as an argument of RunFrame, which keeps the building out of the
// timed loop.
const Frame& PageFrame() {
  static const Frame* frame = [] {
    const test_support::Photo photo = test_support::MakeDefaultPhoto(640, 480, 7);
    return new Frame{test_support::ToGray(photo.image), test_support::ToNv21Chroma(photo.image)};
  }();
  return *frame;
}

// A gray frame of level 128 with noise of up to `amplitude` levels either way. The fixed start
// state gives the same noise in every run, and an amplitude of 0 makes the modulus 1, so each
// pixel is exactly 128.
Frame FlatFrame(int amplitude) {
  Frame f{Image<uint8_t>(640, 480), Image<uint8_t>(640, 240)};
  uint32_t state = 12345;
  for (int i = 0; i < 640 * 480; ++i) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat with short periods.
    // With amplitude 20 and a top byte of 200, 200 % 41 = 36 and the pixel is 128 + 36 - 20 = 144;
    // the range is 108 to 148.
    f.luma.data[i] = static_cast<uint8_t>(128 + static_cast<int>(state >> 24) % (2 * amplitude + 1) - amplitude);
  }
  // 128 is the zero point of both chroma channels, so the frame has no colour.
  for (int i = 0; i < 640 * 240; ++i) f.vu.data[i] = 128;
  return f;
}

// `frame` may be a temporary, as with FlatFrame: it lives until this call returns, so the view of
// its chroma stays valid through the loop.
void RunFrame(benchmark::State& state, const Frame& frame) {
  const ImageView<uint8_t> vu = frame.vu;
  DocumentDetection detection;
  for (auto _ : state) {
    DetectDocumentAccurate(frame.luma, &vu, &detection);
    benchmark::DoNotOptimize(detection.sides[0].data());
  }
}

void BM_AccuratePage640x480(benchmark::State& state) { RunFrame(state, PageFrame()); }
BENCHMARK(BM_AccuratePage640x480)->Unit(benchmark::kMillisecond);

void BM_AccurateUniform640x480(benchmark::State& state) { RunFrame(state, FlatFrame(0)); }
BENCHMARK(BM_AccurateUniform640x480)->Unit(benchmark::kMillisecond);

void BM_AccurateNoise640x480(benchmark::State& state) { RunFrame(state, FlatFrame(20)); }
BENCHMARK(BM_AccurateNoise640x480)->Unit(benchmark::kMillisecond);

// Frames lie case by case, ten seeds each, so frame 10 is the first of the second case. They are
// kept in memory so that generating them is not timed.
const std::vector<Frame>& HardCaseFrames() {
  static const std::vector<Frame>* frames = [] {
    auto* f = new std::vector<Frame>;
    for (int c = 0; c < test_support::kHardCaseCount; ++c) {
      for (uint32_t seed = 0; seed < 10; ++seed) {
        const test_support::Photo photo =
            test_support::MakeHardCasePhoto(static_cast<test_support::HardCase>(c), seed);
        f->push_back({test_support::ToGray(photo.image), test_support::ToNv21Chroma(photo.image)});
      }
    }
    return f;
  }();
  return *frames;
}

// One frame per iteration, the cases in turn; "p50_ms" and "p99_ms" are
// over the frames timed.
void BM_AccurateHardCases640x480(benchmark::State& state) {
  const std::vector<Frame>& frames = HardCaseFrames();
  DocumentDetection detection;
  std::vector<double> times;
  size_t i = 0;
  for (auto _ : state) {
    const Frame& f = frames[i++ % frames.size()];
    const ImageView<uint8_t> vu = f.vu;
    // The library reports only a time averaged over the iterations, so each frame is timed here as
    // well to get percentiles.
    const auto start = std::chrono::steady_clock::now();
    DetectDocumentAccurate(f.luma, &vu, &detection);
    benchmark::DoNotOptimize(detection.sides[0].data());
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // Without a sample, size() - 1 would wrap round and the indexing below would read past the end.
  if (times.empty()) return;
  std::sort(times.begin(), times.end());
  state.counters["p50_ms"] = times[times.size() / 2];
  // With 1100 samples this is index 1089, which leaves the ten slowest frames above it.
  state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
}
// A fixed count gives the percentiles the same number of samples in each run, and the library
// skips its search for an iteration count.
BENCHMARK(BM_AccurateHardCases640x480)->Unit(benchmark::kMillisecond)->Iterations(1100);

// The same frames' detections, once; then the confidence per iteration.
void BM_AccurateConfidenceHardCases640x480(benchmark::State& state) {
  const std::vector<Frame>& frames = HardCaseFrames();
  std::vector<DocumentDetection> detections(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const ImageView<uint8_t> vu = frames[i].vu;
    DetectDocumentAccurate(frames[i].luma, &vu, &detections[i]);
  }
  size_t i = 0;
  for (auto _ : state) {
    const size_t k = i++ % frames.size();
    const ImageView<uint8_t> vu = frames[k].vu;
    benchmark::DoNotOptimize(DetectionConfidence(frames[k].luma, &vu, detections[k], DetectorKind::kAccurate));
  }
}
BENCHMARK(BM_AccurateConfidenceHardCases640x480)->Unit(benchmark::kMicrosecond);

void BM_AccurateJpeg12MpAtScale8(benchmark::State& state) {
  // Fetched before the loop, since the first call generates and writes the JPEG.
  const std::string& path = bench::TwelveMegapixelJpeg();
  DocumentDetection detection;
  for (auto _ : state) {
    // Declared inside the loop so that each iteration also pays for a fresh image buffer, as a
    // single decode would.
    Image<RgbPixel> rgb;
    ReadJpegRgb(path.c_str(), 8, &rgb);
    DetectDocumentAccurate(rgb, &detection);
    benchmark::DoNotOptimize(detection.sides[0].data());
  }
}
BENCHMARK(BM_AccurateJpeg12MpAtScale8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rectifier

BENCHMARK_MAIN();
