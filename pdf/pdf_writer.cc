/*
 * Writes a PDF front to back in one pass, with no seeking. Open() makes a temporary file and
 * writes the header and the information object, each AddJpegPage() checks the JPEG's frame header
 * and appends three objects, and Close() adds the page tree, the catalog and the cross-reference
 * table before renaming the file. The passes share offset_, which Write() advances, and offsets_,
 * where StartObject() notes the current offset; it must therefore be called right before the
 * object's first byte. A failed write goes through Fail(), which drops the whole document. Layout
 * is done in integers, apart from the comparison that picks a paper.
 */
#include "pdf/pdf_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <utility>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "util/file_output.h"

namespace rectifier {
namespace {

// Objects 1 ... 3 are the catalog, the page tree and the document's
// information; page i (from 0) is objects 4 + 3i (its picture), 5 + 3i (its
// content) and 6 + 3i (the page).
constexpr int64_t kCatalog = 1;
// Fixed in advance so that pages can name it as their parent, although it is written only at
// Close(), when the list of pages is known.
constexpr int64_t kPageTree = 2;
constexpr int64_t kInfo = 3;
constexpr int64_t kFirstPageObject = 4;
constexpr int64_t kObjectsPerPage = 3;

// The sides are those of a portrait sheet; LayOutPdfPage swaps them for landscape.
struct PaperSize {
  Paper paper;
  const char* name;
  int64_t short_side;  // hundredths of a point
  int64_t long_side;
};
// In the order kAuto tries them: the first of two equally near wins.
constexpr PaperSize kPapers[] = {
    {Paper::kA4, "a4", 59528, 84189},
    {Paper::kLetter, "letter", 61200, 79200},
    {Paper::kLegal, "legal", 61200, 100800},
};

// Hundredths as the shortest decimal: 59528 -> "595.28", 61200 -> "612".
std::string Hundredths(int64_t value) {
  // Expects a value of zero or more, as the layouts computed here give: the sign of a negative one
  // would end up in the fraction too.
  const int64_t whole = value / 100;
  const int64_t fraction = value % 100;
  if (fraction == 0) return absl::StrCat(whole);
  if (fraction % 10 == 0) return absl::StrCat(whole, ".", fraction / 10);
  // The padding matters: 84105 must become "841.05", not "841.5".
  return absl::StrFormat("%d.%02d", whole, fraction);
}

int64_t RoundedQuotient(int64_t numerator, int64_t denominator) {
  // Rounds halves up, for a numerator of zero or more and a positive denominator: 7 / 2 gives (7 +
  // 1) / 2 = 4.
  return (numerator + denominator / 2) / denominator;
}

// The picture filling a paper of paper_width x paper_height, centred.
void FitOnPaper(int32_t width, int32_t height, PdfPageLayout* layout) {
  const int64_t pw = layout->paper_width;
  const int64_t ph = layout->paper_height;
  // Compares width / height with pw / ph by cross-multiplying, so nothing is rounded. A 3000 x
  // 4000 picture on A4 has 252567000 >= 238112000, so the width is the limit: the picture is 59528
  // wide and 79371 high, with (84189 - 79371) / 2 = 2409 below it.
  if (int64_t{width} * ph >= int64_t{height} * pw) {
    layout->image_width = pw;
    layout->image_height = RoundedQuotient(int64_t{height} * pw, width);
  } else {
    layout->image_height = ph;
    layout->image_width = RoundedQuotient(int64_t{width} * ph, height);
  }
  layout->image_x = (pw - layout->image_width) / 2;
  layout->image_y = (ph - layout->image_height) / 2;
  // There are 7200 units to the inch, so 3000 pixels over 59528 units come to 363 dots per inch.
  int64_t dpi = RoundedQuotient(int64_t{width} * 7200, layout->image_width);
  if (dpi < 1) dpi = 1;
  if (dpi > 65535) dpi = 65535;
  layout->dots_per_inch = static_cast<int>(dpi);
}

// The date of a day counted from 1970-01-01 (proleptic Gregorian), without
// the C library's time_t, which is 32 bits on some of the targets.
void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  // Moves the origin to 1 March of year 0. With years starting in March the leap day comes last,
  // so it does not shift the months before it. Day 0 becomes 719468, which is era 4, year 369 of
  // it and day 306, and comes out as 1 January 1970.
  days += 719468;
  // An era is 400 years, 146097 days. The adjustment makes the division round down for negative
  // days, where C++ would round towards zero.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // From March on, each five months last 31 + 30 + 31 + 30 + 31 = 153 days, which lets a formula
  // replace a table of months. Here 0 is March and 10 is January, which belongs to the next
  // calendar year.
  const int64_t mp = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = year_of_era + era * 400 + (*month <= 2 ? 1 : 0);
}

// Needs seconds of zero or more, which Open() sees to. 90061 is one day and 3661 seconds, giving
// D:19700102010101Z.
std::string PdfDate(int64_t seconds) {
  const int64_t days = seconds / 86400;
  const int64_t rest = seconds % 86400;
  int64_t year;
  int month, day;
  CivilFromDays(days, &year, &month, &day);
  return absl::StrFormat("D:%04d%02d%02d%02d%02d%02dZ", year, month, day, rest / 3600,
                         rest / 60 % 60, rest % 60);
}

// UTF-8 to UTF-16 code units; a byte that starts no valid sequence becomes
// U+FFFD.
std::vector<uint16_t> Utf16(absl::string_view text) {
  std::vector<uint16_t> units;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    // C0 and C1 could only start overlong forms, and F5 and up only code points past U+10FFFF, so
    // they get length 0 like a stray continuation byte.
    int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F
                                                                                : lead & 0x07;
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const uint8_t next = static_cast<uint8_t>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (valid && ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
                  (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)) {
      valid = false;
    }
    if (!valid) {
      units.push_back(0xFFFD);
      // Only one byte is skipped, so a character after a broken sequence survives: E2 41 becomes
      // U+FFFD and "A".
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      // Splits the code into a surrogate pair: U+1F600 leaves 0xF600, whose upper and lower ten
      // bits give D83D and DE00.
      code -= 0x10000;
      units.push_back(static_cast<uint16_t>(0xD800 + (code >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(code));
    }
    i += length;
  }
  return units;
}

// A text string: printable ASCII as a literal, anything else as UTF-16 with
// its byte order mark, in hexadecimal.
std::string PdfTextString(absl::string_view text) {
  // Testing the converted units sends invalid input to the hexadecimal form as well, since U+FFFD
  // is not ASCII.
  const std::vector<uint16_t> units = Utf16(text);
  bool ascii = true;
  for (uint16_t unit : units) ascii = ascii && unit >= 0x20 && unit < 0x7F;
  std::string out;
  if (ascii) {
    out.push_back('(');
    for (uint16_t unit : units) {
      // Unescaped, these would end the literal early or change how the next character is read.
      if (unit == '(' || unit == ')' || unit == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(unit));
    }
    out.push_back(')');
    return out;
  }
  out = "<FEFF";
  for (uint16_t unit : units) absl::StrAppendFormat(&out, "%04X", unit);
  out.push_back('>');
  return out;
}

// In this range C4 (Huffman tables), C8 (reserved) and CC (arithmetic conditioning) are not frame
// headers.
bool IsFrameMarker(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
         marker != 0xCC;
}

absl::Status WriteError(int error) {
  return absl::Status(util::StatusCodeOfErrno(error),
                      absl::StrCat("cannot write: ", std::strerror(error)));
}

}  // namespace

// Names match exactly, case included, and on false *paper is left as it was.
bool ParsePaper(absl::string_view name, Paper* paper) {
  if (name == "auto") {
    *paper = Paper::kAuto;
  } else if (name == "fit") {
    *paper = Paper::kFit;
  } else {
    for (const PaperSize& size : kPapers) {
      if (name == size.name) {
        *paper = size.paper;
        return true;
      }
    }
    return false;
  }
  return true;
}

const char* PaperName(Paper paper) {
  for (const PaperSize& size : kPapers) {
    if (size.paper == paper) return size.name;
  }
  return paper == Paper::kAuto ? "auto" : "fit";
}

PdfPageLayout LayOutPdfPage(Paper paper, int dpi, int32_t width, int32_t height) {
  // The sizes and the density become divisors below, so none may be zero.
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (dpi < 1) dpi = kDefaultPdfDpi;
  const PaperSize* chosen = nullptr;
  // A square picture counts as portrait.
  const bool landscape = width > height;
  if (paper == Paper::kAuto) {
    const int64_t long_side = landscape ? width : height;
    const int64_t short_side = landscape ? height : width;
    double nearest = 0.03;
    for (const PaperSize& size : kPapers) {
      // The proportions' relative difference, long / short of the page
      // against the paper's.
      const int64_t difference = long_side * size.short_side - short_side * size.long_side;
      const double relative = static_cast<double>(difference < 0 ? -difference : difference) /
                              static_cast<double>(short_side * size.long_side);
      // Exactly 3 % still admits a first paper; after that only a strictly nearer one replaces it.
      // A 3000 x 4000 picture is 3.03 % off Letter and 5.7 % off A4, so it falls back to kFit.
      if (relative <= nearest && (chosen == nullptr || relative < nearest)) {
        chosen = &size;
        nearest = relative;
      }
    }
  } else {
    for (const PaperSize& size : kPapers) {
      if (size.paper == paper) chosen = &size;
    }
  }

  PdfPageLayout layout;
  // Reached for kFit, which is not in the table, and for kAuto with no paper near enough.
  if (chosen == nullptr) {
    layout.paper = Paper::kFit;
    // 2480 pixels at 300 dots per inch make 59520, or 595.2 points.
    layout.paper_width = RoundedQuotient(int64_t{width} * 7200, dpi);
    layout.paper_height = RoundedQuotient(int64_t{height} * 7200, dpi);
    // A single pixel above 14400 dots per inch rounds to 0, and AddJpegPage refuses a page of no
    // size.
    if (layout.paper_width < 1) layout.paper_width = 1;
    if (layout.paper_height < 1) layout.paper_height = 1;
    layout.image_width = layout.paper_width;
    layout.image_height = layout.paper_height;
    layout.dots_per_inch = dpi > 65535 ? 65535 : dpi;
    return layout;
  }
  layout.paper = chosen->paper;
  layout.paper_width = landscape ? chosen->long_side : chosen->short_side;
  layout.paper_height = landscape ? chosen->short_side : chosen->long_side;
  FitOnPaper(width, height, &layout);
  return layout;
}

// Walks the marker segments up to the first frame header without decoding anything. *frame is
// written only on success.
absl::Status ReadJpegFrame(const uint8_t* data, size_t size, JpegFrame* frame) {
  if (data == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    return absl::InvalidArgumentError("not a JPEG");
  }
  size_t i = 2;
  while (true) {
    // Fill bytes may stand before a marker.
    while (i < size && data[i] != 0xFF) ++i;
    while (i < size && data[i] == 0xFF) ++i;
    if (i >= size) break;
    const uint8_t marker = data[i++];
    // Past a start of scan comes coded data, where the walk by segment lengths no longer works;
    // the frame header has to stand before it.
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) break;
    // Restart markers and 01 carry no length field, so there is nothing to skip.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) continue;
    if (i + 2 > size) break;
    // Big-endian, and it counts its own two bytes but not the marker: hence the minimum of 2 and
    // the plain i += length at the end.
    const size_t length = (size_t{data[i]} << 8) | data[i + 1];
    if (length < 2 || i + length > size) break;
    if (IsFrameMarker(marker)) {
      // Two bytes of length, one of precision, two each of height and width and one of component
      // count make 8.
      if (length < 8) break;
      const uint8_t* f = data + i + 2;
      // Any other precision is turned away, as the image object always declares 8 bits per
      // component.
      if (f[0] != 8) return absl::InvalidArgumentError("JPEG of 12-bit samples");
      const int32_t height = (f[1] << 8) | f[2];
      const int32_t width = (f[3] << 8) | f[4];
      const int components = f[5];
      if (components != 1 && components != 3) {
        return absl::InvalidArgumentError(absl::StrCat("JPEG of ", components, " components"));
      }
      // JPEG lets a height of 0 be supplied by a later marker; such a file is refused too, since
      // the page needs its height now.
      if (width == 0 || height == 0) return absl::InvalidArgumentError("JPEG of no size");
      *frame = JpegFrame{width, height, components};
      return absl::OkStatus();
    }
    i += length;
  }
  return absl::InvalidArgumentError("JPEG without a frame header");
}

