// Detection of pictures made to keep the quad search busy: fine hatching and
// weaves whose candidate lists run long, and fine grids whose lines pass the
// pair tests. Beside them, the plain search that scores every combination,
// on the candidates of the one that it can finish in time.
#include <cstdint>

#include "benchmark/benchmark.h"
#include "detect/document_detector.h"
#include "detect/quad_selector.h"
#include "detect/quad_selector_reference.h"

namespace rectifier {
namespace {

enum Pattern { kHatching, kWeave, kGrid };

Image<uint8_t> Picture(int w, int h, Pattern pattern) {
  Image<uint8_t> picture(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      bool on = false;
      switch (pattern) {
        case kHatching: on = (x + y) % 3 == 0; break;
        case kWeave: on = (x * 7 + y * 3) % 11 < 5; break;
        case kGrid: on = x % 6 == 0 || y % 6 == 0; break;
      }
      picture.At(x, y) = on ? 255 : 30;
    }
  }
  return picture;
}

void BM_Detect(benchmark::State& state, int w, int h, Pattern pattern) {
  const Image<uint8_t> picture = Picture(w, h, pattern);
  DetectionStages stages;
  for (auto _ : state) {
    DetectDocumentEdgesStages(picture, &stages);
    benchmark::DoNotOptimize(stages.best.score);
  }
  state.counters["scored"] = static_cast<double>(stages.best.scored);
}
BENCHMARK_CAPTURE(BM_Detect, Hatching7x268, 7, 268, kHatching)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, Hatching2000x30, 2000, 30, kHatching)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, Weave7x268, 7, 268, kWeave)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, Weave1503x166, 1503, 166, kWeave)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, Grid200x150, 200, 150, kGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Detect, Grid640x480, 640, 480, kGrid)->Unit(benchmark::kMillisecond);

// The quad search alone, tables and skips against every combination scored.
void BM_QuadSearch(benchmark::State& state, bool reference) {
  const Image<uint8_t> picture = Picture(1503, 166, kWeave);
  DetectionStages stages;
  DetectDocumentEdgesStages(picture, &stages);
  for (auto _ : state) {
    const QuadChoice best = reference ? SelectBestQuadReference(stages.candidates)
                                      : SelectBestQuad(stages.candidates);
    benchmark::DoNotOptimize(best.score);
  }
}
BENCHMARK_CAPTURE(BM_QuadSearch, Weave1503x166, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QuadSearch, Weave1503x166Reference, true)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rectifier

BENCHMARK_MAIN();
