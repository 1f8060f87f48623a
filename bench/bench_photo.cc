/*
 * Gives the benchmarks a common JPEG and a decode time to compare against. The photo is generated
 * on first request and its file is removed at exit; the decode time is measured on that same file.
 * Both results are kept in function statics, so a first request made inside a timed loop would add
 * the setup to the figures.
 */
#include "bench/bench_photo.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "image/jpeg_io.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace bench {

const std::string& TwelveMegapixelJpeg() {
  static const std::string* path = [] {
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps benchmarks that run at the same time from sharing a file.
    auto* p = new std::string(std::string(tmp ? tmp : "/tmp") + "/rectifier_bench_" +
                              std::to_string(getpid()) + ".jpg");
    test_support::Photo photo = test_support::MakeDefaultPhoto(4000, 3000, 7);
    if (!WriteJpegRgb(photo.image, p->c_str(), 90)) {
      std::fprintf(stderr, "cannot write %s\n", p->c_str());
      std::exit(1);
    }
    // The string behind the path is never deleted, so it can still be read at exit.
    std::atexit([] { std::remove(TwelveMegapixelJpeg().c_str()); });
    return p;
  }();
  return *path;
}

double DecodeSeconds() {
  static const double seconds = [] {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
      Image<RgbPixel> rgb;
      const auto start = std::chrono::steady_clock::now();
      ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &rgb);
      const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
      // The fastest run is the one least disturbed by other load.
      best = std::min(best, d.count());
    }
    return best;
  }();
  return seconds;
}

void ReportThroughput(benchmark::State& state, double pixels, double seconds) {
  const double iterations = static_cast<double>(state.iterations());
  state.counters["MP/s"] = benchmark::Counter(pixels * iterations / 1e6 / seconds);
  // Ten iterations in 2 s against a decode of 0.1 s give 0.2 / 0.1 = 2.
  state.counters["x_decode"] = benchmark::Counter(seconds / iterations / DecodeSeconds());
}

}  // namespace bench
}  // namespace rectifier