PdfWriter::~PdfWriter() { Abandon(); }

// May be called in any state and more than once: after a successful Close() both the file and the
// temporary name are already cleared, so the destructor removes nothing.
void PdfWriter::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    temp_path_.clear();
  }
  offsets_.clear();
  page_count_ = 0;
  offset_ = 0;
}

// Takes the error as an argument because closing and unlinking in Abandon() may change errno.
absl::Status PdfWriter::Fail(int error) {
  Abandon();
  // A short write need not say why.
  return WriteError(error != 0 ? error : EIO);
}

bool PdfWriter::Write(const void* data, size_t size) {
  if (size == 0) return true;
  if (std::fwrite(data, 1, size, file_) != size) return false;
  // Counts bytes handed to stdio, which may still be buffered, so a full disk may show only when
  // Close() closes the file.
  offset_ += static_cast<int64_t>(size);
  return true;
}

void PdfWriter::StartObject(int64_t number) {
  // Growing leaves zeros for lower numbers not yet written: after Open() the slots of the page
  // tree and the catalog are still 0.
  if (offsets_.size() <= static_cast<size_t>(number)) offsets_.resize(number + 1, 0);
  offsets_[number] = offset_;
}

absl::Status PdfWriter::Open(const std::string& path, const PdfDocumentInfo& info) {
  Abandon();
  // Found now rather than when the finished document cannot be moved there.
  struct stat target;
  if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
    return absl::FailedPreconditionError("Is a directory");
  }
  // Lying beside the target keeps both on one file system, which rename() needs.
  file_ = util::CreateTempFileBeside(path, &temp_path_);
  if (file_ == nullptr) return WriteError(errno);
  path_ = path;
  const int64_t created =
      info.creation_time >= 0 ? info.creation_time : static_cast<int64_t>(std::time(nullptr));
  std::string dictionary = "<< ";
  if (!info.title.empty()) absl::StrAppend(&dictionary, "/Title ", PdfTextString(info.title), " ");
  absl::StrAppend(&dictionary, "/CreationDate (", PdfDate(created), ") /Producer (librectifier) >>");

  // The second line's bytes above 127 mark the file as binary for programs
  // that guess.
  static constexpr char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  bool ok = Write(kHeader, sizeof(kHeader) - 1);
  // The header is 15 bytes long, so this object starts at offset 15.
  StartObject(kInfo);
  ok = ok && Write(absl::StrCat(kInfo, " 0 obj\n", dictionary, "\nendobj\n"));
  if (!ok) return Fail(errno);
  return absl::OkStatus();
}

