// pdf_of_jpegs OUT.pdf TITLE SECONDS PAPER DPI JPEG...: the C++ writer's
// document of the JPEGs, for the tests that hold other writers and readers
// to it.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pdf/pdf_writer.h"

int main(int argc, char** argv) {
  using rectifier::Paper;
  Paper paper;
  if (argc < 7 || !rectifier::ParsePaper(argv[4], &paper)) {
    std::fprintf(stderr, "usage: %s OUT.pdf TITLE SECONDS PAPER DPI JPEG...\n", argv[0]);
    return 2;
  }
  rectifier::PdfWriter writer;
  absl::Status status = writer.Open(argv[1], {argv[2], std::atoll(argv[3])});
  for (int i = 6; status.ok() && i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> jpeg{std::istreambuf_iterator<char>(in), {}};
    status = writer.AddJpegPage(jpeg.data(), jpeg.size(), paper, std::atoi(argv[5]));
    if (!status.ok()) std::fprintf(stderr, "%s: ", argv[i]);
  }
  if (status.ok()) status = writer.Close();
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", std::string(status.message()).c_str());
    return 1;
  }
  return 0;
}
