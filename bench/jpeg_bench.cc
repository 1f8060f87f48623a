// JPEG decoding and encoding of a 12-megapixel photo, and the colour stretch.
#include <chrono>

#include "bench/bench_photo.h"
#include "benchmark/benchmark.h"
#include "enhance/optimize_for_color.h"
#include "image/jpeg_io.h"

namespace rectifier {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Wall time from start to now on the steady clock, which system clock changes cannot move. Callers
// take start just before the loop and call this right after it, so setup stays out.
double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ReadJpegRgb(benchmark::State& state) {
  const std::string& path = TwelveMegapixelJpeg();
  // The benchmark argument is the scale denominator: 1 decodes at full size, 8 at an eighth of
  // each side.
  const int16_t denom = static_cast<int16_t>(state.range(0));
  Image<RgbPixel> image;
  const auto start = Clock::now();
  for (auto _ : state) {
    ReadJpegRgb(path.c_str(), denom, &image);
    benchmark::DoNotOptimize(image.data);
  }
  // The rate counts the photo's 12 million pixels even at denominator 8, so both arguments compare
  // as source pixels per second.
  ReportThroughput(state, 12e6, Seconds(start));
}
BENCHMARK(BM_ReadJpegRgb)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ReadJpegGray(benchmark::State& state) {
  const std::string& path = TwelveMegapixelJpeg();
  const int16_t denom = static_cast<int16_t>(state.range(0));
  Image<uint8_t> image;
  const auto start = Clock::now();
  for (auto _ : state) {
    ReadJpegGray(path.c_str(), denom, &image);
    benchmark::DoNotOptimize(image.data);
  }
  ReportThroughput(state, 12e6, Seconds(start));
}
BENCHMARK(BM_ReadJpegGray)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_WriteJpegRgb(benchmark::State& state) {
  Image<RgbPixel> image;
  // Decoded before the clock starts, so only encoding and writing the file are timed.
  ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &image);
  const std::string out = TwelveMegapixelJpeg() + ".out.jpg";
  const auto start = Clock::now();
  // The argument is the JPEG quality, 80 or 90; every iteration writes the same path again.
  for (auto _ : state) WriteJpegRgb(image, out.c_str(), static_cast<int>(state.range(0)));
  ReportThroughput(state, 12e6, Seconds(start));
  std::remove(out.c_str());
}
BENCHMARK(BM_WriteJpegRgb)->Arg(80)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_OptimizeForColor(benchmark::State& state) {
  Image<RgbPixel> image;
  ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &image);
  // A separate output keeps the input unchanged, so each iteration stretches the original photo
  // and not an already stretched one.
  Image<RgbPixel> out;
  const auto start = Clock::now();
  for (auto _ : state) {
    OptimizeForColor(image, &out);
    benchmark::DoNotOptimize(out.data);
  }
  ReportThroughput(state, 12e6, Seconds(start));
}
BENCHMARK(BM_OptimizeForColor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace rectifier

BENCHMARK_MAIN();
