// The library beside its yardsticks, measured in one run so that the ratios
// hold on any machine: the codec floor (decoding and encoding the same files
// with nothing in between) for the file-to-file enhancements and the scan,
// and OpenCV, on one thread, for detection (its usual contour recipe), the
// black-and-white page (cvtColor + adaptiveThreshold), the warp
// (warpPerspective, bilinear) and the whole scan as a user would write it
// with OpenCV (imread ... imwrite).
//
// Counters: x_floor / x_opencv are our fastest time over the peer's, the two
// run in turn in this run (ours_ms, peer_ms); peak_B/px is the heap that one of our calls holds beyond the
// decoded photo, per photo pixel (the codec's own mallocs are not seen; they
// are the floor's too).
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/bench_photo.h"
#include "bench/heap_count.h"
#include "benchmark/benchmark.h"
#include "detect/document_detector.h"
#include "enhance/enhancement.h"
#include "enhance/optimize_for_bw.h"
#include "image/jpeg_io.h"
#include "pipeline/page_job.h"
#include "rectify/homography.h"
#include "rectify/quad_rectifier.h"
#include "rectify/warp.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double kPhotoPixels = 12e6;
constexpr int kEnhanceQuality = 80;  // what the enhancement entry point writes
constexpr int kScanQuality = 90;
constexpr int16_t kDetectionScale = 8;
constexpr int kFrames = 300;
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
// Runs of each frame, of which the fastest counts: the distribution is then
// one of frames, not of the machine's noise.
constexpr int kFrameRuns = 5;
// A 6-megapixel A4 page.
constexpr int kPageWidth = 2060;
constexpr int kPageHeight = 2913;

