// Reading and writing JPEG files through libjpeg-turbo.
//
// Readers decode at 1/scale_denom of the full size (the codec's scaled
// decoding) into a gray or RGB image. Every failure, including a fatal codec
// error (not a JPEG, headers cut short, I/O error), logs "PATH: reason" and
// returns the reason (a status, or false from the boolean forms); the target
// image is then left exactly as it was. Recoverable codec warnings (a stream
// that ends early inside the image data, corrupt data) do not fail a read;
// they are logged and handed to the caller who asks for them. An image too
// large for Image::Allocate raises std::bad_alloc, with the codec and the
// file released.
//
// What a read costs follows from the bytes the file holds, not from the
// picture its header claims. A Huffman code takes at least a bit, so a header
// whose first scan cannot fit in the file is refused before anything is
// allocated ("file of 624 bytes cannot hold a 16384 x 16384 picture").
// Arithmetic coding has no such bound: an arithmetic-coded scan whose data
// ends more than an iMCU row before its last row is refused the same way, or,
// when the file could hold the picture, ends the decode there with the
// warning of any premature end, the rows below mid-gray.
//
// Writers produce a baseline JPEG of the given quality (1 ... 100, passed to
// the codec unchanged). They write into a temporary file beside `path` and
// rename it over `path` only on success, so a failed write never leaves a
// partial file nor loses the one that was there. `dots_per_inch` (1 ...
// 65535) goes into the JFIF header as the picture's density; 0 leaves it 1 x 1
// without a unit, as it always was.
#ifndef RECTIFIER_IMAGE_JPEG_IO_H_
#define RECTIFIER_IMAGE_JPEG_IO_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "image/exif.h"
#include "image/image.h"
#include "util/cancellation.h"

namespace rectifier {

// What a read may hold at once, by default: a 16,384 x 16,384 RGB picture
// (805 MB). It admits every phone photo at full size up to 200 megapixels
// (16,320 x 12,240) when baseline; progressive files are limited by their
// coefficients at full size (2 bytes a sample: 6 bytes a pixel of 4:4:4
// colour, 3 of 4:2:0), whatever the scale they are decoded at.
inline constexpr int64_t kDefaultDecodeLimitBytes = int64_t{16384} * 16384 * 3;

// A header that claims more pixels is refused whatever the limit: no camera
// makes such a picture.
inline constexpr int64_t kMaxJpegPixels = 1000000000;

struct JpegReadOptions {
  // A picture whose decoding needs more is refused (false, nothing allocated),
  // and the codec's own allocations are held to it.
  int64_t max_decode_bytes = kDefaultDecodeLimitBytes;
  // Polled between batches of rows; a request ends the read as a failure
  // (false, the target untouched), without a log line.
  const Cancellation* cancel = nullptr;
  // When set, gets the warnings of the read appended, one reason each, such
  // as "premature end of data at row 1024 of 3000" (rows of the decoded
  // picture) or "corrupt JPEG data: ...". At most kMaxJpegWarnings: later ones
  // are dropped.
  std::vector<std::string>* warnings = nullptr;
  // When set, gets what the file's EXIF block says (ExifInfo{} without one).
  // A malformed block is ignored, with the warning "malformed EXIF block
  // ignored: ...".
  ExifInfo* exif = nullptr;
  // When set, called with the decoded size once the header is read: only the
  // rows and the columns of the rectangle it returns (clipped to the picture)
  // are decoded, each pixel of it exactly as a full decode gives it. The
  // image has the full decoded size; its other pixels are left unset, and
  // damage below the rectangle's rows goes unseen. For a reader that knows
  // which pixels it will touch, such as a rectification.
  std::function<PixelRect(int32_t width, int32_t height)> region;
};

inline constexpr int kMaxJpegWarnings = 4;

// The readers, writers and size query with their reason on failure: for
// instance "No such file or directory", "Is a directory", "not a JPEG file",
// "empty file", "picture of 65500 x 65500 needs 12871 MB to decode, over the
// limit of 805 MB", "cannot write: Permission denied", "cancelled". The
// messages do not name the file; the log lines do.
absl::Status ReadJpegFile(const char* path, int16_t scale_denom, const JpegReadOptions& options,
                          Image<RgbPixel>* rgb, Image<uint8_t>* gray);
// The size and the EXIF block from the header alone, with the block's
// warning, if any, appended to *warnings (which may be null).
absl::Status ReadJpegFileInfo(const char* path, int32_t* width, int32_t* height, ExifInfo* exif,
                              std::vector<std::string>* warnings);
// A request of `cancel`, looked at every kCancelPollPixels of the rows
// written, stops the write with "cancelled" and leaves nothing behind.
absl::Status WriteJpegFile(const uint8_t* pixels, int32_t width, int32_t height,
                           int64_t stride, bool gray, const char* path, int quality,
                           int dots_per_inch = 0, const Cancellation* cancel = nullptr);
absl::Status WriteJpegFile(ImageView<RgbPixel> image, const char* path, int quality,
                           int dots_per_inch = 0, const Cancellation* cancel = nullptr);
absl::Status WriteJpegFile(ImageView<uint8_t> image, const char* path, int quality,
                           int dots_per_inch = 0, const Cancellation* cancel = nullptr);

// The JPEG that WriteJpegFile would write, into *jpeg instead of a file.
absl::Status EncodeJpeg(const uint8_t* pixels, int32_t width, int32_t height, int64_t stride,
                        bool gray, int quality, int dots_per_inch, std::vector<uint8_t>* jpeg,
                        const Cancellation* cancel = nullptr);

// The rows of a picture that is never whole: called for rows 0, 1, ...
// height - 1 in turn, each once, it returns the row's width samples (3 a
// pixel, R G B, unless gray), which need last only until the next call.
// nullptr stops the write: it fails with "stopped" (Aborted), nothing left
// behind, and the source knows its own reason.
using JpegRowSource = std::function<const uint8_t*(int32_t y)>;

// WriteJpegFile and EncodeJpeg with the rows from `rows`: the same bytes.
absl::Status WriteJpegFileRows(const JpegRowSource& rows, int32_t width, int32_t height,
                               bool gray, const char* path, int quality, int dots_per_inch = 0,
                               const Cancellation* cancel = nullptr);
absl::Status EncodeJpegRows(const JpegRowSource& rows, int32_t width, int32_t height, bool gray,
                            int quality, int dots_per_inch, std::vector<uint8_t>* jpeg,
                            const Cancellation* cancel = nullptr);

bool ReadJpegRgb(const char* path, int16_t scale_denom, Image<RgbPixel>* image);
bool ReadJpegGray(const char* path, int16_t scale_denom, Image<uint8_t>* image);

// An image or a view: a window of a larger image is written where it lies.
bool WriteJpegRgb(ImageView<RgbPixel> image, const char* path, int quality);
bool WriteJpegGray(ImageView<uint8_t> image, const char* path, int quality);

// The two readers: decodes into `rgb` if given, else into `gray`; false at
// once with neither.
bool ReadJpeg(const char* path, int16_t scale_denom, Image<RgbPixel>* rgb,
              Image<uint8_t>* gray);
bool ReadJpeg(const char* path, int16_t scale_denom, const JpegReadOptions& options,
              Image<RgbPixel>* rgb, Image<uint8_t>* gray);

}  // namespace rectifier

#endif  // RECTIFIER_IMAGE_JPEG_IO_H_
