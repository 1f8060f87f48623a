// The accurate detection's re-ranking terms of every quad it weighs, one
// JSON line per picture, for scripts/fit_rerank. Not a test.
//
//   rerank_terms --frames LIST      camera frames as bench/detection_eval reads them
//   rerank_terms --ours FIRST COUNT testing/'s hard cases, seeds FIRST on, with their truth
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/frame_list.h"
#include "detect/accurate/accurate_detector.h"
#include "image/jpeg_io.h"
#include "testing/hard_cases.h"
#include "testing/synthetic_photo.h"

namespace rectifier {
namespace {

// Runs the accurate detector on pictures and writes one JSON object per line, holding each
// recorded candidate's pass, score, rank, corners and terms. Both modes print the start of the
// object, let PrintCandidates add the "candidates" array, then close the brace and the line; a
// line parses only if the three come in that order. Generated pictures also carry their case, size
// and true corners, listed ones only a name. The command line picks the mode.
void PrintCandidates(ImageView<uint8_t> luma, const ImageView<uint8_t>* vu) {
  DocumentDetection d;
  std::vector<AccurateCandidate> record;
  // The detection in d is not printed; the candidates come from the record filled through the last
  // argument.
  DetectDocumentAccurate(luma, vu, &d, &record);
  std::printf("\"candidates\": [");
  for (size_t n = 0; n < record.size(); ++n) {
    const AccurateCandidate& r = record[n];
    // Nine significant digits bring a float back exactly when read again. The separator goes
    // before each item but the first, as JSON allows no trailing comma.
    std::printf("%s{\"pass\": %d, \"score\": %.9g, \"rank\": %.9g, \"corners\": [",
                n ? ", " : "", r.pass, r.score, r.rank);
    for (int k = 0; k < 4; ++k) {
      std::printf("%s[%.3f, %.3f]", k ? ", " : "", r.corner[k][0], r.corner[k][1]);
    }
    std::printf("], \"terms\": [");
    for (size_t t = 0; t < r.terms.size(); ++t) std::printf("%s%.9g", t ? ", " : "", r.terms[t]);
    std::printf("]}");
  }
  std::printf("]");
}

int Ours(uint32_t first, uint32_t count) {
  for (uint32_t s = first; s < first + count; ++s) {
    for (int c = 0; c < test_support::kHardCaseCount; ++c) {
      const auto hard = static_cast<test_support::HardCase>(c);
      const test_support::Photo photo = test_support::MakeHardCasePhoto(hard, s);
      const Image<uint8_t> gray = test_support::ToGray(photo.image);
      const Image<uint8_t> vu = test_support::ToNv21Chroma(photo.image);
      // PrintCandidates takes a pointer, so the view needs a name.
      const ImageView<uint8_t> vu_view = vu;
      const auto& q = photo.corners;
      std::printf("{\"name\": \"%s_%u\", \"case\": \"%s\", \"width\": %d, \"height\": %d, "
                  "\"truth\": [[%.4f, %.4f], [%.4f, %.4f], [%.4f, %.4f], [%.4f, %.4f]], ",
                  test_support::HardCaseName(hard), s, test_support::HardCaseName(hard), gray.width,
                  gray.height, q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y);
      PrintCandidates(gray, &vu_view);
      std::printf("}\n");
    }
    // Flushed once per seed, so a long run into a file grows by whole seeds.
    std::fflush(stdout);
  }
  return 0;
}

int Frames(const char* list_path) {
  const bool listed = bench::ForEachListedFrame(
      list_path, [](const char* name, const Image<uint8_t>& luma, const ImageView<uint8_t>* vu) {
        std::printf("{\"name\": \"%s\", ", name);
        PrintCandidates(luma, vu);
        std::printf("}\n");
      });
  // A failed walk of the list exits with 1; wrong usage exits with 2.
  return listed ? 0 : 1;
}

}  // namespace
}  // namespace rectifier

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--ours") {
    return rectifier::Ours(static_cast<uint32_t>(std::atol(argv[2])),
                           static_cast<uint32_t>(std::atol(argv[3])));
  }
  if (argc == 3 && std::string(argv[1]) == "--frames") return rectifier::Frames(argv[2]);
  std::fprintf(stderr, "usage: rerank_terms --frames LIST | --ours FIRST COUNT\n");
  return 2;
}
