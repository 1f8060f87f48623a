// The product's main job on one photo: read it, turn it upright, find the
// page (or take the caller's outline), flatten it, enhance it and hand it to
// a sink: a JPEG file, or the caller's pixels. The natives, the tool's
// commands and the benchmarks all run it; none keeps a copy of the sequence.
//
//   JPEG header and EXIF -> detection at a reduced scale (or the given
//   outline) -> outline in the displayed frame -> region decode -> page size
//   -> warp -> enhancement -> sink
//
// Into a JPEG (and into the caller's gray page) the warp, the enhancement
// and the encoder work down the page together, a band at a time, so that the
// page is never whole: the colour stretch and the colour drawing take what
// they need of the whole page from a first pass of their own. Small pages
// for AUTO and the colour drawing, and the other results in memory, are
// made whole; the bytes are the same either way.
#ifndef RECTIFIER_PIPELINE_PAGE_JOB_H_
#define RECTIFIER_PIPELINE_PAGE_JOB_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "enhance/enhancement.h"
#include "enhance/page_orientation.h"
#include "image/exif.h"
#include "image/image.h"
#include "image/page_outline.h"
#include "pipeline/page_detection.h"
#include "pipeline/photo_reading.h"

namespace rectifier {

enum class PageSource {
  kDetect,      // found by options.detector; none found is "no page found"
  kOutline,     // options.outline
  kWholePhoto,  // the upright photo itself, enhanced without rectification
};

// Where the enhanced page goes.
struct PageSink {
  // Empty: the page stays in the result (PageJobResult::rgb or ::gray).
  std::string jpeg_path;
  int quality = 90;
  // Writes the page's JPEG to the path it is given.
  using FileWriter = std::function<absl::Status(const char* path)>;
  // How the file is put in place. By default `write(jpeg_path)`, which
  // writes beside it and renames over it, so a failure leaves nothing. A
  // caller that writes several files together (a page and its overlay)
  // passes its own, which runs `write` into a temporary of its choice.
  std::function<absl::Status(const std::string& path, const FileWriter& write)> place_file;
  // The JPEG's density in dots per inch for a page of width x height; unset
  // or 0: none (1 x 1 without a unit).
  std::function<int(int32_t width, int32_t height)> dots_per_inch;
  // The page's JPEG also in PageJobResult::jpeg, with or without a file: it
  // is encoded once, and a file gets the same bytes.
  bool keep_jpeg = false;
};

struct PageJobOptions {
  // Reading: the decoding limit, strictness, cancellation.
  PhotoReadSettings read;
  int scale = 1;              // the photo is decoded at 1/scale for the page
  bool region_decode = true;  // only the pixels the page can reach
  bool read_exif = false;     // read the EXIF block even when nothing needs it (for its warning)
  bool keep_photo = false;    // the whole decoded photo, upright, in the result
  // 1 ... 8, or kOrientationFromExif.
  int orientation = 1;
  // The camera's diagonal field of view: the one EXIF states when
  // exif_field_of_view is set and it states one, else field_of_view.
  bool exif_field_of_view = false;
  double field_of_view = kAssumedFieldOfView;

  PageSource source = PageSource::kOutline;
  // kOutline: the page in the displayed frame (a frame of 0 x 0: the photo's
  // own displayed size); its field of view is replaced by the one above.
  PageOutline outline;
  Detector detector = Detector::kDefault;  // kDetect
  int detection_scale = 0;                 // 0: ChooseDetectionScale
  bool whole_photo_fallback = false;       // kDetect: no page, the whole frame instead
  // kDetect with the accurate detector: its sides fitted again on the page's
  // own read when that is larger than the detection's (RefitDetection).
  bool refit_outline = false;

  // Clockwise quarter turns of the page (taken modulo 4), made by relabelling
  // the outline's vertices before the warp: no pass of its own. kWholePhoto
  // turns the photo instead.
  int quarter_turns = 0;
  // Turned first so that its text reads upright (see FindTextOrientation),
  // from a reduced warp of the page before the real one; quarter_turns then
  // turns it further. Not for kWholePhoto.
  bool upright_by_text = false;

  // Above 0, a page of more RGB bytes, or one that cannot be allocated, is
  // refused by reason; at 0 std::bad_alloc passes to the caller.
  int64_t max_page_bytes = 0;
  // Asked with the page's size before the warp; false stops the job there,
  // successfully, with PageJobResult::page_fits false.
  std::function<bool(int32_t width, int32_t height)> page_fits;
  // An unreadable photo, or an outline that gives no page, make a 0 x 0 page
  // rather than a failure (a request of read.cancel still fails).
  bool empty_page_on_failure = false;

  EnhancementMethod method = EnhancementMethod::kNone;
  PageSink sink;
};

struct PageJobResult {
  // The JPEG's stored size from its header (for kWholePhoto, the size
  // decoded); 0 x 0 when the job had no need to read it.
  int32_t photo_width = 0;
  int32_t photo_height = 0;
  int orientation = 1;                         // the one applied
  ExifInfo exif;                               // when it was read
  double field_of_view = kAssumedFieldOfView;  // the one the page's proportions used
  Image<RgbPixel> photo;                       // keep_photo: upright

  PhotoDetection detection;  // kDetect
  // kDetect found no page: the job's NotFound is that, not a missing file.
  bool no_page = false;
  bool whole_photo = false;  // kDetect found nothing and took the whole frame
  // The outline the page was cut along, in the displayed frame: as given
  // (with its frame filled in), or the detected one in the pixels of the
  // photo decoded for the page.
  PageOutline outline;

  // upright_by_text: what the page's text said, and the turns it added.
  TextOrientation text_orientation;
  int text_turns = 0;

  bool page_fits = true;
  // The rectified page's, before enhancement. With empty_page_on_failure, a
  // page whose proportions give one side 0 keeps the other (W x 0, 0 x H),
  // though the page has no pixels.
  int32_t page_width = 0;
  int32_t page_height = 0;
  EnhancementMethod applied = EnhancementMethod::kNone;
  // PageSink::keep_jpeg: the page's JPEG.
  std::vector<uint8_t> jpeg;
  // Without a sink file: the one result that `applied` filled.
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;
  // Damage found in the input, one reason each: those of the read for the
  // page, else those of the detection's read.
  std::vector<std::string> warnings;
};

// Runs the job on the JPEG at `path`. On failure the reason (the reader's,
// "no page found" (NotFound), "the corners give no page", "page of W x H
// pixels is too large", the writer's, "cancelled"), with *result holding
// what was learnt before it (warnings, photo, detection); nothing is written.
absl::Status RunPageJob(const std::string& path, const PageJobOptions& options,
                        PageJobResult* result);

}  // namespace rectifier

#endif  // RECTIFIER_PIPELINE_PAGE_JOB_H_
