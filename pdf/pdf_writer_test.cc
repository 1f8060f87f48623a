/*
 * Checks page layout, paper names, JPEG header reading and whole PDF documents. The layout, name
 * and header tests call free functions with fixed tables, while the document tests drive a
 * PdfWriter through Open, AddJpegPage and Close and then read the file back from disk.
 * ExpectWellFormed follows the cross-reference table as a PDF reader would and compares the
 * embedded streams with the JPEGs that went in. Tests on the fixture share a temporary directory,
 * whose exact listing shows whether a writer left a stray file behind.
 */
#include "pdf/pdf_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "image/image.h"
#include "image/jpeg_io.h"

namespace rectifier {
namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened reads as empty, so a missing document shows up as a failed
// comparison in the caller, not as an error here.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Built from the whole range, so zero bytes inside an image stream survive and an offset in the
// string equals the offset in the file.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// std::filesystem rather than readdir, which 32-bit ARM builds without large
// file offsets cannot use on every host file system.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a fresh directory, so that its complete listing can be asserted.
class PdfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp overwrites the X's in place.
    char pattern[] = "/tmp/pdf_writer_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string Path(const char* name) const { return dir_ + "/" + name; }

  // A real JPEG from the codec, gray or colour.
  Bytes Jpeg(int width, int height, bool gray) {
    const std::string path = Path("page.jpg");
    if (gray) {
      Image<uint8_t> image(width, height);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.At(x, y) = static_cast<uint8_t>((x * 7 + y) & 255);
      }
      // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning
      // Bytes does not allow.
      EXPECT_TRUE(WriteJpegFile(ImageView<uint8_t>(image), path.c_str(), 90).ok());
    } else {
      Image<RgbPixel> image(width, height);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          image.At(x, y) = {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 200};
        }
      }
      EXPECT_TRUE(WriteJpegFile(ImageView<RgbPixel>(image), path.c_str(), 90).ok());
    }
    Bytes bytes = ReadBytes(path);
    // Removed at once, since tests compare the directory with exact lists in which page.jpg would
    // be an extra entry.
    std::remove(path.c_str());
    return bytes;
  }

  std::string dir_;
};

// --- Layout -----------------------------------------------------------------

