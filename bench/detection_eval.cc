// Measures the default and the accurate detection against the true corners
// of generated photos. Not a test: numbers for people and for
// scripts/detection_eval, which prints the table of both generators.
//
//   detection_eval [PHOTOS_PER_CASE [WIDTH HEIGHT]]
//     per hard case of testing/, seeds 1000 on: the mean Jaccard index
//     (overlap over union of the found quad and the true page, both clipped
//     to the frame) and the failures (Jaccard below 0.5), for each detector.
//   detection_eval --ours FIRST COUNT
//     one JSON line per picture of testing/'s generator (every hard case and
//     every scene without a page, seeds FIRST ... FIRST + COUNT - 1): its
//     truth and both detectors' answers.
//   detection_eval --frames LIST
//     the same for camera frames listed in the file LIST, one a line:
//     "NAME WIDTH HEIGHT LUMA JPEG", LUMA a plane of WIDTH x HEIGHT bytes,
//     the frame's chroma taken from JPEG, the same picture compressed.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/frame_list.h"
#include "detect/accurate/accurate_detector.h"
#include "detect/confidence.h"
#include "detect/document_detector.h"
#include "image/jpeg_io.h"
#include "testing/hard_cases.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

using Polygon = std::vector<Point2f>;

// The shoelace sum, with the modulo closing the polygon from its last point to its first. The sign
// tells the direction: (0,0), (2,0), (2,2), (0,2) gives +4, and the same points reversed give -4.
double SignedArea(const Polygon& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Point2f& u = p[i];
    const Point2f& v = p[(i + 1) % p.size()];
    a += static_cast<double>(u.x) * v.y - static_cast<double>(v.x) * u.y;
  }
  return a / 2;
}

// p clipped by the convex, counter-clockwise (in these axes) polygon c.
Polygon Clip(const Polygon& p, const Polygon& c) {
  // Cuts the polygon by the line through each edge of c in turn, each cut working on what the one
  // before left. Once nothing is left, the remaining edges are skipped.
  Polygon out = p;
  for (size_t i = 0; i < c.size() && !out.empty(); ++i) {
    const Point2f a = c[i], b = c[(i + 1) % c.size()];
    const auto side = [&](Point2f q) {
      // A cross product that is positive on the inner side of the edge from a to b. For a = (0,0),
      // b = (2,0) and q = (1,1) it is 2, so q is inside; a point on the line gives 0 and is kept.
      return static_cast<double>(b.x - a.x) * (q.y - a.y) - static_cast<double>(b.y - a.y) * (q.x - a.x);
    };
    Polygon in = out;
    out.clear();
    for (size_t j = 0; j < in.size(); ++j) {
      const Point2f s = in[j], e = in[(j + 1) % in.size()];
      const double ds = side(s), de = side(e);
      if (ds >= 0) out.push_back(s);
      if ((ds >= 0) != (de >= 0)) {
        // One of ds and de is negative and the other is not, so the divisor cannot be 0 and t lies
        // between 0 and 1. With ds = 3 and de = -1 the crossing is at t = 0.75 of the way from s
        // to e.
        const double t = ds / (ds - de);
        out.push_back({static_cast<float>(s.x + t * (e.x - s.x)), static_cast<float>(s.y + t * (e.y - s.y))});
      }
    }
  }
  return out;
}

// Clip keeps the positive side of each edge, so a clipping polygon in the other direction would
// lose its inside instead of its outside.
Polygon Ccw(Polygon p) {
  if (SignedArea(p) < 0) std::reverse(p.begin(), p.end());
  return p;
}

