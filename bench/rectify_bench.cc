// The warp of a 12-megapixel photo into a page of about 10 megapixels, in
// megapixels of output per second, beside the full-size decode of the same
// photo for scale.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "bench/bench_photo.h"
#include "benchmark/benchmark.h"
#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "rectify/homography.h"
#include "rectify/quad_rectifier.h"
#include "rectify/warp.h"
#include "rectify/warp_reference.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace bench {
namespace {

constexpr int kPhotoWidth = 4000;
constexpr int kPhotoHeight = 3000;
// The seed bench_photo.cc makes its photo with, for the same corners.
constexpr uint32_t kPhotoSeed = 7;
// An A4 page of about 10 megapixels.
constexpr int kPageWidth = 2660;
constexpr int kPageHeight = 3762;

const Image<RgbPixel>& Photo() {
  static const Image<RgbPixel>* photo = [] {
    auto* image = new Image<RgbPixel>;
    if (!ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, image)) {
      std::fprintf(stderr, "cannot read the benchmark photo\n");
      std::exit(1);
    }
    return image;
  }();
  return *photo;
}

// The page's corners in the benchmark photo, top-left first. Making the
// photo again is the only way to learn them, so it is done once.
std::array<Point2f, 4> Vertices() {
  static const std::array<Point2f, 4> vertices = [] {
    const test_support::Corners c =
        test_support::MakeDefaultPhoto(kPhotoWidth, kPhotoHeight, kPhotoSeed).corners;
    return std::array<Point2f, 4>{
        {{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}}};
  }();
  return vertices;
}

void SetMegapixelsPerSecond(benchmark::State& state, int64_t pixels) {
  state.counters["MP/s"] = benchmark::Counter(
      static_cast<double>(pixels) * 1e-6 * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_DecodeFullSize(benchmark::State& state) {
  TwelveMegapixelJpeg();  // made on first use, outside the timing
  for (auto _ : state) {
    Image<RgbPixel> photo;
    ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &photo);
    benchmark::DoNotOptimize(photo.data);
  }
  SetMegapixelsPerSecond(state, static_cast<int64_t>(kPhotoWidth) * kPhotoHeight);
}
BENCHMARK(BM_DecodeFullSize)->Unit(benchmark::kMillisecond);

void BM_WarpQuadToRectangle(benchmark::State& state) {
  const Image<RgbPixel>& photo = Photo();
  const std::array<Point2f, 4> v = Vertices();
  const Quad corners{v[1], v[2], v[3], v[0]};
  Image<RgbPixel> page;
  for (auto _ : state) {
    WarpQuadToRectangle(photo, corners, kPageWidth, kPageHeight, &page);
    benchmark::DoNotOptimize(page.data);
  }
  SetMegapixelsPerSecond(state, static_cast<int64_t>(kPageWidth) * kPageHeight);
}
BENCHMARK(BM_WarpQuadToRectangle)->Unit(benchmark::kMillisecond);

// The same warp with the page turned as it is stored (0, 1, 2, 3 quarter
// turns), beside the warp and a turn afterwards: what --rotate costs.
void BM_WarpQuadToTurnedRectangle(benchmark::State& state) {
  const Image<RgbPixel>& photo = Photo();
  const std::array<Point2f, 4> v = Vertices();
  const Quad corners{v[1], v[2], v[3], v[0]};
  const int turns = static_cast<int>(state.range(0));
  Image<RgbPixel> page;
  for (auto _ : state) {
    WarpQuadToTurnedRectangle(photo, corners, kPageWidth, kPageHeight, turns, &page);
    benchmark::DoNotOptimize(page.data);
  }
  SetMegapixelsPerSecond(state, static_cast<int64_t>(kPageWidth) * kPageHeight);
}
BENCHMARK(BM_WarpQuadToTurnedRectangle)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_WarpThenTurn(benchmark::State& state) {
  static constexpr int kTurnOrientation[4] = {1, 6, 3, 8};
  const Image<RgbPixel>& photo = Photo();
  const std::array<Point2f, 4> v = Vertices();
  const Quad corners{v[1], v[2], v[3], v[0]};
  const int turns = static_cast<int>(state.range(0));
  Image<RgbPixel> page, turned;
  for (auto _ : state) {
    WarpQuadToRectangle(photo, corners, kPageWidth, kPageHeight, &page);
    OrientUpright<RgbPixel>(page, kTurnOrientation[turns], &turned);
    benchmark::DoNotOptimize(turned.data);
  }
  SetMegapixelsPerSecond(state, static_cast<int64_t>(kPageWidth) * kPageHeight);
}
BENCHMARK(BM_WarpThenTurn)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

// The float blend that defines the result, for comparison.
void BM_WarpReference(benchmark::State& state) {
  const Image<RgbPixel>& photo = Photo();
  const std::array<Point2f, 4> v = Vertices();
  const float w = kPageWidth, h = kPageHeight;
  Image<float> homography;
  QuadToQuadHomography({v[1], v[2], v[3], v[0]}, {{{w, 0}, {w, h}, {0, h}, {0, 0}}},
                       &homography);
  Image<RgbPixel> page(kPageWidth, kPageHeight);
  for (auto _ : state) {
    WarpWithHomographyReference(photo, homography, &page);
    benchmark::DoNotOptimize(page.data);
  }
  SetMegapixelsPerSecond(state, static_cast<int64_t>(kPageWidth) * kPageHeight);
}
BENCHMARK(BM_WarpReference)->Unit(benchmark::kMillisecond);

// The whole geometry as the library runs it: the page gets its estimated
// size, smaller than above since the page fills only part of the photo.
void BM_RectifyFromVertices(benchmark::State& state) {
  const Image<RgbPixel>& photo = Photo();
  const PageOutline outline{Vertices(), kPhotoWidth, kPhotoHeight};
  Image<RgbPixel> page;
  for (auto _ : state) {
    RectifyFromVertices(outline, photo, &page);
    benchmark::DoNotOptimize(page.data);
  }
  state.counters["page_MP"] = static_cast<double>(page.size()) * 1e-6;
  SetMegapixelsPerSecond(state, page.size());
}
BENCHMARK(BM_RectifyFromVertices)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace rectifier

BENCHMARK_MAIN();