absl::Status PdfWriter::AddJpegPage(const uint8_t* jpeg, size_t size, Paper paper, int dpi) {
  JpegFrame frame;
  if (absl::Status status = ReadJpegFrame(jpeg, size, &frame); !status.ok()) return status;
  return AddJpegPage(jpeg, size, LayOutPdfPage(paper, dpi, frame.width, frame.height));
}

absl::Status PdfWriter::AddJpegPage(const uint8_t* jpeg, size_t size,
                                    const PdfPageLayout& layout) {
  // All checks come before the first write, so a refused JPEG leaves the document as it was.
  if (file_ == nullptr) return absl::FailedPreconditionError("the document is not open");
  JpegFrame frame;
  if (absl::Status status = ReadJpegFrame(jpeg, size, &frame); !status.ok()) return status;
  if (layout.paper_width <= 0 || layout.paper_height <= 0) {
    return absl::InvalidArgumentError("a page of no size");
  }

  const int64_t image = kFirstPageObject + kObjectsPerPage * page_count_;
  const int64_t content = image + 1;
  const int64_t page = image + 2;
  StartObject(image);
  bool ok = Write(absl::StrCat(
      image, " 0 obj\n<< /Type /XObject /Subtype /Image /Width ", frame.width, " /Height ",
      frame.height, " /ColorSpace ", frame.components == 1 ? "/DeviceGray" : "/DeviceRGB",
      " /BitsPerComponent 8 /Filter /DCTDecode /Length ", size, " >>\nstream\n"));
  // /Length is the JPEG's size alone; the line break before endstream is not part of the stream.
  ok = ok && Write(jpeg, size) && Write("\nendstream\nendobj\n");

  // PDF draws an image in a unit square, which this matrix scales and moves. The 3000 x 4000
  // picture on A4 gives "595.28 0 0 793.71 0 24.09 cm".
  const std::string drawing =
      absl::StrCat("q\n", Hundredths(layout.image_width), " 0 0 ", Hundredths(layout.image_height),
                   " ", Hundredths(layout.image_x), " ", Hundredths(layout.image_y),
                   " cm\n/Im0 Do\nQ\n");
  StartObject(content);
  ok = ok && Write(absl::StrCat(content, " 0 obj\n<< /Length ", drawing.size(), " >>\nstream\n",
                                drawing, "endstream\nendobj\n"));

  StartObject(page);
  ok = ok && Write(absl::StrCat(page, " 0 obj\n<< /Type /Page /Parent ", kPageTree,
                                " 0 R /MediaBox [0 0 ", Hundredths(layout.paper_width), " ",
                                Hundredths(layout.paper_height), "] /Resources << /XObject << /Im0 ",
                                image, " 0 R >> >> /Contents ", content, " 0 R >>\nendobj\n"));
  if (!ok) return Fail(errno);
  // Counted only once all three objects are written, as the count fixes the next page's object
  // numbers.
  ++page_count_;
  return absl::OkStatus();
}