double SecondsOf(const std::function<void()>& call) {
  const auto start = Clock::now();
  call();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `peer` and `call` in turn in every iteration, so that both meet the
// same machine (other work on it slows both alike), and reports under
// `counter` the fastest call over the fastest peer, with the peak heap of one
// call beyond what was live before it, per photo pixel, less `floor_bytes`.
// The benchmark's own time is the call's.
void RunAgainst(benchmark::State& state, const char* counter,
                const std::function<void()>& peer, double pixels, int64_t floor_bytes,
                const std::function<void()>& call) {
  double best = 1e30, best_peer = 1e30;
  int64_t peak = 0;
  for (auto _ : state) {
    best_peer = std::min(best_peer, SecondsOf(peer));
    const int64_t base = LiveHeapBytes();
    StartHeapPeak();
    const double seconds = SecondsOf(call);
    peak = std::max(peak, HeapPeakBytes() - base);
    best = std::min(best, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters[counter] = best / best_peer;
  state.counters["ours_ms"] = best * 1e3;
  state.counters["peer_ms"] = best_peer * 1e3;
  state.counters["MP/s"] = pixels / 1e6 / best;
  state.counters["peak_B/px"] = static_cast<double>(peak - floor_bytes) / pixels;
}

const std::string& OutputPath() {
  static const std::string path = TwelveMegapixelJpeg() + ".peer.jpg";
  return path;
}

const Image<RgbPixel>& Photo() {
  static const Image<RgbPixel>* photo = [] {
    auto* image = new Image<RgbPixel>;
    if (!ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, image)) std::abort();
    return image;
  }();
  return *photo;
}

cv::Mat AsMat(const Image<RgbPixel>& image) {
  return cv::Mat(image.height, image.width, CV_8UC3,
                 const_cast<RgbPixel*>(image.data));  // NOLINT: read only
}
cv::Mat AsMat(const Image<uint8_t>& image) {
  return cv::Mat(image.height, image.width, CV_8UC1, const_cast<uint8_t*>(image.data));
}

// ---------------------------------------------------------------------------
// Enhancement, file to file, against decoding the photo and encoding the
// method's own result.

struct EnhancedResult {
  EnhancementMethod applied;
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;
};

const EnhancedResult& ResultOf(EnhancementMethod method) {
  static EnhancedResult* results[5] = {};
  EnhancedResult*& r = results[static_cast<int>(method)];
  if (r == nullptr) {
    r = new EnhancedResult;
    r->applied = ApplyEnhancement(Photo(), method, &r->rgb, &r->gray);
  }
  return *r;
}

bool WriteResult(EnhancementMethod applied, const Image<RgbPixel>& rgb,
                 const Image<uint8_t>& gray, int quality) {
  return IsGrayResult(applied) ? WriteJpegGray(gray, OutputPath().c_str(), quality)
                               : WriteJpegRgb(rgb, OutputPath().c_str(), quality);
}

// Decoding the photo and encoding the method's own result.
std::function<void()> EnhanceFloor(EnhancementMethod method) {
  const EnhancedResult* r = &ResultOf(method);
  return [r] {
    Image<RgbPixel> photo;
    ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &photo);
    benchmark::DoNotOptimize(photo.data);
    WriteResult(r->applied, r->rgb, r->gray, kEnhanceQuality);
  };
}

void BM_CodecFloorEnhance(benchmark::State& state) {
  const auto method = static_cast<EnhancementMethod>(state.range(0));
  state.SetLabel(EnhancementMethodName(method));
  const EnhancedResult& r = ResultOf(method);
  for (auto _ : state) {
    Image<RgbPixel> photo;
    ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &photo);
    benchmark::DoNotOptimize(photo.data);
    WriteResult(r.applied, r.rgb, r.gray, kEnhanceQuality);
  }
}
BENCHMARK(BM_CodecFloorEnhance)
    ->DenseRange(1, 4)
    ->ArgName("method")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_EnhanceFile(benchmark::State& state) {
  const auto method = static_cast<EnhancementMethod>(state.range(0));
  state.SetLabel(EnhancementMethodName(method));
  // The decoded photo is the floor's own memory.
  const int64_t photo_bytes = static_cast<int64_t>(3 * kPhotoPixels);
  RunAgainst(state, "x_floor", EnhanceFloor(method), kPhotoPixels, photo_bytes, [method] {
    Image<RgbPixel> photo;
    ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &photo);
    Image<RgbPixel> rgb;
    Image<uint8_t> gray;
    const EnhancementMethod applied = ApplyEnhancement(photo, method, &rgb, &gray);
    WriteResult(applied, rgb, gray, kEnhanceQuality);
  });
}
BENCHMARK(BM_EnhanceFile)
    ->DenseRange(1, 4)
    ->ArgName("method")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The same with the RGB methods working in place in the decoded photo, as
// ApplyEnhancement allows: no second page.
void BM_EnhanceFileInPlace(benchmark::State& state) {
  const auto method = static_cast<EnhancementMethod>(state.range(0));
  state.SetLabel(EnhancementMethodName(method));
  const int64_t photo_bytes = static_cast<int64_t>(3 * kPhotoPixels);
  RunAgainst(state, "x_floor", EnhanceFloor(method), kPhotoPixels, photo_bytes, [method] {
    Image<RgbPixel> photo;
    ReadJpegRgb(TwelveMegapixelJpeg().c_str(), 1, &photo);
    Image<uint8_t> gray;
    const EnhancementMethod applied = ApplyEnhancement(photo, method, &photo, &gray);
    WriteResult(applied, photo, gray, kEnhanceQuality);
  });
}
BENCHMARK(BM_EnhanceFileInPlace)
    ->DenseRange(1, 4)
    ->ArgName("method")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The black-and-white kernel in memory against OpenCV's usual equivalent: a
// gray conversion and a mean-adaptive threshold of the same window.
constexpr int kBwWindow = 97;
constexpr double kBwOffset = 10;

void OpenCvBw(const cv::Mat& rgb) {
  cv::Mat gray, bw;
  cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
  cv::adaptiveThreshold(gray, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY, kBwWindow,
                        kBwOffset);
  benchmark::DoNotOptimize(bw.data);
}

