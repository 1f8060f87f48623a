// The whole scan of a 12-megapixel JPEG, as an app does it, and its stages:
// decode for detection (gray at 1/8), detection, full decode, rectification
// (page size and warp), automatic enhancement, encode. The whole scan is the
// page job itself.
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bench_photo.h"
#include "benchmark/benchmark.h"
#include "detect/document_detector.h"
#include "enhance/enhancement.h"
#include "image/image.h"
#include "image/jpeg_io.h"
#include "pipeline/page_job.h"
#include "rectify/quad_rectifier.h"

namespace rectifier {
namespace bench {
namespace {

// Passed as the decoder's scale denominator: a 4000 by 3000 photo gives a preview of about 500 by
// 375.
constexpr int16_t kDetectionScale = 8;
constexpr int kQuality = 90;
constexpr double kPhotoPixels = 12e6;

struct Scan {
  Image<uint8_t> preview;
  DocumentSides sides;
  PageOutline outline;  // as detected, in the detection's frame
  Image<RgbPixel> photo;
  Image<RgbPixel> page;
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;
  EnhancementMethod applied = EnhancementMethod::kNone;
};

// Everything the stages need, computed once: the page job's own steps, the
// photo kept whole and the page before enhancement.
const Scan& Prepared() {
  static const Scan* scan = [] {
    auto* s = new Scan;
    const std::string& path = TwelveMegapixelJpeg();
    ReadJpegGray(path.c_str(), kDetectionScale, &s->preview);
    PageJobOptions job;
    job.source = PageSource::kDetect;
    job.detection_scale = kDetectionScale;
    job.keep_photo = true;
    PageJobResult result;
    if (!RunPageJob(path, job, &result).ok()) std::abort();
    s->sides = result.detection.sides;
    s->outline = DetectedOutline(result.detection);
    s->photo = std::move(result.photo);
    s->page = std::move(result.rgb);
    s->applied = ApplyEnhancement(s->page, EnhancementMethod::kAuto, &s->rgb, &s->gray);
    return s;
  }();
  return *scan;
}

// The whole scan and the encode stage share this path; each removes the file once its loop is
// done.
std::string OutputPath() { return TwelveMegapixelJpeg() + ".scan.jpg"; }

// The page job as scan runs it, into a JPEG file.
void BM_ScanWhole(benchmark::State& state) {
  PageJobOptions job;
  job.source = PageSource::kDetect;
  job.detection_scale = kDetectionScale;
  job.method = EnhancementMethod::kAuto;
  job.sink.jpeg_path = OutputPath();
  job.sink.quality = kQuality;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    PageJobResult result;
    if (!RunPageJob(TwelveMegapixelJpeg(), job, &result).ok()) {
      state.SkipWithError("the scan failed");
      break;
    }
  }
  ReportThroughput(state, kPhotoPixels,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  const Scan& s = Prepared();
  state.counters["page_MP"] = s.page.width * static_cast<double>(s.page.height) / 1e6;
  std::remove(job.sink.jpeg_path.c_str());
}
BENCHMARK(BM_ScanWhole)->Unit(benchmark::kMillisecond);

void BM_Scan1_DecodeForDetection(benchmark::State& state) {
  const char* path = TwelveMegapixelJpeg().c_str();
  Image<uint8_t> preview;
  for (auto _ : state) ReadJpegGray(path, kDetectionScale, &preview);
}
BENCHMARK(BM_Scan1_DecodeForDetection)->Unit(benchmark::kMillisecond);

void BM_Scan2_Detection(benchmark::State& state) {
  const Scan& s = Prepared();
  DocumentSides sides;
  for (auto _ : state) DetectDocumentEdges(s.preview, &sides);
}
BENCHMARK(BM_Scan2_Detection)->Unit(benchmark::kMillisecond);

void BM_Scan3_FullDecode(benchmark::State& state) {
  const char* path = TwelveMegapixelJpeg().c_str();
  Image<RgbPixel> photo;
  for (auto _ : state) ReadJpegRgb(path, 1, &photo);
}
BENCHMARK(BM_Scan3_FullDecode)->Unit(benchmark::kMillisecond);

// The decode that rectification needs: only the rows and columns the page
// can reach, with the same pixels there.
void BM_Scan3_RegionDecode(benchmark::State& state) {
  const char* path = TwelveMegapixelJpeg().c_str();
  const Scan& s = Prepared();
  JpegReadOptions options;
  options.region = [&s](int32_t width, int32_t height) {
    return RectificationSourceRegion(s.outline, width, height);
  };
  const PixelRect r = options.region(s.photo.width, s.photo.height);
  for (auto _ : state) {
    Image<RgbPixel> photo;
    ReadJpeg(path, 1, options, &photo, nullptr);
  }
  state.counters["region_share"] =
      static_cast<double>(r.x1 - r.x0) * (r.y1 - r.y0) /
      (static_cast<double>(s.photo.width) * s.photo.height);
}
BENCHMARK(BM_Scan3_RegionDecode)->Unit(benchmark::kMillisecond);

void BM_Scan4_Rectification(benchmark::State& state) {
  const Scan& s = Prepared();
  for (auto _ : state) {
    Image<RgbPixel> page;
    RectifyFromVertices(s.outline, s.photo, &page);
  }
}
BENCHMARK(BM_Scan4_Rectification)->Unit(benchmark::kMillisecond);

void BM_Scan5_EnhanceAuto(benchmark::State& state) {
  const Scan& s = Prepared();
  for (auto _ : state) {
    Image<RgbPixel> rgb;
    Image<uint8_t> gray;
    ApplyEnhancement(s.page, EnhancementMethod::kAuto, &rgb, &gray);
  }
  // The label names the method that kAuto settled on for this same page in Prepared.
  state.SetLabel(EnhancementMethodName(s.applied));
}
BENCHMARK(BM_Scan5_EnhanceAuto)->Unit(benchmark::kMillisecond);

// Encodes the page enhanced in Prepared, so neither enhancement nor decoding is in the time.
void BM_Scan6_Encode(benchmark::State& state) {
  const Scan& s = Prepared();
  const std::string out = OutputPath();
  for (auto _ : state) {
    if (IsGrayResult(s.applied)) {
      WriteJpegGray(s.gray, out.c_str(), kQuality);
    } else {
      WriteJpegRgb(s.rgb, out.c_str(), kQuality);
    }
  }
  std::remove(out.c_str());
}
BENCHMARK(BM_Scan6_Encode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace rectifier

BENCHMARK_MAIN();
