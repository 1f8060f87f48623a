// Which way up by content: the time per page at scan sizes (A4 at 300 and
// 150 dpi, and a phone page of 12 megapixels' photo), on a generated page of
// text-like lines (the time hardly depends on what the lines say; the
// accuracy is upright_eval's).
#include <cstdint>

#include "benchmark/benchmark.h"
#include "enhance/page_orientation.h"
#include "image/image.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace bench {
namespace {

void BM_FindTextOrientation(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const Image<uint8_t> page = test_support::ToGray(test_support::MakeFlatPage(width, height, 7));
  for (auto _ : state) {
    TextOrientation found = FindTextOrientation(page);
    benchmark::DoNotOptimize(found);
  }
  state.counters["Mpx"] = width * static_cast<double>(height) / 1e6;
}
BENCHMARK(BM_FindTextOrientation)
    ->Args({2480, 3508})
    ->Args({1240, 1754})
    ->Args({2300, 3100})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace rectifier

BENCHMARK_MAIN();