TEST(LayOutPdfPageTest, PapersAndPlacement) {
  // Lengths are in hundredths of a point, so A4's 595.28 x 841.89 pt is 59528 x 84189. `expected`
  // lists the paper size, the image's corner and size, the density and the paper chosen.
  struct Case {
    const char* what;
    Paper paper;
    int dpi;
    int32_t width, height;
    PdfPageLayout expected;
  };
  // Worked for the letter page on A4: the width limits, at 59528 / 2550 = 23.34 units a pixel, so
  // the height is 3300 * 23.34 = 77036 and the margin (84189 - 77036) / 2 = 3576, rounded down.
  // The density is 2550 * 7200 / 59528 = 308. The dpi passed in shows in the result only where the
  // page takes its own size; on a fixed paper the density follows from the fit.
  const Case cases[] = {
      // A4 at 300 dpi fills A4 exactly.
      // (2480 x 3508 is a hair taller than A4: full height, 0.05 pt in.)
      {"a4 page on a4", Paper::kA4, 300, 2480, 3508,
       {59528, 84189, 5, 0, 59518, 84189, 300, Paper::kA4}},
      // Wider than A4: full width, centred up and down.
      {"letter page on a4", Paper::kA4, 300, 2550, 3300,
       {59528, 84189, 0, 3576, 59528, 77036, 308, Paper::kA4}},
      {"tall page on letter", Paper::kLetter, 300, 1000, 2000,
       {61200, 79200, 10800, 0, 39600, 79200, 182, Paper::kLetter}},
      // Wider than tall: the paper turns.
      {"landscape on a4", Paper::kA4, 300, 3508, 2480,
       {84189, 59528, 0, 5, 84189, 59518, 300, Paper::kA4}},
      {"fit at 300", Paper::kFit, 300, 2480, 3508,
       {59520, 84192, 0, 0, 59520, 84192, 300, Paper::kFit}},
      {"fit at 150", Paper::kFit, 150, 1001, 33, {48048, 1584, 0, 0, 48048, 1584, 150, Paper::kFit}},
      {"auto a4", Paper::kAuto, 300, 1000, 1414, {59528, 84189, 0, 8, 59528, 84173, 121, Paper::kA4}},
      {"auto letter", Paper::kAuto, 300, 2550, 3300,
       {61200, 79200, 0, 0, 61200, 79200, 300, Paper::kLetter}},
      {"auto legal", Paper::kAuto, 300, 4200, 2550,
       {100800, 61200, 0, 0, 100800, 61200, 300, Paper::kLegal}},
      // Square: nothing within 3 %, so its own size.
      {"auto square", Paper::kAuto, 200, 1000, 1000,
       {36000, 36000, 0, 0, 36000, 36000, 200, Paper::kFit}},
      // 1000 x 1456 is 2.96 % longer than A4; 1000 x 1457 is 3.03 %.
      {"auto just within", Paper::kAuto, 300, 1000, 1456,
       {59528, 84189, 853, 0, 57822, 84189, 125, Paper::kA4}},
      {"auto just past", Paper::kAuto, 300, 1000, 1457,
       {24000, 34968, 0, 0, 24000, 34968, 300, Paper::kFit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PdfPageLayout got = LayOutPdfPage(c.paper, c.dpi, c.width, c.height);
    // The result names the paper settled on: kAuto comes back as a concrete paper, or as kFit when
    // none is near enough.
    EXPECT_EQ(got.paper, c.expected.paper);
    EXPECT_EQ(got.paper_width, c.expected.paper_width);
    EXPECT_EQ(got.paper_height, c.expected.paper_height);
    EXPECT_EQ(got.image_x, c.expected.image_x);
    EXPECT_EQ(got.image_y, c.expected.image_y);
    EXPECT_EQ(got.image_width, c.expected.image_width);
    EXPECT_EQ(got.image_height, c.expected.image_height);
    EXPECT_EQ(got.dots_per_inch, c.expected.dots_per_inch);
    // Never off the paper, whatever the rounding.
    EXPECT_LE(got.image_x + got.image_width, got.paper_width);
    EXPECT_LE(got.image_y + got.image_height, got.paper_height);
  }
}

TEST(LayOutPdfPageTest, DensityStaysInTheJpegHeaderRange) {
  // A 65000 x 1 page turns A4 on its side, giving 65000 * 7200 / 84189 = 5559. The other cases hit
  // the limits: a single pixel across A4 would be 0.12 dpi and is raised to 1, and the largest
  // value is 65535, the most a 16-bit field holds.
  EXPECT_EQ(LayOutPdfPage(Paper::kA4, 300, 65000, 1).dots_per_inch, 5559);
  EXPECT_EQ(LayOutPdfPage(Paper::kA4, 300, 2000000000, 1).dots_per_inch, 65535);
  EXPECT_EQ(LayOutPdfPage(Paper::kA4, 300, 1, 1).dots_per_inch, 1);
  EXPECT_EQ(LayOutPdfPage(Paper::kFit, 100000, 10, 10).dots_per_inch, 65535);
}

TEST(ParsePaperTest, NamesRoundTrip) {
  for (Paper paper : {Paper::kAuto, Paper::kA4, Paper::kLetter, Paper::kLegal, Paper::kFit}) {
    Paper parsed = Paper::kFit;
    ASSERT_TRUE(ParsePaper(PaperName(paper), &parsed)) << PaperName(paper);
    EXPECT_EQ(parsed, paper);
  }
  Paper parsed;
  // Matching is exact: a capital letter is enough to be refused, and an empty name does not stand
  // for a default.
  EXPECT_FALSE(ParsePaper("A4", &parsed));
  EXPECT_FALSE(ParsePaper("", &parsed));
}

// --- JPEG frames --------------------------------------------------------------

TEST(ReadJpegFrameTest, HeadersByHand) {
  // SOI, an APP0 of 4 bytes, then a frame of 8-bit samples, 0x0102 high and
  // 0x0304 wide, with `components`.
  auto jpeg = [](uint8_t sof, uint8_t precision, uint8_t components, uint16_t height) {
    // The segment length 0x0B covers one component's three bytes, even where `components` says 3
    // or 4. The colour case therefore relies on the reader taking the count from its own byte
    // without holding it against the length.
    return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB,
                 0xFF, 0xFF,  // fill
                 sof,  0x00, 0x0B, precision, static_cast<uint8_t>(height >> 8),
                 static_cast<uint8_t>(height), 0x03, 0x04, components, 1, 0x11, 0};
  };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;  // nullptr: a frame of 772 x 258
    int components;
  };
  // The failing cases pin down which check answers. A cut segment claims 0x40 bytes where two
  // follow its length, so the reader has to stop at the end of the data, and a scan marker ends
  // the search because a frame header must come before it.
  const Case cases[] = {
      {"baseline colour", jpeg(0xC0, 8, 3, 0x0102), nullptr, 3},
      {"progressive gray", jpeg(0xC2, 8, 1, 0x0102), nullptr, 1},
      {"12-bit", jpeg(0xC1, 12, 3, 0x0102), "JPEG of 12-bit samples", 0},
      {"cmyk", jpeg(0xC0, 8, 4, 0x0102), "JPEG of 4 components", 0},
      {"height from a later marker", jpeg(0xC0, 8, 3, 0), "JPEG of no size", 0},
      // 0xC4 (Huffman tables) is no frame.
      {"tables only", jpeg(0xC4, 8, 3, 0x0102), "JPEG without a frame header", 0},
      {"no SOI", Bytes{0x89, 'P', 'N', 'G', 0, 0}, "not a JPEG", 0},
      {"cut in the segment", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x40, 1, 2}, "JPEG without a frame header", 0},
      {"scan before any frame", Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9},
       "JPEG without a frame header", 0},
      {"empty", Bytes{}, "not a JPEG", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JpegFrame frame;
    const absl::Status status = ReadJpegFrame(c.bytes.data(), c.bytes.size(), &frame);
    if (c.error == nullptr) {
      ASSERT_TRUE(status.ok()) << status;
      // All four bytes of the two sizes differ, so swapped byte order or swapped width and height
      // would show.
      EXPECT_EQ(frame.width, 0x0304);
      EXPECT_EQ(frame.height, 0x0102);
      EXPECT_EQ(frame.components, c.components);
    } else {
      // An OK status has an empty message, so a wrongly accepted header fails here too.
      EXPECT_EQ(status.message(), c.error);
    }
  }
}