// Both quads are first clipped to the frame, so a page that runs off the picture is judged by its
// visible part alone.
double Jaccard(const std::array<Point2f, 4>& found, const test_support::Corners& truth, int w, int h) {
  const Polygon frame = Ccw({{0, 0}, {static_cast<float>(w), 0},
                             {static_cast<float>(w), static_cast<float>(h)}, {0, static_cast<float>(h)}});
  Polygon a = Ccw(Polygon(found.begin(), found.end()));
  Polygon b;
  for (const auto& c : truth) b.push_back({c.x, c.y});
  b = Ccw(b);
  a = Clip(a, frame);
  b = Clip(b, frame);
  // Fewer than three points enclose no area, which happens when a quad lies wholly outside the
  // frame.
  if (a.size() < 3 || b.size() < 3) return 0;
  const Polygon i = Clip(a, b);
  const double inter = i.size() < 3 ? 0 : std::fabs(SignedArea(i));
  // The overlap is in both areas and is taken off once: areas of 100 and 80 with an overlap of 60
  // make a union of 120 and an index of 0.5.
  const double uni = std::fabs(SignedArea(a)) + std::fabs(SignedArea(b)) - inter;
  return uni > 0 ? inter / uni : 0;
}

// Mean distance in pixels from the true corners inside the frame to the
// found ones, for the naming of the corners that fits best.
double CornerError(const DocumentDetection& d, const test_support::Photo& photo) {
  std::array<Point2f, 4> q;
  // Sides that yield no corners get a large fixed error. Main never averages it in, because Score
  // is 0 for the same sides.
  if (!QuadCorners(d.sides, &q)) return 1e3;
  const int w = photo.image.width, h = photo.image.height;
  double best = 1e9;
  // Tries the four rotations of the corner order, as the found quad may start at another corner
  // than the true one. A reversed order is not tried.
  for (int shift = 0; shift < 4; ++shift) {
    double sum = 0;
    int n = 0;
    for (int i = 0; i < 4; ++i) {
      const auto& t = photo.corners[(i + shift) % 4];
      // A corner outside the picture cannot be seen, so it is left out. The same corners drop out
      // at each shift, so the means are over equal counts and can be compared.
      if (t.x < 0 || t.y < 0 || t.x > w || t.y > h) continue;
      sum += std::sqrt((q[i].x - t.x) * (q[i].x - t.x) + (q[i].y - t.y) * (q[i].y - t.y));
      ++n;
    }
    if (n > 0) best = std::min(best, sum / n);
  }
  return best;
}

// Sides without four corners score 0, which Main counts as a failure; the `found` flag plays no
// part here.
double Score(const DocumentDetection& d, const test_support::Photo& photo) {
  std::array<Point2f, 4> q;
  if (!QuadCorners(d.sides, &q)) return 0;
  return Jaccard(q, photo.corners, photo.image.width, photo.image.height);
}

// Both detectors on one frame, as a JSON object's members.
void PrintDetections(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu) {
  DocumentDetection d[2];
  DetectDocument(luma, &d[0]);
  DetectDocumentAccurate(luma, vu, &d[1]);
  const char* names[2] = {"default", "accurate"};
  std::printf("\"detectors\": {");
  for (int k = 0; k < 2; ++k) {
    std::array<Point2f, 4> q;
    // Each detector's evidence from the planes it reads: the default one sees luma only.
    const DetectionEvidence e = GatherDetectionEvidence(luma, k ? vu : nullptr, d[k]);
    const float confidence = DetectionConfidence(e, k ? DetectorKind::kAccurate : DetectorKind::kDefault);
    std::printf("%s\"%s\": {\"found\": %s, \"score\": %.6g, \"confidence\": %.6g, ", k ? ", " : "",
                names[k], d[k].found ? "true" : "false", d[k].score, confidence);
    std::printf("\"features\": {\"quad\": %d, \"found\": %d, \"score\": %.9g, \"border_sides\": %d, "
                "\"area\": %.9g, \"min_coverage\": %.9g, \"mean_coverage\": %.9g, \"min_step\": %.9g, "
                "\"contrast\": %.9g, \"rim\": %.9g, \"spread\": %.9g, \"max_offset\": %.9g, \"mean_offset\": %.9g, \"max_extension\": %.9g, \"mean_extension\": %.9g}, \"corners\": ",
                e.quad, e.found, e.score, e.border_sides, e.area, e.min_coverage, e.mean_coverage,
                e.min_step, e.contrast, e.rim, e.spread, e.max_offset, e.mean_offset, e.max_extension, e.mean_extension);
    if (QuadCorners(d[k].sides, &q) && std::isfinite(q[0].x + q[0].y + q[1].x + q[1].y + q[2].x +
                                                     q[2].y + q[3].x + q[3].y)) {
      std::printf("[[%.3f, %.3f], [%.3f, %.3f], [%.3f, %.3f], [%.3f, %.3f]]", q[0].x, q[0].y, q[1].x,
                  q[1].y, q[2].x, q[2].y, q[3].x, q[3].y);
    } else {
      std::printf("null");
    }
    std::printf("}");
  }
  std::printf("}");
}

