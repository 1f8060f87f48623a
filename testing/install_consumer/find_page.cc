// Finds the page in a JPEG photo: FOUND SCORE and the four corners.
#include <cstdio>

#include <rectifier/detect/document_detector.h>
#include <rectifier/image/jpeg_io.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  rectifier::Image<uint8_t> gray;
  const absl::Status read = rectifier::ReadJpegFile(argv[1], 4, {}, nullptr, &gray);
  if (!read.ok()) return std::fprintf(stderr, "%s\n", read.ToString().c_str()), 1;
  rectifier::DocumentDetection detection;
  rectifier::DetectDocument(gray, &detection);
  std::printf("%s %.2f in %d x %d\n", detection.found ? "found" : "none", detection.score,
              gray.width, gray.height);
  return detection.found ? 0 : 3;
}
