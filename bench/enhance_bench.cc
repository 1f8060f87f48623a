// Each enhancement on a 12- and a 48-megapixel photo: megapixels per second,
// time as a multiple of decoding the 12-megapixel JPEG (x_decode, scaled by
// pixel count for the larger photo), and the peak of the heap memory that one
// call holds beyond its input, in bytes per input pixel (peak_B/px).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bench/bench_photo.h"
#include "bench/heap_count.h"
#include "benchmark/benchmark.h"
#include "enhance/enhancement.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_bw_reference.h"
#include "image/filters.h"
#include "image/jpeg_io.h"

namespace rectifier {
namespace bench {
namespace {

const Image<RgbPixel>& Photo(int megapixels) {
  static const Image<RgbPixel>* twelve = [] {
    auto* image = new Image<RgbPixel>;
    if (!ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, image)) std::abort();
    return image;
  }();
  if (megapixels == 12) return *twelve;
  // 48 MP: the 12 MP photo doubled along both axes.
  static const Image<RgbPixel>* big = [] {
    auto* image = new Image<RgbPixel>;
    ResizeNearest(*twelve, 2.0f, 2.0f, image);
    return image;
  }();
  return *big;
}

// Seconds to decode the 12 MP JPEG at full size, the best of a few runs.
double DecodeSeconds() {
  static const double seconds = [] {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      Image<RgbPixel> image;
      const auto start = std::chrono::steady_clock::now();
      if (!ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &image)) std::abort();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      if (took.count() < best) best = took.count();
    }
    return best;
  }();
  return seconds;
}

// Runs `call` per iteration and reports the throughput, the ratio to the
// decode time of as many pixels and the peak heap of one call.
template <typename Call>
void Report(benchmark::State& state, int64_t pixels, Call call) {
  const double decode = DecodeSeconds() * static_cast<double>(pixels) / 12e6;
  int64_t peak = 0;
  double seconds = 0;
  for (auto _ : state) {
    const int64_t base = LiveHeapBytes();
    StartHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    call();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    seconds += took.count();
    peak = std::max(peak, HeapPeakBytes() - base);
  }
  const double per_call = seconds / static_cast<double>(state.iterations());
  state.counters["MP/s"] = static_cast<double>(pixels) / 1e6 / per_call;
  state.counters["x_decode"] = per_call / decode;
  state.counters["peak_B/px"] = static_cast<double>(peak) / static_cast<double>(pixels);
}

void BM_DecodeJpeg12MP(benchmark::State& state) {
  Report(state, 12000000, [] {
    Image<RgbPixel> image;
    ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &image);
    benchmark::DoNotOptimize(image.data);
  });
}
BENCHMARK(BM_DecodeJpeg12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Enhance(benchmark::State& state) {
  const auto method = static_cast<EnhancementMethod>(state.range(0));
  const Image<RgbPixel>& in = Photo(static_cast<int>(state.range(1)));
  state.SetLabel(EnhancementMethodName(method));
  Report(state, static_cast<int64_t>(in.width) * in.height, [&] {
    Image<RgbPixel> rgb;
    Image<uint8_t> gray;
    ApplyEnhancement(in, method, &rgb, &gray);
    benchmark::DoNotOptimize(rgb.data);
    benchmark::DoNotOptimize(gray.data);
  });
}
BENCHMARK(BM_Enhance)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {12, 48}})
    ->ArgNames({"method", "MP"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The parts of the black-and-white enhancement, on the 12 MP photo's gray.
const Image<uint8_t>& Gray12() {
  static const Image<uint8_t>* gray = [] {
    auto* image = new Image<uint8_t>;
    RgbToGrayReference(Photo(12), image);
    return image;
  }();
  return *gray;
}

void BM_RgbToGray(benchmark::State& state) {
  const Image<RgbPixel>& in = Photo(12);
  Image<uint8_t> gray(in.width, in.height);
  Report(state, in.size(), [&] {
    RgbToGrayRow(in.data, in.size(), gray.data);
    benchmark::DoNotOptimize(gray.data);
  });
}
BENCHMARK(BM_RgbToGray)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LocalMean48(benchmark::State& state) {
  const Image<uint8_t>& gray = Gray12();
  Image<uint8_t> work(gray.width, gray.height);
  Report(state, gray.size(), [&] {
    std::memcpy(work.data, gray.data, static_cast<size_t>(gray.size()));
    LocalMean(work, 48);
    benchmark::DoNotOptimize(work.data);
  });
}
BENCHMARK(BM_LocalMean48)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianSmooth5(benchmark::State& state) {
  const Image<uint8_t>& gray = Gray12();
  Report(state, gray.size(), [&] {
    Image<uint8_t> smooth;
    GaussianSmooth5(gray, &smooth);
    benchmark::DoNotOptimize(smooth.data);
  });
}
BENCHMARK(BM_GaussianSmooth5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench
}  // namespace rectifier

BENCHMARK_MAIN();