void PrintPhotoRow(const char* category, const char* name, bool page, const test_support::Photo& photo) {
  const Image<uint8_t> gray = test_support::ToGray(photo.image);
  const Image<uint8_t> vu = test_support::ToNv21Chroma(photo.image);
  const ImageView<uint8_t> vu_view = vu;
  std::printf("{\"generator\": \"testing\", \"name\": \"%s\", \"tags\": {\"case\": \"%s\"}, "
              "\"width\": %d, \"height\": %d, \"corners\": ",
              name, category, gray.width, gray.height);
  if (page) {
    const auto& c = photo.corners;
    std::printf("[[%.4f, %.4f], [%.4f, %.4f], [%.4f, %.4f], [%.4f, %.4f]], ", c[0].x, c[0].y, c[1].x,
                c[1].y, c[2].x, c[2].y, c[3].x, c[3].y);
  } else {
    std::printf("null, ");
  }
  PrintDetections(gray, &vu_view);
  std::printf("}\n");
}

int OursRows(uint32_t first, uint32_t count) {
  for (uint32_t s = first; s < first + count; ++s) {
    for (int c = 0; c < test_support::kHardCaseCount; ++c) {
      const auto hard = static_cast<test_support::HardCase>(c);
      const std::string name = std::string(test_support::HardCaseName(hard)) + "_" + std::to_string(s);
      PrintPhotoRow(test_support::HardCaseName(hard), name.c_str(), true,
                    test_support::MakeHardCasePhoto(hard, s));
    }
    for (int c = 0; c < test_support::kNoPageSceneCount; ++c) {
      const auto scene = static_cast<test_support::NoPageScene>(c);
      const std::string category = std::string("no_page_") + test_support::NoPageSceneName(scene);
      const std::string name = category + "_" + std::to_string(s);
      PrintPhotoRow(category.c_str(), name.c_str(), false, test_support::MakeNoPagePhoto(scene, s));
    }
    std::fflush(stdout);
  }
  return 0;
}

int FrameRows(const char* list_path) {
  int status = 0;
  const bool listed = bench::ForEachListedFrame(
      list_path,
      [](const char* name, const Image<uint8_t>& luma, const ImageView<uint8_t>* vu) {
        std::printf("{\"name\": \"%s\", ", name);
        PrintDetections(luma, vu);
        std::printf("}\n");
      },
      [&status](const char* name) {
        std::fprintf(stderr, "detection_eval: %s: cannot read the frame\n", name);
        status = 1;
      });
  if (!listed) {
    std::fprintf(stderr, "detection_eval: cannot read %s\n", list_path);
    return 1;
  }
  return status;
}

