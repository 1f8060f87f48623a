// Writes JPEG files in the four codings, for measuring what readers spend on
// them.
//   make_hostile_jpegs claims DIR
//     DIR/claim_WxH_CODING_{gray,rgb}.jpg: 32 x 32 pictures whose headers
//     claim 16384 x 16384, 16383 x 16385, 30000 x 30000, 65500 x 65500 and
//     39483 x 65481, in every coding
//   make_hostile_jpegs photo WIDTH HEIGHT QUALITY CODING gray|rgb OUT.jpg
//     a generated photo of a page, in CODING (see JpegCodingName)
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/hostile_jpeg.h"
#include "testing/synthetic_photo.h"

namespace {

using rectifier::test_support::JpegCoding;

int Usage() {
  std::fprintf(stderr,
               "usage: make_hostile_jpegs claims DIR\n"
               "       make_hostile_jpegs photo WIDTH HEIGHT QUALITY CODING gray|rgb OUT.jpg\n");
  return 2;
}

int Claims(const std::string& dir) {
  mkdir(dir.c_str(), 0755);
  const int claims[][2] = {
      {16384, 16384}, {16383, 16385}, {30000, 30000}, {65500, 65500}, {39483, 65481}};
  for (const auto& claim : claims) {
    for (JpegCoding coding : rectifier::test_support::kAllJpegCodings) {
      for (bool gray : {true, false}) {
        const std::string path = dir + "/claim_" + std::to_string(claim[0]) + "x" +
                                 std::to_string(claim[1]) + "_" +
                                 rectifier::test_support::JpegCodingName(coding) +
                                 (gray ? "_gray" : "_rgb") + ".jpg";
        if (!rectifier::test_support::WriteFileBytes(
                path, rectifier::test_support::ClaimingJpeg(claim[0], claim[1], gray, coding))) {
          std::fprintf(stderr, "make_hostile_jpegs: cannot write %s\n", path.c_str());
          return 1;
        }
      }
    }
  }
  return 0;
}

int Photo(int width, int height, int quality, const std::string& coding_name, bool gray,
          const std::string& out) {
  for (JpegCoding coding : rectifier::test_support::kAllJpegCodings) {
    if (coding_name != rectifier::test_support::JpegCodingName(coding)) continue;
    const rectifier::test_support::Photo photo =
        rectifier::test_support::MakeDefaultPhoto(width, height, 7);
    const auto bytes = rectifier::test_support::EncodeJpeg(photo.image, gray, coding, quality);
    if (bytes.empty() || !rectifier::test_support::WriteFileBytes(out, bytes)) {
      std::fprintf(stderr, "make_hostile_jpegs: cannot write %s\n", out.c_str());
      return 1;
    }
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "claims" && argc == 3) return Claims(argv[2]);
  if (mode == "photo" && argc == 8) {
    const std::string colour = argv[6];
    if (colour != "gray" && colour != "rgb") return Usage();
    return Photo(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5],
                 colour == "gray", argv[7]);
  }
  return Usage();
}
