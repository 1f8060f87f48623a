// One decoding limit for the tool and the natives: a table of pictures whose
// headers claim more than the limit, or more than their bytes can hold, each
// run as the tool's commands run the page job and as the natives run it, must
// be refused by all with the same reason, and nothing written.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "image/jpeg_io.h"
#include "pipeline/page_job.h"
#include "tools/commands.h"
#include "tools/scan_command.h"

namespace rectifier {
namespace tools {
namespace {

// A 16 x 16 JPEG whose frame header claims width x height, followed by
// `padding` bytes.
void WriteClaim(const std::string& path, int32_t width, int32_t height, bool gray,
                int64_t padding) {
  if (gray) {
    ASSERT_TRUE(WriteJpegGray(Image<uint8_t>(16, 16), path.c_str(), 80));
  } else {
    ASSERT_TRUE(WriteJpegRgb(Image<RgbPixel>(16, 16), path.c_str(), 80));
  }
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (static_cast<uint8_t>(bytes[i]) == 0xFF && static_cast<uint8_t>(bytes[i + 1]) == 0xC0) {
      bytes[i + 5] = static_cast<char>(height >> 8);
      bytes[i + 6] = static_cast<char>(height);
      bytes[i + 7] = static_cast<char>(width >> 8);
      bytes[i + 8] = static_cast<char>(width);
      bytes.resize(bytes.size() + static_cast<size_t>(padding));
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      return;
    }
  }
  FAIL() << "no baseline frame header";
}

TEST(DecodingLimitTest, TheToolAndTheNativesRefuseTheSameClaims) {
  // The tool without --decode-limit reads as the natives do.
  EXPECT_EQ(GlobalReadSettings().max_decode_bytes, PhotoReadSettings().max_decode_bytes);
  char pattern[] = "/tmp/decoding_limit_test_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // Sequential Huffman coding takes at least 2 bits a block: 4:2:0 colour has
  // 6 blocks in each 16 x 16 unit, gray 1 in each 8 x 8; a file shorter than
  // that is refused before the limit is looked at, by the tool and the
  // natives alike.
  const auto least_bytes = [](int64_t w, int64_t h, bool gray) {
    const int64_t blocks = gray ? (w / 8 + 1) * (h / 8 + 1) : (w / 16 + 1) * (h / 16 + 1) * 6;
    return blocks * 2 / 8;
  };
  const struct {
    int32_t width, height;
    bool gray;
    int64_t padding;
    std::string reason;
  } claims[] = {
      // One row more than the largest RGB picture the limit admits.
      {16384, 16385, false, least_bytes(16384, 16385, false),
       "picture of 16384 x 16385 needs 806 MB to decode, over the limit of 805 MB"},
      {30000, 30000, false, least_bytes(30000, 30000, false),
       "picture of 30000 x 30000 needs 2700 MB to decode, over the limit of 805 MB"},
      {16384, 16385, false, 0, "cannot hold a 16384 x 16385 picture"},
      {65500, 65500, true, 0, "picture of 65500 x 65500 is over the limit of 1000 megapixels"},
  };
  for (const auto& c : claims) {
    SCOPED_TRACE(c.reason);
    const std::string in = dir + "/claim.jpg", out = dir + "/out.jpg";
    WriteClaim(in, c.width, c.height, c.gray, c.padding);
    std::string reason = c.reason;
    if (reason.rfind("cannot hold", 0) == 0) {
      std::ifstream file(in, std::ios::binary | std::ios::ate);
      reason = "file of " + std::to_string(file.tellg()) + " bytes " + reason;
    }
    // The page of the whole frame, as rectifyJpeg and `rectify` ask for it.
    const PageOutline whole = WholeFrameOutline(c.width, c.height);
    struct Run {
      const char* who;
      PageJobOptions job;
    };
    std::vector<Run> runs(4);
    runs[0].who = "enhanceFile";
    runs[0].job.source = PageSource::kWholePhoto;
    runs[1].who = "rectifyJpeg";
    runs[1].job.outline = whole;
    runs[2].who = "enhance";
    runs[2].job.read = GlobalReadSettings();
    runs[2].job.source = PageSource::kWholePhoto;
    runs[3].who = "rectify";
    runs[3].job.read = GlobalReadSettings();
    runs[3].job.outline = whole;
    for (Run& run : runs) {
      run.job.sink.jpeg_path = out;
      PageJobResult result;
      EXPECT_EQ(RunPageJob(in, run.job, &result).message(), reason) << run.who;
    }
    ScanSettings scan;
    scan.whole_photo = true;  // past the detection, to the full-size read
    const Outcome outcome = ScanOne(scan, {in, out});
    EXPECT_EQ(outcome.reason, reason) << "scan";
    EXPECT_NE(access(out.c_str(), F_OK), 0);
  }
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace tools
}  // namespace rectifier