int Main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--ours") {
    return OursRows(static_cast<uint32_t>(std::atol(argv[2])), static_cast<uint32_t>(std::atol(argv[3])));
  }
  if (argc == 3 && std::string(argv[1]) == "--frames") return FrameRows(argv[2]);
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int width = argc > 3 ? std::atoi(argv[2]) : 640;
  const int height = argc > 3 ? std::atoi(argv[3]) : 480;
  std::printf("%-13s %5s | %8s %6s | %8s %6s %6s %7s | %7s %7s\n", "case", "n", "default", "fails",
              "accurate", "fails", "found", "err_px", "max_ms", "max_ms");
  double all[2] = {0, 0};
  int all_fail[2] = {0, 0}, total = 0;
  for (int c = 0; c < test_support::kHardCaseCount; ++c) {
    const auto hard = static_cast<test_support::HardCase>(c);
    double sum[2] = {0, 0};
    int fail[2] = {0, 0}, found = 0, good = 0;
    double error = 0, worst_ms[2] = {0, 0};
    // The first seeds tuned the detectors: judged from seed 1000 on.
    for (int s = 1000; s < 1000 + count; ++s) {
      // EVAL_ONLY=NAME:SEED runs that one photo.
      if (const char* only = std::getenv("EVAL_ONLY")) {
        if (std::string(only) != std::string(test_support::HardCaseName(hard)) + ":" + std::to_string(s)) {
          continue;
        }
      }
      const test_support::Photo photo = test_support::MakeHardCasePhoto(hard, s, width, height);
      const Image<uint8_t> gray = test_support::ToGray(photo.image);
      // EVAL_DUMP=DIR writes each photo there, to look at the failures.
      if (const char* dir = std::getenv("EVAL_DUMP")) {
        const std::string path = std::string(dir) + "/" + test_support::HardCaseName(hard) + "_" +
                                 std::to_string(s) + ".ppm";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
          std::fprintf(f, "P6\n%d %d\n255\n", photo.image.width, photo.image.height);
          std::fwrite(photo.image.data, 3, static_cast<size_t>(photo.image.width) * photo.image.height, f);
          std::fclose(f);
        }
      }
      const Image<uint8_t> vu = test_support::ToNv21Chroma(photo.image);
      DocumentDetection d[2];
      const auto t0 = std::chrono::steady_clock::now();
      DetectDocument(gray, &d[0]);
      const auto t1 = std::chrono::steady_clock::now();
      const ImageView<uint8_t> vu_view = vu;
      DetectDocumentAccurate(gray, &vu_view, &d[1]);
      const auto t2 = std::chrono::steady_clock::now();
      // Wall time, a rough guide only: bench/accurate_detect_bench measures.
      const double ms[2] = {std::chrono::duration<double, std::milli>(t1 - t0).count(),
                            std::chrono::duration<double, std::milli>(t2 - t1).count()};
      for (int k = 0; k < 2; ++k) worst_ms[k] = std::max(worst_ms[k], ms[k]);
      for (int k = 0; k < 2; ++k) {
        const double j = Score(d[k], photo);
        sum[k] += j;
        fail[k] += j < 0.5;
        // EVAL_VERBOSE lists the photos the accurate detection finds poorly.
        if (std::getenv("EVAL_VERBOSE") && k == 1 && j < 0.9) {
          std::array<Point2f, 4> q{};
          QuadCorners(d[1].sides, &q);
          std::printf("  %s seed %d: default %.3f accurate %.3f  found", test_support::HardCaseName(hard),
                      s, Score(d[0], photo), j);
          for (const Point2f& p : q) std::printf(" (%.0f %.0f)", p.x, p.y);
          std::printf("  true");
          for (const auto& p : photo.corners) std::printf(" (%.0f %.0f)", p.x, p.y);
          std::printf("\n");
        }
      }
      found += d[1].found;
      // Corner error over the pictures found (Jaccard 0.9 or more).
      if (Score(d[1], photo) >= 0.9) {
        error += CornerError(d[1], photo);
        ++good;
      }
    }
    std::printf("%-13s %5d | %8.3f %6d | %8.3f %6d %6d %7.2f | %7.1f %7.1f\n",
                test_support::HardCaseName(hard), count, sum[0] / count, fail[0], sum[1] / count, fail[1],
                found, good ? error / good : 0.0, worst_ms[0], worst_ms[1]);
    for (int k = 0; k < 2; ++k) {
      all[k] += sum[k];
      all_fail[k] += fail[k];
    }
    total += count;
  }
  std::printf("%-13s %5d | %8.3f %6d | %8.3f %6d\n", "overall", total, all[0] / total, all_fail[0],
              all[1] / total, all_fail[1]);
  return 0;
}

}  // namespace
}  // namespace rectifier

int main(int argc, char** argv) { return rectifier::Main(argc, argv); }
