// Writes the bundled sample photo: make_sample_photo OUT.jpg
#include <cstdio>

#include "image/jpeg_io.h"
#include "testing/synthetic_photo.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_photo OUT.jpg\n");
    return 2;
  }
  // The photo keeps the corners next to the image, so the list printed below describes exactly the
  // picture that was encoded.
  rectifier::test_support::Photo photo = rectifier::test_support::MakeDefaultPhoto(2000, 1500, 3);
  // A failed write ends the run before anything reaches stdout.
  if (!rectifier::WriteJpegRgb(photo.image, argv[1], 90)) return 1;
  std::printf("wrote %s; corners:", argv[1]);
  for (const auto& c : photo.corners) std::printf(" (%.1f, %.1f)", c.x, c.y);
  std::printf("\n");
  return 0;
}