absl::Status PdfWriter::Close() {
  if (file_ == nullptr) return absl::FailedPreconditionError("the document is not open");
  if (page_count_ == 0) {
    Abandon();
    return absl::FailedPreconditionError("no pages");
  }
  std::string tree = absl::StrCat(kPageTree, " 0 obj\n<< /Type /Pages /Kids [");
  for (int i = 0; i < page_count_; ++i) {
    // The page is the third object of its group: 6, 9, 12 and so on.
    absl::StrAppend(&tree, i == 0 ? "" : " ", kFirstPageObject + kObjectsPerPage * i + 2, " 0 R");
  }
  absl::StrAppend(&tree, "] /Count ", page_count_, " >>\nendobj\n");
  StartObject(kPageTree);
  bool ok = Write(tree);
  StartObject(kCatalog);
  ok = ok && Write(absl::StrCat(kCatalog, " 0 obj\n<< /Type /Catalog /Pages ", kPageTree,
                                " 0 R >>\nendobj\n"));

  // Taken before the table is written, since startxref must point at its first byte.
  const int64_t xref = offset_;
  // The count includes entry 0, the head of the free list: two pages give 4 + 6 = 10 entries.
  ok = ok && Write(absl::StrCat("xref\n0 ", offsets_.size(), "\n0000000000 65535 f \n"));
  for (size_t n = 1; ok && n < offsets_.size(); ++n) {
    // Each entry must be exactly 20 bytes, because readers find entry n by multiplication; the
    // space before the line break is part of that.
    ok = Write(absl::StrFormat("%010d 00000 n \n", offsets_[n]));
  }
  ok = ok && Write(absl::StrCat("trailer\n<< /Size ", offsets_.size(), " /Root ", kCatalog,
                                " 0 R /Info ", kInfo, " 0 R >>\nstartxref\n", xref, "\n%%EOF\n"));
  if (!ok) return Fail(errno);

  FILE* file = file_;
  // Cleared first so that Abandon(), reached through Fail(), does not close the file twice. The
  // temporary name stays set until the rename succeeds, so a failure still removes the file.
  file_ = nullptr;
  if (std::fclose(file) != 0) return Fail(errno);
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) {
    // Saved before Abandon(), whose unlink() may overwrite it.
    const int error = errno;
    Abandon();
    return absl::Status(util::StatusCodeOfErrno(error),
                        absl::StrCat("cannot replace: ", std::strerror(error)));
  }
  temp_path_.clear();
  offsets_.clear();
  page_count_ = 0;
  offset_ = 0;
  return absl::OkStatus();
}

}  // namespace rectifier
