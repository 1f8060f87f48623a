// A PDF of pages that are each one JPEG, written a page at a time.
//
// Each page's JPEG goes into the file byte for byte as a DCT image stream (no
// second encode), gray or colour as its frame says, drawn to fill the paper
// with its proportions kept. Every page is written out as it is added: what
// the writer holds is the offsets of the objects so far, whatever the number
// of pages. The document is written under a temporary name beside its path
// and moved onto the path at Close(); until then, and after any failure,
// nothing is at the path (an older file there is untouched) and nothing is
// left behind.
//
// Ours rather than a library's: the PDF libraries at hand hold the whole
// document until it is saved and bring fonts, compression and more that a
// document of JPEG pages does not need.
//
// The Java writer (PdfWriter.java) writes the same bytes for the same pages,
// title and creation time: a change to the layout here is a change there.
#ifndef RECTIFIER_PDF_PDF_WRITER_H_
#define RECTIFIER_PDF_PDF_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace rectifier {

// kAuto: the standard paper whose proportions are nearest the page's, within
// 3 %, else kFit. kFit: the page's own size at the given dots per inch.
enum class Paper { kAuto, kA4, kLetter, kLegal, kFit };

inline constexpr int kDefaultPdfDpi = 300;

// "auto", "a4", "letter", "legal", "fit"; false for anything else.
bool ParsePaper(absl::string_view name, Paper* paper);
const char* PaperName(Paper paper);

// Lengths in hundredths of a point (1/7200 inch): integers, so that both
// writers lay a page out to the same bytes.
struct PdfPageLayout {
  int64_t paper_width = 0;
  int64_t paper_height = 0;
  // The picture's place on the paper, from its bottom-left corner.
  int64_t image_x = 0;
  int64_t image_y = 0;
  int64_t image_width = 0;
  int64_t image_height = 0;
  // The picture's density on the paper (1 ... 65535), for the JPEG's header.
  int dots_per_inch = 0;
  // The paper chosen; kAuto resolves to one of the others.
  Paper paper = Paper::kFit;
};

// Where a picture of width x height pixels (both > 0) goes. A standard paper
// is turned to landscape for a picture wider than tall. `dpi` (> 0) counts for
// kFit, and for kAuto when no paper is near.
PdfPageLayout LayOutPdfPage(Paper paper, int dpi, int32_t width, int32_t height);

// What a JPEG's frame header says, for its image stream.
struct JpegFrame {
  int32_t width = 0;
  int32_t height = 0;
  int components = 0;  // 1 or 3
};

// The frame of the JPEG in `data`, or why it cannot be a page: "not a JPEG",
// "JPEG without a frame header", "JPEG of 12-bit samples", "JPEG of 4
// components" (only gray and colour pictures are pages), "JPEG of no size".
absl::Status ReadJpegFrame(const uint8_t* data, size_t size, JpegFrame* frame);

struct PdfDocumentInfo {
  // Any UTF-8; empty for none.
  std::string title;
  // Seconds since 1970 (UTC); negative for the time of Open().
  int64_t creation_time = -1;
};

class PdfWriter {
 public:
  PdfWriter() = default;
  // A document not closed is abandoned.
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Starts the document that Close() puts at `path`: "cannot write: REASON"
  // when the temporary file beside it cannot be made.
  absl::Status Open(const std::string& path, const PdfDocumentInfo& info);

  // Adds a page with the JPEG's bytes as its picture, laid out by
  // LayOutPdfPage. A JPEG that cannot be a page is refused (InvalidArgument)
  // and the document goes on without it; a failed write ends the document
  // (every later call fails, nothing is left behind).
  absl::Status AddJpegPage(const uint8_t* jpeg, size_t size, Paper paper,
                           int dpi = kDefaultPdfDpi);
  absl::Status AddJpegPage(const uint8_t* jpeg, size_t size, const PdfPageLayout& layout);

  // Finishes the document and moves it onto the path. A document without
  // pages is not written ("no pages"). Either way the writer is then closed.
  absl::Status Close();

  // Drops the document: the temporary file is removed, the path untouched.
  void Abandon();

  int page_count() const { return page_count_; }
  bool is_open() const { return file_ != nullptr; }

 private:
  absl::Status Fail(int error);
  bool Write(const void* data, size_t size);
  bool Write(absl::string_view text) { return Write(text.data(), text.size()); }
  // Records where object `number` starts: objects are numbered as the layout
  // fixes them, not in the order they are written.
  void StartObject(int64_t number);

  FILE* file_ = nullptr;
  std::string path_;
  std::string temp_path_;
  std::string info_dictionary_;
  int64_t offset_ = 0;
  int page_count_ = 0;
  // offsets_[n] is where object n starts (0 for none yet).
  std::vector<int64_t> offsets_;
};

}  // namespace rectifier

#endif  // RECTIFIER_PDF_PDF_WRITER_H_
