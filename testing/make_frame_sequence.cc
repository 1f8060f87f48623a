// make_frame_sequence KIND SEED DIR [FRAMES]: writes a generated preview
// sequence (testing/frame_sequence) as DIR/frame_NNN.jpg, for trying
// `rectifier track` without a phone; KIND is still, slide, blurred, ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/jpeg_io.h"
#include "testing/frame_sequence.h"

int main(int argc, char** argv) {
  using namespace rectifier;
  using namespace rectifier::test_support;
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "usage: make_frame_sequence KIND SEED DIR [FRAMES]\n");
    return 2;
  }
  SequenceOptions options;
  bool known = false;
  for (int k = 0; k < kSequenceKindCount; ++k) {
    if (std::strcmp(argv[1], SequenceKindName(static_cast<SequenceKind>(k))) == 0) {
      options.kind = static_cast<SequenceKind>(k);
      known = true;
    }
  }
  if (!known) {
    std::fprintf(stderr, "make_frame_sequence: unknown kind '%s'\n", argv[1]);
    return 2;
  }
  options.seed = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
  if (argc == 5) options.frames = std::atoi(argv[4]);
  const std::vector<SequenceFrame> frames = MakeFrameSequence(options);
  for (size_t i = 0; i < frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%03zu.jpg", i);
    const std::string path = std::string(argv[3]) + name;
    if (!WriteJpegFile(ImageView<RgbPixel>(frames[i].image), path.c_str(), 92).ok()) {
      std::fprintf(stderr, "make_frame_sequence: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
