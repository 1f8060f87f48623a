// A batch scan of 96 photos (2000 x 1500, as the sample) with the tool's batch
// runner, on 1, 2, 4, 8 threads and every core: what --jobs buys on this
// machine.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark.h"
#include "image/jpeg_io.h"
#include "testing/synthetic_photo.h"
#include "tools/batch.h"
#include "tools/scan_command.h"

namespace rectifier {
namespace bench {
namespace {

// A multiple of every job count measured, so that the last round keeps all
// threads busy: 50 photos on 8 threads (7 rounds, the last of 2) could not
// beat 0.89 N whatever the scan did.
constexpr int kPhotos = 96;

std::string& Folder() {
  static std::string* dir = new std::string;
  return *dir;
}

const std::vector<tools::BatchItem>& Items() {
  static const std::vector<tools::BatchItem>* items = [] {
    char pattern[] = "/tmp/batch_bench_XXXXXX";
    Folder() = mkdtemp(pattern);
    const std::string& dir = Folder();
    auto* list = new std::vector<tools::BatchItem>;
    for (int i = 0; i < kPhotos; ++i) {
      const std::string in = dir + "/photo_" + std::to_string(i) + ".jpg";
      const auto photo = test_support::MakeDefaultPhoto(2000, 1500, static_cast<uint32_t>(i + 1));
      WriteJpegRgb(photo.image, in.c_str(), 90);
      list->push_back({in, dir + "/page_" + std::to_string(i) + ".jpg"});
    }
    // 32 MB of photos and pages that no later run reads.
    std::atexit([] {
      for (const tools::BatchItem& item : Items()) {
        std::remove(item.input.c_str());
        std::remove(item.output.c_str());
      }
      rmdir(Folder().c_str());
    });
    return list;
  }();
  return *items;
}

void BM_ScanBatch(benchmark::State& state) {
  const auto& items = Items();
  const int jobs = static_cast<int>(state.range(0));
  tools::ScanSettings settings;
  int failed = 0;
  for (auto _ : state) {
    // `failed` is a plain int without a lock, so the count relies on the outcome callback running
    // on one thread at a time.
    tools::RunBatchItems(
        items, jobs, [&](const tools::BatchItem& item) { return tools::ScanOne(settings, item); },
        [&](const tools::Outcome& outcome) { failed += outcome.exit_code != 0; });
  }
  if (failed != 0) state.SkipWithError("a photo of the batch failed");
  // The library multiplies this by the iterations and divides by the time: 2 iterations of 50
  // photos in 10 s give 10 photos/s.
  state.counters["photos/s"] =
      benchmark::Counter(static_cast<double>(kPhotos), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["jobs"] = jobs;
}

// 1, 2, 4 and 8 jobs (how near N times one job's rate N jobs come), and one
// per core.
BENCHMARK(BM_ScanBatch)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(static_cast<int64_t>(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
}  // namespace bench
}  // namespace rectifier

BENCHMARK_MAIN();