TEST_F(PdfWriterTest, FramesOfTheCodecsJpegs) {
  for (bool gray : {false, true}) {
    // Neither 37 nor 21 is a multiple of 8, so a size rounded up to whole blocks, such as 40 x 24,
    // would be caught.
    const Bytes jpeg = Jpeg(37, 21, gray);
    JpegFrame frame;
    ASSERT_TRUE(ReadJpegFrame(jpeg.data(), jpeg.size(), &frame).ok());
    EXPECT_EQ(frame.width, 37);
    EXPECT_EQ(frame.height, 21);
    EXPECT_EQ(frame.components, gray ? 1 : 3);
  }
}

// --- Documents ----------------------------------------------------------------

// What a reader needs: every xref entry points at its object, startxref at
// the table, and each page's image stream holds the JPEG's bytes.
void ExpectWellFormed(const std::string& pdf, const std::vector<Bytes>& jpegs) {
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. The ASSERTs here leave this function only; the calling test runs on.
  ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
  ASSERT_GE(pdf.size(), 6u);
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  const size_t startxref = pdf.rfind("startxref\n");
  ASSERT_NE(startxref, std::string::npos);
  const size_t xref = std::stoul(pdf.substr(startxref + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  // The table's header reads "0 13" for three pages; the count starts 7 bytes past `xref`, after
  // "xref\n" and "0 ".
  size_t line = pdf.find('\n', xref + 5);
  const int count = std::stoi(pdf.substr(xref + 7, line - xref - 7));
  // Entry 0 is free, objects 1 to 3 belong to the document, and each page adds three more: 4 + 3 *
  // 3 = 13 for three pages.
  EXPECT_EQ(count, 4 + 3 * static_cast<int>(jpegs.size()));
  line += 1 + 20;  // the free entry
  // Entries are exactly 20 bytes, ten digits of offset and ten of fixed text, so the walk steps by
  // 20 without looking for line ends.
  for (int n = 1; n < count; ++n, line += 20) {
    const std::string entry = pdf.substr(line, 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n") << n;
    const size_t offset = std::stoul(entry.substr(0, 10));
    const std::string head = absl::StrCat(n, " 0 obj\n");
    EXPECT_EQ(pdf.compare(offset, head.size(), head), 0) << "object " << n;
  }
  for (size_t i = 0; i < jpegs.size(); ++i) {
    // The image is the first of a page's three objects: 4, 7, 10 and so on.
    const std::string head = absl::StrCat(4 + 3 * i, " 0 obj\n");
    const size_t object = pdf.find(head);
    ASSERT_NE(object, std::string::npos);
    const size_t stream = pdf.find("stream\n", object) + 7;
    const std::string expected(jpegs[i].begin(), jpegs[i].end());
    EXPECT_EQ(pdf.compare(stream, expected.size(), expected), 0) << "page " << i;
    // Finding the end marker right after the expected bytes shows that nothing was added to the
    // JPEG.
    EXPECT_EQ(pdf.compare(stream + expected.size(), 10, "\nendstream"), 0) << "page " << i;
    EXPECT_NE(pdf.find(absl::StrCat("/Length ", expected.size(), " >>"), object),
              std::string::npos);
  }
}

TEST_F(PdfWriterTest, PagesOfBothKindsKeepTheirBytes) {
  const std::vector<Bytes> jpegs = {Jpeg(60, 80, false), Jpeg(90, 40, true), Jpeg(33, 33, false)};
  PdfWriter writer;
  ASSERT_TRUE(writer.Open(Path("out.pdf"), {"Pages", 1798761600}).ok());
  for (const Bytes& jpeg : jpegs) {
    ASSERT_TRUE(writer.AddJpegPage(jpeg.data(), jpeg.size(), Paper::kA4).ok());
  }
  EXPECT_EQ(writer.page_count(), 3);
  // Nothing at the path until the document is done.
  struct stat st;
  EXPECT_NE(stat(Path("out.pdf").c_str(), &st), 0);
  ASSERT_TRUE(writer.Close().ok());
  // The exact list also proves that no temporary file outlived Close.
  EXPECT_EQ(DirectoryEntries(dir_), std::vector<std::string>{"out.pdf"});

  const std::string pdf = Text(ReadBytes(Path("out.pdf")));
  ExpectWellFormed(pdf, jpegs);
  EXPECT_NE(pdf.find("/Width 60 /Height 80 /ColorSpace /DeviceRGB"), std::string::npos);
  EXPECT_NE(pdf.find("/Width 90 /Height 40 /ColorSpace /DeviceGray"), std::string::npos);
  // The page objects are the last of each group of three, hence 6, 9 and 12.
  EXPECT_NE(pdf.find("/Kids [6 0 R 9 0 R 12 0 R] /Count 3"), std::string::npos);
  // The landscape page on turned A4, centred; the square one across portrait A4.
  EXPECT_NE(pdf.find("/MediaBox [0 0 841.89 595.28]"), std::string::npos);
  // The 90 x 40 page spans 841.89 pt, so it is 841.89 * 40 / 90 = 374.17 high and sits (595.28 -
  // 374.17) / 2 = 110.55 up.
  EXPECT_NE(pdf.find("q\n841.89 0 0 374.17 0 110.55 cm\n/Im0 Do\nQ\n"), std::string::npos);
  EXPECT_NE(pdf.find("q\n595.28 0 0 595.28 0 123.3 cm\n"), std::string::npos);
  EXPECT_NE(pdf.find("/Title (Pages) /CreationDate (D:20270101000000Z)"), std::string::npos);
  // The file is the pictures and a little more.
  size_t pictures = 0;
  for (const Bytes& jpeg : jpegs) pictures += jpeg.size();
  // Bounds the overhead for three pages; a JPEG stored in a bulkier encoding would exceed it.
  EXPECT_LT(pdf.size(), pictures + 2048);
}

TEST(PdfInfoTest, TitlesAndDates) {
  struct Case {
    const char* what;
    std::string title;
    int64_t time;
    const char* expected;
  };
  // Plain ASCII titles stay literal strings with brackets and backslashes escaped; anything else,
  // even a tab, becomes UTF-16 in hex after the mark FEFF. U+1F4C4 splits into the pair D83D DCC4.
  // In the broken title, the lone C3 gives one FFFD and the bracket after it is kept, while the
  // encoded surrogate ED A0 80 gives one FFFD for each byte. The dates cover the epoch and leap
  // days, one in its last second.
  const Case cases[] = {
      {"plain", "Tax 2026", 0, "/Title (Tax 2026) /CreationDate (D:19700101000000Z)"},
      {"escaped", "a(b)\\c", 951782400, "/Title (a\\(b\\)\\\\c) /CreationDate (D:20000229000000Z)"},
      {"no title", "", 1709251199, "<< /CreationDate (D:20240229235959Z)"},
      {"accented", "Caf\xC3\xA9", 4102444800, "/Title <FEFF00430061006600E9>"},
      {"beyond the basic plane", "\xF0\x9F\x93\x84", 0, "/Title <FEFFD83DDCC4>"},
      {"tab", "a\tb", 0, "/Title <FEFF006100090062>"},
      {"broken UTF-8", "a\xC3(\xED\xA0\x80", 0, "/Title <FEFF0061FFFD0028FFFDFFFDFFFD>"},
  };
  char pattern[] = "/tmp/pdf_info_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/t.pdf";
  // A 1 x 1 gray frame header with no scan: enough, because adding a page needs the header and not
  // a picture that decodes.
  const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0,
                          0xFF, 0xD9};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PdfWriter writer;
    // All cases share one path, so each Close has to replace the document of the case before.
    ASSERT_TRUE(writer.Open(path, {c.title, c.time}).ok());
    ASSERT_TRUE(writer.AddJpegPage(jpeg, sizeof(jpeg), Paper::kFit).ok());
    ASSERT_TRUE(writer.Close().ok());
    EXPECT_NE(Text(ReadBytes(path)).find(c.expected), std::string::npos)
        << Text(ReadBytes(path)).substr(0, 200);
  }
  std::system(absl::StrCat("rm -rf ", pattern).c_str());
}

TEST_F(PdfWriterTest, FailuresLeaveNothingBehind) {
  const Bytes jpeg = Jpeg(16, 16, false);
  const Bytes old = {'o', 'l', 'd'};
  {
    std::ofstream(Path("old.pdf"), std::ios::binary).write("old", 3);
  }
  // Abandoned by the destructor: the old file stays as it was.
  {
    PdfWriter writer;
    ASSERT_TRUE(writer.Open(Path("old.pdf"), {}).ok());
    ASSERT_TRUE(writer.AddJpegPage(jpeg.data(), jpeg.size(), Paper::kFit).ok());
  }
  EXPECT_EQ(ReadBytes(Path("old.pdf")), old);
  // A document without pages is not written.
  {
    PdfWriter writer;
    ASSERT_TRUE(writer.Open(Path("empty.pdf"), {}).ok());
    EXPECT_EQ(writer.Close().message(), "no pages");
    EXPECT_FALSE(writer.is_open());
  }
  // "old.pdf" alone: neither the abandoned nor the empty document left a temporary file.
  EXPECT_EQ(DirectoryEntries(dir_), std::vector<std::string>{"old.pdf"});

  // A page that is no JPEG is refused and the document goes on.
  {
    PdfWriter writer;
    ASSERT_TRUE(writer.Open(Path("two.pdf"), {}).ok());
    ASSERT_TRUE(writer.AddJpegPage(jpeg.data(), jpeg.size(), Paper::kFit).ok());
    EXPECT_EQ(writer.AddJpegPage(old.data(), old.size(), Paper::kFit).message(), "not a JPEG");
    EXPECT_EQ(writer.AddJpegPage(nullptr, 0, Paper::kFit).message(), "not a JPEG");
    ASSERT_TRUE(writer.AddJpegPage(jpeg.data(), jpeg.size(), Paper::kFit).ok());
    ASSERT_TRUE(writer.Close().ok());
    // Refused pages must not use up object numbers or leave bytes in the file, or the count and
    // offsets checked here would be off.
    ExpectWellFormed(Text(ReadBytes(Path("two.pdf"))), {jpeg, jpeg});
    // Closed: no more pages.
    EXPECT_EQ(writer.AddJpegPage(jpeg.data(), jpeg.size(), Paper::kFit).code(),
              absl::StatusCode::kFailedPrecondition);
    EXPECT_EQ(writer.Close().code(), absl::StatusCode::kFailedPrecondition);
  }

  PdfWriter writer;
  EXPECT_EQ(writer.Open(Path("missing/x.pdf"), {}).message(),
            "cannot write: No such file or directory");
  EXPECT_EQ(writer.Open(dir_, {}).message(), "Is a directory");
  // Both Opens failed, so the writer must still count as closed.
  EXPECT_EQ(writer.AddJpegPage(jpeg.data(), jpeg.size(), Paper::kFit).code(),
            absl::StatusCode::kFailedPrecondition);
}

// Writes pages into `path` with files limited to 12 KB, in place of a disk
// that fills up mid-document; the exit status says how it went: 0 when the
// write failed as it should and left nothing in `dir`.
[[noreturn]] void WriteOnAFullDisk(const std::string& path, const std::string& dir,
                                   const Bytes& jpeg) {
  // By default this signal ends the process; ignored, it lets the write fail with EFBIG, the "File
  // too large" expected below.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = 3 * 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  PdfWriter writer;
  bool failed = !writer.Open(path, {}).ok();
  for (int i = 0; i < 8 && !failed; ++i) {
    const absl::Status status = writer.AddJpegPage(jpeg.data(), jpeg.size(), Paper::kFit);
    failed = !status.ok();
    if (failed && status.message() != "cannot write: File too large") std::_Exit(3);
  }
  // Buffered data may reach the disk only at Close, so the failure is allowed to surface there.
  if (!failed) failed = !writer.Close().ok();
  if (!failed) std::_Exit(1);
  if (writer.AddJpegPage(jpeg.data(), jpeg.size(), Paper::kFit).ok()) std::_Exit(4);
  // The writer is still alive here and _Exit runs no destructors, so an empty directory proves
  // that the failing call itself cleaned up.
  std::_Exit(DirectoryEntries(dir).empty() ? 0 : 2);
}

// In a child, which the limit would otherwise end.
TEST_F(PdfWriterTest, AFullDiskEndsTheDocumentCleanly) {
  // qemu's user mode does not carry a file size limit to the program it runs.
  if (std::getenv("RECTIFIER_UNDER_EMULATOR") != nullptr) GTEST_SKIP() << "not under an emulator";
  const Bytes jpeg = Jpeg(200, 200, false);
  // Eight pages must come to more than 16 KB, well over the 12 KB limit; smaller ones could all
  // fit and the child would exit with 1.
  ASSERT_GT(8 * jpeg.size(), 4 * 4096u);
  EXPECT_EXIT(WriteOnAFullDisk(Path("full.pdf"), dir_, jpeg), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rectifier