void BM_OpenCvBw(benchmark::State& state) {
  const cv::Mat rgb = AsMat(Photo());
  for (auto _ : state) OpenCvBw(rgb);
}
BENCHMARK(BM_OpenCvBw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OptimizeForBw(benchmark::State& state) {
  const Image<RgbPixel>& photo = Photo();
  const cv::Mat rgb = AsMat(photo);
  RunAgainst(state, "x_opencv", [&] { OpenCvBw(rgb); }, kPhotoPixels, 0, [&] {
    Image<uint8_t> gray;
    OptimizeForBw(photo, &gray);
    benchmark::DoNotOptimize(gray.data);
  });
}
BENCHMARK(BM_OptimizeForBw)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_OpenCvGray(benchmark::State& state) {
  const cv::Mat rgb = AsMat(Photo());
  cv::Mat gray(rgb.rows, rgb.cols, CV_8UC1);
  for (auto _ : state) {
    cv::cvtColor(rgb, gray, cv::COLOR_RGB2GRAY);
    benchmark::DoNotOptimize(gray.data);
  }
}
BENCHMARK(BM_OpenCvGray)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgbToGray(benchmark::State& state) {
  const Image<RgbPixel>& photo = Photo();
  Image<uint8_t> gray(photo.width, photo.height);
  const cv::Mat rgb = AsMat(photo);
  cv::Mat cv_gray(rgb.rows, rgb.cols, CV_8UC1);
  const auto peer = [&] { cv::cvtColor(rgb, cv_gray, cv::COLOR_RGB2GRAY); };
  RunAgainst(state, "x_opencv", peer, kPhotoPixels, 0, [&] {
    RgbToGrayRow(photo.data, photo.size(), gray.data);
    benchmark::DoNotOptimize(gray.data);
  });
}
BENCHMARK(BM_RgbToGray)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---------------------------------------------------------------------------
// Detection of preview frames against OpenCV's usual recipe: blur, Canny,
// contours, and the largest contour that a polygon of four corners fits.

constexpr double kCannyLow = 75;
constexpr double kCannyHigh = 200;
constexpr double kPolygonTolerance = 0.02;  // of the contour's perimeter
constexpr int kContoursTried = 5;

bool OpenCvDetect(const cv::Mat& gray, std::vector<cv::Point>* quad) {
  cv::Mat blurred, edges;
  cv::GaussianBlur(gray, blurred, cv::Size(5, 5), 0);
  cv::Canny(blurred, edges, kCannyLow, kCannyHigh);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(edges, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
  std::vector<std::pair<double, size_t>> by_area;
  by_area.reserve(contours.size());
  for (size_t i = 0; i < contours.size(); ++i) {
    by_area.emplace_back(cv::contourArea(contours[i]), i);
  }
  const size_t tried = std::min<size_t>(kContoursTried, by_area.size());
  std::partial_sort(by_area.begin(), by_area.begin() + tried, by_area.end(),
                    [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t k = 0; k < tried; ++k) {
    const std::vector<cv::Point>& c = contours[by_area[k].second];
    std::vector<cv::Point> polygon;
    cv::approxPolyDP(c, polygon, kPolygonTolerance * cv::arcLength(c, true), true);
    if (polygon.size() == 4) {
      *quad = polygon;
      return true;
    }
  }
  return false;
}

const std::vector<Image<uint8_t>>& Frames() {
  static const std::vector<Image<uint8_t>>* frames = [] {
    auto* f = new std::vector<Image<uint8_t>>;
    for (int i = 0; i < kFrames; ++i) {
      f->push_back(test_support::ToGray(
          test_support::MakeDefaultPhoto(kFrameWidth, kFrameHeight, static_cast<uint32_t>(i + 1))
              .image));
    }
    return f;
  }();
  return *frames;
}

Image<uint8_t> FlatFrame(int noise) {
  Image<uint8_t> frame(kFrameWidth, kFrameHeight);
  uint32_t state = 12345;
  for (int i = 0; i < frame.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const int n = noise == 0 ? 0 : static_cast<int>((state >> 16) % (2 * noise + 1)) - noise;
    frame.data[i] = static_cast<uint8_t>(128 + n);
  }
  return frame;
}

struct Distribution {
  double median, p95, max;
};

Distribution Distribute(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  const auto at = [&](double q) {
    return times[std::min(times.size() - 1, static_cast<size_t>(q * (times.size() - 1) + 0.5))];
  };
  return {at(0.5), at(0.95), times.back()};
}

void ReportDistribution(benchmark::State& state, const char* prefix, const Distribution& d) {
  state.counters[std::string(prefix) + "_median_ms"] = d.median * 1e3;
  state.counters[std::string(prefix) + "_p95_ms"] = d.p95 * 1e3;
  state.counters[std::string(prefix) + "_max_ms"] = d.max * 1e3;
}

// One pass over all frames per iteration; each frame's time is its fastest.
void BM_DetectFrames(benchmark::State& state) {
  const std::vector<Image<uint8_t>>& frames = Frames();
  std::vector<double> ours(frames.size(), 1e30), theirs(frames.size(), 1e30);
  for (auto _ : state) {
    for (int run = 0; run < kFrameRuns; ++run) {
      for (size_t i = 0; i < frames.size(); ++i) {
        DocumentSides sides;
        ours[i] = std::min(ours[i], SecondsOf([&] { DetectDocumentEdges(frames[i], &sides); }));
        const cv::Mat gray = AsMat(frames[i]);
        std::vector<cv::Point> quad;
        theirs[i] = std::min(theirs[i], SecondsOf([&] { OpenCvDetect(gray, &quad); }));
      }
    }
  }
  const Distribution a = Distribute(ours), b = Distribute(theirs);
  ReportDistribution(state, "ours", a);
  ReportDistribution(state, "opencv", b);
  state.counters["x_opencv"] = a.median / b.median;
}
BENCHMARK(BM_DetectFrames)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A uniform frame and a flat one with +-2 levels of noise, run kFlatRuns
// times each way: the distribution of those runs.
constexpr int kFlatRuns = 50;

void BM_DetectFlat(benchmark::State& state) {
  const int noise = static_cast<int>(state.range(0));
  const Image<uint8_t> frame = FlatFrame(noise);
  const cv::Mat gray = AsMat(frame);
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    for (int run = 0; run < kFlatRuns; ++run) {
      DocumentSides sides;
      ours.push_back(SecondsOf([&] { DetectDocumentEdges(frame, &sides); }));
      std::vector<cv::Point> quad;
      theirs.push_back(SecondsOf([&] { OpenCvDetect(gray, &quad); }));
    }
  }
  const Distribution a = Distribute(ours), b = Distribute(theirs);
  ReportDistribution(state, "ours", a);
  ReportDistribution(state, "opencv", b);
  state.counters["x_opencv"] = a.median / b.median;
}
BENCHMARK(BM_DetectFlat)
    ->Arg(0)
    ->Arg(2)
    ->ArgName("noise")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---------------------------------------------------------------------------
// The warp of the 12 MP photo into a 6 MP page against warpPerspective with
// the same homography, bilinear, constant black border.

std::array<Point2f, 4> PhotoVertices() {
  static const std::array<Point2f, 4> vertices = [] {
    const test_support::Corners c = test_support::MakeDefaultPhoto(4000, 3000, 7).corners;
    return std::array<Point2f, 4>{
        {{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}}};
  }();
  return vertices;
}

void BM_Warp6MP(benchmark::State& state) {
  const Image<RgbPixel>& photo = Photo();
  const std::array<Point2f, 4> v = PhotoVertices();
  const Quad corners{v[1], v[2], v[3], v[0]};
  Matrix3x3 m;
  if (!RectangleToQuadHomography(corners, kPageWidth, kPageHeight, &m)) std::abort();
  // Ours maps row vectors [x y 1] * M; OpenCV's inverse map takes column vectors.
  const cv::Matx33f to_source(m.m00, m.m10, m.m20, m.m01, m.m11, m.m21, m.m02, m.m12, m.m22);
  const cv::Mat source = AsMat(photo);
  cv::Mat cv_page(kPageHeight, kPageWidth, CV_8UC3);
  const auto peer = [&] {
    cv::warpPerspective(source, cv_page, to_source, cv::Size(kPageWidth, kPageHeight),
                        cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT);
  };
  const double page_pixels = static_cast<double>(kPageWidth) * kPageHeight;
  // Both write into a page that already exists.
  Image<RgbPixel> page(kPageWidth, kPageHeight);
  RunAgainst(state, "x_opencv", peer, page_pixels, 0, [&] {
    WarpWithHomography(photo, m, page.MutableView());
    benchmark::DoNotOptimize(page.data);
  });
}
BENCHMARK(BM_Warp6MP)->Unit(benchmark::kMillisecond)->UseManualTime();

// ---------------------------------------------------------------------------
// The whole scan of the 12 MP JPEG against its codec steps: the gray decode at
// 1/8 for detection, the RGB decode of the region the page can reach and the
// page's encode.

struct ScanResult {
  EnhancementMethod applied;
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;
  PageOutline outline;  // in the photo's pixels (it has no EXIF turn)
};

// The page job, which decodes only the part of the photo the page can reach:
// into memory (for the floor's encode), or as scan and the natives do it,
// into the JPEG file, which takes the page's rows as they come.
void ScanOnce(EnhancementMethod method, const std::string& jpeg_path, ScanResult* result) {
  PageJobOptions job;
  job.source = PageSource::kDetect;
  job.detection_scale = kDetectionScale;
  job.method = method;
  job.sink.jpeg_path = jpeg_path;
  job.sink.quality = kScanQuality;
  PageJobResult page;
  if (!RunPageJob(TwelveMegapixelJpeg(), job, &page).ok()) std::abort();
  result->applied = page.applied;
  result->rgb = std::move(page.rgb);
  result->gray = std::move(page.gray);
  result->outline = page.outline;
}

void BM_Scan(benchmark::State& state) {
  const auto method = static_cast<EnhancementMethod>(state.range(0));
  ScanResult prepared;
  ScanOnce(method, "", &prepared);
  state.SetLabel(std::string(EnhancementMethodName(method)) + " -> " +
                 EnhancementMethodName(prepared.applied));
  const char* path = TwelveMegapixelJpeg().c_str();
  JpegReadOptions region;
  region.region = [&prepared](int32_t width, int32_t height) {
    return RectificationSourceRegion(prepared.outline, width, height);
  };
  const auto floor = [&] {
    Image<uint8_t> preview;
    ReadJpegGray(path, kDetectionScale, &preview);
    Image<RgbPixel> photo;
    ReadJpeg(path, 1, region, &photo, nullptr);
    benchmark::DoNotOptimize(photo.data);
    WriteResult(prepared.applied, prepared.rgb, prepared.gray, kScanQuality);
  };
  const int64_t photo_bytes = static_cast<int64_t>(3 * kPhotoPixels);
  RunAgainst(state, "x_floor", floor, kPhotoPixels, photo_bytes, [&] {
    ScanResult r;
    ScanOnce(method, OutputPath(), &r);
  });
  const int64_t page = static_cast<int64_t>(std::max(prepared.rgb.size(), prepared.gray.size()));
  state.counters["page_MP"] = static_cast<double>(page) / 1e6;
  // The same peak per page pixel. The region decode allocates the whole
  // photo and touches only the region: what it allocates is the floor, what
  // lies above it is ours.
  state.counters["above_region_B/page_px"] =
      state.counters["peak_B/px"] * kPhotoPixels / static_cast<double>(page);
}
BENCHMARK(BM_Scan)
    ->Arg(static_cast<int>(EnhancementMethod::kOptimizeForBw))
    ->Arg(static_cast<int>(EnhancementMethod::kAuto))
    ->ArgName("method")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// ---------------------------------------------------------------------------
// The whole scan against the program a user would write with OpenCV: read
// the photo, find the page on a 500-pixel copy by the contour recipe above,
// warp it to the size of its longer sides, threshold it as above and write
// it. Both read and write the same files at the same quality, bw.

constexpr int kProgramFrameHeight = 500;

double SideLength(const cv::Point2f& a, const cv::Point2f& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// The usual corner order by sums and differences of the coordinates:
// top-left, top-right, bottom-right, bottom-left.
std::array<cv::Point2f, 4> OrderCorners(const std::vector<cv::Point>& quad, double scale) {
  std::array<cv::Point2f, 4> p;
  for (int i = 0; i < 4; ++i) {
    p[i] = cv::Point2f(static_cast<float>(quad[i].x * scale), static_cast<float>(quad[i].y * scale));
  }
  std::array<cv::Point2f, 4> o = p;
  const auto sum = [](const cv::Point2f& q) { return q.x + q.y; };
  const auto diff = [](const cv::Point2f& q) { return q.y - q.x; };
  o[0] = *std::min_element(p.begin(), p.end(), [&](auto& a, auto& b) { return sum(a) < sum(b); });
  o[2] = *std::max_element(p.begin(), p.end(), [&](auto& a, auto& b) { return sum(a) < sum(b); });
  o[1] = *std::min_element(p.begin(), p.end(), [&](auto& a, auto& b) { return diff(a) < diff(b); });
  o[3] = *std::max_element(p.begin(), p.end(), [&](auto& a, auto& b) { return diff(a) < diff(b); });
  return o;
}

bool OpenCvScanProgram(const std::string& in, const std::string& out) {
  const cv::Mat photo = cv::imread(in, cv::IMREAD_COLOR);
  if (photo.empty()) return false;
  const double ratio = static_cast<double>(photo.rows) / kProgramFrameHeight;
  cv::Mat small, gray;
  cv::resize(photo, small,
             cv::Size(static_cast<int>(photo.cols / ratio), kProgramFrameHeight));
  cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
  std::vector<cv::Point> quad;
  if (!OpenCvDetect(gray, &quad)) return false;
  const std::array<cv::Point2f, 4> c = OrderCorners(quad, ratio);
  const float width = static_cast<float>(
      std::max(SideLength(c[0], c[1]), SideLength(c[3], c[2])));
  const float height = static_cast<float>(
      std::max(SideLength(c[0], c[3]), SideLength(c[1], c[2])));
  const cv::Point2f target[4] = {{0, 0}, {width - 1, 0}, {width - 1, height - 1}, {0, height - 1}};
  const cv::Mat m = cv::getPerspectiveTransform(c.data(), target);
  cv::Mat page, page_gray, bw;
  cv::warpPerspective(photo, page, m, cv::Size(static_cast<int>(width), static_cast<int>(height)));
  cv::cvtColor(page, page_gray, cv::COLOR_BGR2GRAY);
  cv::adaptiveThreshold(page_gray, bw, 255, cv::ADAPTIVE_THRESH_MEAN_C, cv::THRESH_BINARY,
                        kBwWindow, kBwOffset);
  return cv::imwrite(out, bw, {cv::IMWRITE_JPEG_QUALITY, kScanQuality});
}

void BM_ScanProgram(benchmark::State& state) {
  const std::string& in = TwelveMegapixelJpeg();
  const std::string peer_out = in + ".program.jpg";
  if (!OpenCvScanProgram(in, peer_out)) {
    state.SkipWithError("the OpenCV program found no page");
    return;
  }
  PageJobOptions job;
  job.source = PageSource::kDetect;
  job.detection_scale = kDetectionScale;
  job.method = EnhancementMethod::kOptimizeForBw;
  job.sink.jpeg_path = OutputPath();
  job.sink.quality = kScanQuality;
  RunAgainst(
      state, "x_opencv", [&] { OpenCvScanProgram(in, peer_out); }, kPhotoPixels, 0, [&] {
        PageJobResult result;
        if (!RunPageJob(in, job, &result).ok()) std::abort();
      });
  std::remove(peer_out.c_str());
}
BENCHMARK(BM_ScanProgram)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace bench
}  // namespace rectifier

int main(int argc, char** argv) {
  cv::setNumThreads(1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(rectifier::bench::OutputPath().c_str());
  return 0;
}
