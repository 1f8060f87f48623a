#include "pipeline/page_job.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "enhance/optimize_auto.h"
#include "enhance/optimize_for_bw.h"
#include "enhance/optimize_for_color.h"
#include "enhance/optimize_for_color_drawing.h"
#include "image/filters.h"
#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "pipeline/enhancement_output.h"
#include "absl/strings/str_cat.h"
#include "pipeline/page_rectification.h"
#include "rectify/quad_rectifier.h"
#include "rectify/warp.h"

namespace rectifier {
namespace {

absl::Status Cancelled() { return absl::CancelledError("cancelled"); }

bool NeedsExif(const PageJobOptions& options) {
  return options.read_exif || options.orientation == kOrientationFromExif ||
         options.exif_field_of_view;
}

int ChosenOrientation(const PageJobOptions& options, const ExifInfo& exif) {
  return NormalOrientation(options.orientation == kOrientationFromExif ? exif.orientation
                                                                       : options.orientation);
}

// The detected outline in the displayed frame of the photo decoded for the
// page, scaled by the ratio of the frames as the tool has always reported it.
PageOutline ReportedOutline(const PageOutline& frame, int orientation, int32_t photo_width,
                            int32_t photo_height) {
  const float sx = static_cast<float>(photo_width) / static_cast<float>(frame.ref_width);
  const float sy = static_cast<float>(photo_height) / static_cast<float>(frame.ref_height);
  PageOutline full = frame;
  for (Point2f& v : full.vertices) v = {v.x * sx, v.y * sy};
  full.ref_width = photo_width;
  full.ref_height = photo_height;
  return OutlineToDisplayed(full, orientation);
}

// Raster positions with the labels of where they show, so that the page
// comes out of the raster upright; the reported outline is the detection's
// until the photo's size is known.
void SetOutlines(const PageOutline& frame, int orientation, PageJobResult* result,
                 PageOutline* raster_outline) {
  const double field_of_view = raster_outline->field_of_view;
  *raster_outline = OutlineToRaster(OutlineToDisplayed(frame, orientation), orientation);
  raster_outline->field_of_view = field_of_view;
  result->outline = frame;
}

// The outline to rectify the raster with, in a frame of the raster, labelled
// as the page shows: detected, or given in the displayed frame.
absl::Status FindOutline(const std::string& path, const PageJobOptions& options,
                         PageJobResult* result, PageOutline* raster_outline,
                         std::vector<std::string>* detection_warnings) {
  if (options.source == PageSource::kOutline) {
    PageOutline displayed = options.outline;
    const bool own_frame = displayed.ref_width == 0 && displayed.ref_height == 0;
    if (own_frame || NeedsExif(options)) {
      if (absl::Status s = ReadPhotoHeader(path, options.read, &result->photo_width,
                                           &result->photo_height, &result->exif, &result->warnings);
          !s.ok()) {
        return s;
      }
    }
    result->orientation = ChosenOrientation(options, result->exif);
    if (own_frame) {
      DisplayedSize(result->orientation, result->photo_width, result->photo_height,
                    &displayed.ref_width, &displayed.ref_height);
    }
    result->outline = displayed;
    *raster_outline = OutlineToRaster(displayed, result->orientation);
    return absl::OkStatus();
  }
  PhotoDetection& d = result->detection;
  if (absl::Status s = DetectInPhoto(path, options.detection_scale, options.detector,
                                     options.orientation, options.read, &d, detection_warnings);
      !s.ok()) {
    return s;
  }
  result->photo_width = d.photo_width;
  result->photo_height = d.photo_height;
  result->orientation = d.orientation;
  result->exif = d.exif;
  PageOutline frame = DetectedOutline(d);
  if (!d.found || !d.have_corners) {
    if (!options.whole_photo_fallback) {
      result->warnings = *detection_warnings;
      result->no_page = true;
      return absl::NotFoundError("no page found");
    }
    result->whole_photo = true;
    frame = WholeFrameOutline(d.width, d.height);
  }
  SetOutlines(frame, d.orientation, result, raster_outline);
  return absl::OkStatus();
}

bool RefitsOutline(const PageJobOptions& options, const PageJobResult& result) {
  return options.refit_outline && options.source == PageSource::kDetect &&
         options.detector == Detector::kAccurate && !result.whole_photo &&
         result.detection.have_corners;
}

double ChosenFieldOfView(const PageJobOptions& options, const ExifInfo& exif, int32_t width,
                         int32_t height) {
  if (!options.exif_field_of_view) return options.field_of_view;
  const double stated = ExifFieldOfView(exif, width, height);
  return stated > 0 ? stated : options.field_of_view;
}

// The page cut from `photo` along `outline`, into *page.
absl::Status Rectify(const PageJobOptions& options, const PageOutline& outline, int turns,
                     const Image<RgbPixel>& photo, PageJobResult* result, Image<RgbPixel>* page) {
  int32_t width = 0, height = 0;
  const bool sized = RectifiedPageSize(outline, photo.width, photo.height, &width, &height);
  // The turned page's size.
  if (((turns % 4) + 4) % 2 == 1) std::swap(width, height);
  if (options.page_fits && !options.page_fits(width, height)) {
    result->page_fits = false;
    result->page_width = width;
    result->page_height = height;
    return absl::OkStatus();
  }
  const Cancellation* cancel = options.read.cancel;
  if (options.max_page_bytes > 0 && sized) {
    if (absl::Status s = RectifyPage(outline, photo, options.max_page_bytes, page, cancel, turns);
        !s.ok()) {
      return s;
    }
  } else if (sized) {
    RectifyFromVertices(outline, photo, page, cancel, turns);
  }
  if (CancelRequested(cancel)) return Cancelled();
  if (page->empty() && !options.empty_page_on_failure) {
    return absl::InvalidArgumentError("the corners give no page");
  }
  result->page_width = page->width;
  result->page_height = page->height;
  if (page->empty()) {
    EstimatedPageSize(outline, photo.width, photo.height, &result->page_width,
                      &result->page_height);
    if (result->page_width != 0 && result->page_height != 0) {
      // Sized but empty is a page the warp refused: no size to tell.
      result->page_width = 0;
      result->page_height = 0;
    }
  }
  return absl::OkStatus();
}

// The long side of the reduced page that the text's direction is read from:
// the reading reduces it by 2 again, which a warp's sampling alone cannot do
// as well.
constexpr int32_t kTextPreviewLongSide = 1650;

// What the text of the page along `outline` says about its turn, from a
// reduced warp's luminance.
TextOrientation FindPageTextOrientation(const PageOutline& outline, const Image<RgbPixel>& photo,
                                        const Cancellation* cancel) {
  int32_t width = 0, height = 0;
  Quad corners;
  if (!RectifiedPageSize(outline, photo.width, photo.height, &width, &height) ||
      !VerticesToCorners(outline, photo.width, photo.height, &corners)) {
    return TextOrientation();
  }
  const int32_t long_side = std::max(width, height);
  const int32_t factor = std::max(1, (long_side + kTextPreviewLongSide - 1) / kTextPreviewLongSide);
  Image<RgbPixel> preview;
  WarpQuadToRectangle(photo, corners, std::max(1, width / factor), std::max(1, height / factor),
                      &preview, cancel);
  if (preview.empty() || CancelRequested(cancel)) return TextOrientation();
  Image<uint8_t> luma(preview.width, preview.height);
  const RgbPixel* src = preview.data;
  uint8_t* dst = luma.data;
  for (int64_t i = 0; i < static_cast<int64_t>(preview.width) * preview.height; ++i) {
    dst[i] = static_cast<uint8_t>((77 * src[i].r + 150 * src[i].g + 29 * src[i].b + 128) >> 8);
  }
  return FindTextOrientation(luma);
}

// The photo for a page along `raster_outline`: only the part it can reach,
// unless the whole photo is kept.
absl::Status ReadForPage(const std::string& path, const PageJobOptions& options,
                         const PageOutline& raster_outline, PageJobResult* result,
                         Image<RgbPixel>* photo, PixelRect* read_region) {
  RegionOfSize region;
  if (options.region_decode && !options.keep_photo) {
    const bool refit = RefitsOutline(options, *result);
    region = [&raster_outline, refit, result, read_region](int32_t width, int32_t height) {
      PixelRect r = RectificationSourceRegion(raster_outline, width, height);
      if (refit) {
        const PixelRect sides = RefitRegion(result->detection, width, height);
        r = {std::min(r.x0, sides.x0), std::min(r.y0, sides.y0), std::max(r.x1, sides.x1),
             std::max(r.y1, sides.y1)};
      }
      *read_region = r;
      return r;
    };
  }
  absl::Status s = ReadPhoto(path, options.scale, options.read, photo, nullptr, &result->warnings,
                             nullptr, region);
  if (CancelRequested(options.read.cancel)) return Cancelled();
  if (!s.ok() && options.empty_page_on_failure) {
    *photo = Image<RgbPixel>();
    return absl::OkStatus();
  }
  return s;
}

// The page's JPEG, encoded into result->jpeg, written to the sink's file if
// it has one, and kept only if asked.
absl::Status PlaceEncodedJpeg(const PageSink& sink, PageJobResult* result) {
  if (sink.jpeg_path.empty()) return absl::OkStatus();
  const PageSink::FileWriter write = [&](const char* file) {
    return WriteBytesFile(result->jpeg, file);
  };
  absl::Status s =
      sink.place_file ? sink.place_file(sink.jpeg_path, write) : write(sink.jpeg_path.c_str());
  if (!sink.keep_jpeg) result->jpeg.clear();
  return s;
}

// Enhances *page by `method` (in place for the RGB methods) and hands it to
// the sink.
absl::Status EnhanceAndDeliver(const PageJobOptions& options, EnhancementMethod method,
                               Image<RgbPixel> page, PageJobResult* result) {
  const Cancellation* cancel = options.read.cancel;
  if (CancelRequested(cancel)) return Cancelled();
  result->rgb = std::move(page);
  result->applied = ApplyEnhancement(result->rgb, method, &result->rgb, &result->gray, cancel);
  if (IsGrayResult(result->applied)) result->rgb = Image<RgbPixel>();
  if (CancelRequested(cancel)) return Cancelled();
  const PageSink& sink = options.sink;
  if (sink.keep_jpeg || sink.dots_per_inch) {
    const bool gray = IsGrayResult(result->applied);
    const int32_t width = gray ? result->gray.width : result->rgb.width;
    const int32_t height = gray ? result->gray.height : result->rgb.height;
    const int dpi = sink.dots_per_inch ? sink.dots_per_inch(width, height) : 0;
    absl::Status encoded =
        gray ? EncodeJpeg(result->gray.data, width, height, width, true, sink.quality, dpi,
                          &result->jpeg, cancel)
             : EncodeJpeg(&result->rgb.data[0].r, width, height, 3 * int64_t{width}, false,
                          sink.quality, dpi, &result->jpeg, cancel);
    if (!encoded.ok()) return encoded;
    result->rgb = Image<RgbPixel>();
    result->gray = Image<uint8_t>();
    return PlaceEncodedJpeg(sink, result);
  }
  if (sink.jpeg_path.empty()) return absl::OkStatus();
  const PageSink::FileWriter write = [&](const char* file) {
    return WriteEnhancementResult(result->applied, result->rgb, result->gray, file, sink.quality,
                                  cancel);
  };
  absl::Status s =
      sink.place_file ? sink.place_file(sink.jpeg_path, write) : write(sink.jpeg_path.c_str());
  result->rgb = Image<RgbPixel>();
  result->gray = Image<uint8_t>();
  return s;
}

// The page a band at a time, for the sinks that take rows as they come: the
// warp, the enhancement and the encoder work down the page together, and
// the page is never whole. Rows warped together: the band the warp and the
// colour stretch work on.
constexpr int32_t kBandRows = 16;

// AUTO's analysis warped pixel by pixel, and a colour drawing's two passes,
// cost more time than a whole page of fewer bytes than this costs memory
// (about 1.3 megapixels): such pages go the whole page's way.
constexpr int64_t kWholeDrawingPageBytes = int64_t{4} << 20;

// Rows of a page turned a quarter turn are its columns: they are warped in
// strips of this many, the runs that the warp's spans fill.
constexpr int32_t kTurnedBandRows = 64;

// The warped page's rows in order, turned by `turns` quarter turns (0 ... 3)
// as WarpQuadToTurnedRectangle turns it, a band warped at a time (and
// stretched, for the colour enhancement).
class PageRows {
 public:
  // `width` x `height`: the page before the turn.
  PageRows(ImageView<RgbPixel> photo, const Matrix3x3& homography, int32_t width, int32_t height,
           int turns, const ColorStretch* stretch, const Cancellation* cancel)
      : photo_(photo),
        m_(homography),
        width_(width),
        height_(height),
        turns_(turns),
        out_height_(turns % 2 == 1 ? width : height),
        stretch_(stretch),
        poll_(cancel),
        band_(turns % 2 == 1 ? height : width,
              std::min(turns % 2 == 1 ? kTurnedBandRows : kBandRows, out_height_)) {
    if (turns_ == 2) upright_.Allocate(width, band_.height);
    if (turns_ % 2 == 1) span_.resize(static_cast<size_t>(band_.height));
  }

  // Row y (the one after the last asked for); nullptr once cancelled.
  const RgbPixel* Row(int32_t y) {
    if (y >= first_ + rows_) {
      first_ = y;
      rows_ = std::min(band_.height, out_height_ - y);
      if (poll_.Stop(int64_t{band_.width} * rows_)) {
        cancelled_ = true;
        return nullptr;
      }
      Fill();
      if (stretch_ != nullptr) {
        const uint8_t* pixels = &band_.data[0].r;
        ApplyColorStretch(pixels, int64_t{band_.width} * rows_, stretch_, &band_.data[0].r);
      }
    }
    return band_.Row(y - first_);
  }

  bool cancelled() const { return cancelled_; }

 private:
  // Rows first_ ... first_ + rows_ - 1 of the turned page into the band.
  void Fill() {
    const MutableImageView<RgbPixel> band = band_.MutableView().Rows(0, rows_);
    if (turns_ == 0) {
      WarpRowsWithHomography(photo_, m_, first_, band);
    } else if (turns_ == 2) {
      // (x, y) -> (width - 1 - x, height - 1 - y)
      WarpRowsWithHomography(photo_, m_, height_ - first_ - rows_,
                             upright_.MutableView().Rows(0, rows_));
      for (int32_t r = 0; r < rows_; ++r) {
        const RgbPixel* in = upright_.Row(rows_ - 1 - r);
        RgbPixel* out = band.Row(r);
        for (int32_t x = 0; x < width_; ++x) out[x] = in[width_ - 1 - x];
      }
    } else {
      // One turn: (x, y) -> (height - 1 - y, x); three: (x, y) -> (y, width - 1 - x).
      const int32_t x0 = turns_ == 1 ? first_ : width_ - first_ - rows_;
      for (int32_t y = 0; y < height_; ++y) {
        WarpRowSpan(photo_, m_, y, x0, rows_, span_.data());
        if (turns_ == 1) {
          for (int32_t r = 0; r < rows_; ++r) band.Row(r)[height_ - 1 - y] = span_[r];
        } else {
          for (int32_t r = 0; r < rows_; ++r) band.Row(r)[y] = span_[rows_ - 1 - r];
        }
      }
    }
  }

  const ImageView<RgbPixel> photo_;
  const Matrix3x3 m_;
  const int32_t width_;
  const int32_t height_;
  const int turns_;
  const int32_t out_height_;
  const ColorStretch* const stretch_;
  CancelPoll poll_;
  Image<RgbPixel> band_;
  Image<RgbPixel> upright_;      // two turns: the band before it
  std::vector<RgbPixel> span_;   // one or three: a row's part of the strip
  int32_t first_ = 0;
  int32_t rows_ = 0;
  bool cancelled_ = false;
};

// The analysis copy for AUTO of the page turned by `turns`, its pixels
// warped one by one: the nearest-neighbour copy of the turned page that
// OptimizeAuto makes.
Image<RgbPixel> AnalysisCopy(ImageView<RgbPixel> photo, const Matrix3x3& m, int32_t width,
                             int32_t height, int turns) {
  const int32_t turned_width = turns % 2 == 1 ? height : width;
  const int32_t turned_height = turns % 2 == 1 ? width : height;
  Image<RgbPixel> analysis;
  const float scale = AnalysisScale(turned_width, turned_height);
  int dw, dh;
  if (!ResizedSize(turned_width, turned_height, scale, scale, &dw, &dh)) {
    analysis.Allocate(0, 0);
    return analysis;
  }
  analysis.Allocate(dw, dh);
  const float step_x = static_cast<float>(turned_width) / static_cast<float>(dw);
  const float step_y = static_cast<float>(turned_height) / static_cast<float>(dh);
  std::vector<int32_t> xs(static_cast<size_t>(dw)), ys(static_cast<size_t>(dw));
  for (int y = 0; y < dh; ++y) {
    const int32_t row = NearestSource(step_y, y, turned_height);
    for (int x = 0; x < dw; ++x) {
      const int32_t column = NearestSource(step_x, x, turned_width);
      // The page's pixel that the turned page shows there.
      switch (turns) {
        case 0: xs[x] = column, ys[x] = row; break;
        case 1: xs[x] = row, ys[x] = height - 1 - column; break;
        case 2: xs[x] = width - 1 - column, ys[x] = height - 1 - row; break;
        default: xs[x] = width - 1 - row, ys[x] = column; break;
      }
    }
    WarpPixels(photo, m, xs.data(), ys.data(), dw, analysis.Row(y));
  }
  return analysis;
}

// Whether the page can go to the sink a band at a time: a JPEG sink, or the
// gray result of the black-and-white method, which needs no RGB page either.
bool StreamsTo(const PageSink& sink, EnhancementMethod method) {
  if (!sink.jpeg_path.empty() || sink.keep_jpeg || sink.dots_per_inch) return true;
  return method == EnhancementMethod::kOptimizeForBw;
}

// What takes a JPEG's rows: the encoder, into memory or a file.
using RowsWriter = std::function<absl::Status(const JpegRowSource& rows)>;
// What hands a page's rows, from its top, to a RowsWriter: each call one
// encode of the page.
using RowsEncoder = std::function<absl::Status(const RowsWriter& write)>;

// The page that `encode` makes into the sink's JPEG: into memory, its file or
// both, encoded once.
absl::Status DeliverJpeg(const PageSink& sink, int32_t width, int32_t height, bool gray,
                         const RowsEncoder& encode, const Cancellation* cancel,
                         PageJobResult* result) {
  const int dpi = sink.dots_per_inch ? sink.dots_per_inch(width, height) : 0;
  if (sink.keep_jpeg || sink.dots_per_inch) {
    if (absl::Status s = encode([&](const JpegRowSource& rows) {
          return EncodeJpegRows(rows, width, height, gray, sink.quality, dpi, &result->jpeg,
                                cancel);
        });
        !s.ok()) {
      return s;
    }
    return PlaceEncodedJpeg(sink, result);
  }
  const PageSink::FileWriter write = [&](const char* file) {
    return encode([&](const JpegRowSource& rows) {
      return WriteJpegFileRows(rows, width, height, gray, file, sink.quality, 0, cancel);
    });
  };
  return sink.place_file ? sink.place_file(sink.jpeg_path, write) : write(sink.jpeg_path.c_str());
}

// The warp, enhancement and sink of the job band by band, when the sink and
// the method allow it: *streamed false (and nothing done) otherwise.
// *rectified tells that it went past the page's size (what the whole page's
// rectification would have refused).
absl::Status StreamPage(const PageJobOptions& options, const PageOutline& outline, int turns,
                        ImageView<RgbPixel> photo, PageJobResult* result, bool* streamed,
                        bool* rectified) {
  *streamed = false;
  *rectified = false;
  const PageSink& sink = options.sink;
  EnhancementMethod method = options.method;
  if (!StreamsTo(sink, method == EnhancementMethod::kAuto ? EnhancementMethod::kOptimizeForBw
                                                         : method)) {
    return absl::OkStatus();
  }
  turns = ((turns % 4) + 4) % 4;
  int32_t page_width = 0, page_height = 0;
  Quad corners;
  Matrix3x3 m;
  if (!RectifiedPageSize(outline, photo.width, photo.height, &page_width, &page_height) ||
      !VerticesToCorners(outline, photo.width, photo.height, &corners) ||
      !RectangleToQuadHomography(corners, page_width, page_height, &m)) {
    return absl::OkStatus();
  }
  // The turned page's size: what every step after the warp sees.
  const int32_t width = turns % 2 == 1 ? page_height : page_width;
  const int32_t height = turns % 2 == 1 ? page_width : page_height;
  if ((method == EnhancementMethod::kAuto || method == EnhancementMethod::kOptimizeForColorDrawing) &&
      int64_t{width} * height * 3 < kWholeDrawingPageBytes) {
    return absl::OkStatus();
  }
  const Cancellation* cancel = options.read.cancel;
  if (options.page_fits && !options.page_fits(width, height)) {
    *streamed = true;
    result->page_fits = false;
    result->page_width = width;
    result->page_height = height;
    return absl::OkStatus();
  }
  if (options.max_page_bytes > 0 &&
      !FitsInBytes(width, height, sizeof(RgbPixel), options.max_page_bytes)) {
    *streamed = true;
    return absl::ResourceExhaustedError(
        absl::StrCat("page of ", width, " x ", height, " pixels is too large"));
  }
  if (method == EnhancementMethod::kAuto) {
    // Into the caller's pixels only the gray page goes a band at a time;
    // the whole page's path asks the same questions again.
    method = AutoChoice(AnalysisCopy(photo, m, page_width, page_height, turns));
    if (!StreamsTo(sink, method)) return absl::OkStatus();
  }
  *streamed = true;
  *rectified = true;
  result->page_width = width;
  result->page_height = height;
  result->applied = method;
  if (CancelRequested(cancel)) return Cancelled();

  // The colour stretch's cuts from a first pass that warps only to count.
  ColorStretch stretch[3];
  const bool stretched = method == EnhancementMethod::kOptimizeForColor;
  if (stretched) {
    std::array<uint32_t, 256> histogram[3] = {};
    // The counts do not depend on the turn.
    PageRows counted(photo, m, page_width, page_height, 0, nullptr, cancel);
    for (int32_t y = 0; y < page_height; y += kBandRows) {
      if (counted.Row(y) == nullptr) return Cancelled();
      AddColorCounts(counted.Row(y), int64_t{page_width} * std::min(kBandRows, page_height - y),
                     histogram);
    }
    const uint32_t n = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
    for (int c = 0; c < 3; ++c) stretch[c] = ColorStretchOf(histogram[c], n);
  }

  // The colour drawing's first pass, which keeps what its second needs.
  std::unique_ptr<ColorDrawingRows> drawing;
  if (method == EnhancementMethod::kOptimizeForColorDrawing) {
    drawing = std::make_unique<ColorDrawingRows>(width, height);
    PageRows page(photo, m, page_width, page_height, turns, nullptr, cancel);
    BwRows bw(width, height, [&](int32_t y) {
      const RgbPixel* row = page.Row(y);
      if (row != nullptr) drawing->AddPageRow(row);
      return row;
    });
    std::vector<uint8_t> line(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
      if (!bw.Next(line.data())) return Cancelled();
      drawing->AddGrayRow(line.data());
    }
  }

  const bool gray = IsGrayResult(method);
  if (gray && sink.jpeg_path.empty() && !sink.keep_jpeg && !sink.dots_per_inch) {
    PageRows page(photo, m, page_width, page_height, turns, nullptr, cancel);
    BwRows bw(width, height, [&page](int32_t y) { return page.Row(y); });
    result->gray.Allocate(width, height);
    for (int32_t y = 0; y < height; ++y) {
      if (!bw.Next(result->gray.Row(y))) {
        result->gray = Image<uint8_t>();
        return Cancelled();
      }
    }
    return absl::OkStatus();
  }

  // Each encode runs the page from its top: its own warp and enhancement.
  bool drawn = false;
  const RowsEncoder encode = [&](const RowsWriter& write) {
    PageRows page(photo, m, page_width, page_height, turns, stretched ? stretch : nullptr, cancel);
    bool cancelled = false;
    absl::Status s;
    if (gray) {
      BwRows bw(width, height, [&page](int32_t y) { return page.Row(y); });
      std::vector<uint8_t> line(static_cast<size_t>(width));
      s = write([&](int32_t) -> const uint8_t* { return bw.Next(line.data()) ? line.data() : nullptr; });
    } else if (drawing != nullptr) {
      // What the first pass kept is read once.
      if (drawn) return absl::FailedPreconditionError("the page's file was asked for twice");
      drawn = true;
      std::vector<RgbPixel> line(static_cast<size_t>(width));
      CancelPoll poll(cancel);
      s = write([&](int32_t y) -> const uint8_t* {
        const RgbPixel* row = nullptr;
        if (drawing->needs_page()) {
          if ((row = page.Row(y)) == nullptr) return nullptr;
        } else if (poll.Stop(width)) {
          cancelled = true;
          return nullptr;
        }
        drawing->Next(row, line.data());
        return &line[0].r;
      });
    } else {
      s = write([&](int32_t y) -> const uint8_t* {
        const RgbPixel* row = page.Row(y);
        return row == nullptr ? nullptr : &row->r;
      });
    }
    return page.cancelled() || cancelled ? Cancelled() : s;
  };
  return DeliverJpeg(sink, width, height, gray, encode, cancel, result);
}

absl::Status EnhanceWholePhoto(const std::string& path, const PageJobOptions& options,
                               PageJobResult* result) {
  Image<RgbPixel> photo;
  if (absl::Status s = ReadPhoto(path, options.scale, options.read, &photo, nullptr,
                                 &result->warnings, NeedsExif(options) ? &result->exif : nullptr);
      !s.ok()) {
    return s;
  }
  result->photo_width = photo.width;
  result->photo_height = photo.height;
  result->orientation = ChosenOrientation(options, result->exif);
  if (result->orientation != 1) OrientUpright<RgbPixel>(photo, result->orientation, &photo);
  // Clockwise quarter turns as the orientations that show a raster so.
  static constexpr int kTurnOrientation[4] = {1, 6, 3, 8};
  const int turns = ((options.quarter_turns % 4) + 4) % 4;
  if (turns != 0) OrientUpright<RgbPixel>(photo, kTurnOrientation[turns], &photo);
  result->page_width = photo.width;
  result->page_height = photo.height;
  const PageSink& sink = options.sink;
  EnhancementMethod method = options.method;
  if (photo.empty() || (sink.jpeg_path.empty() && !sink.keep_jpeg && !sink.dots_per_inch)) {
    return EnhanceAndDeliver(options, method, std::move(photo), result);
  }
  if (method == EnhancementMethod::kAuto) {
    Image<RgbPixel> analysis;
    const float scale = AnalysisScale(photo.width, photo.height);
    ResizeNearest(photo, scale, scale, &analysis);
    method = AutoChoice(analysis);
  }
  if (method != EnhancementMethod::kOptimizeForBw) {
    return EnhanceAndDeliver(options, method, std::move(photo), result);
  }
  // The black-and-white page goes to the JPEG a row at a time, with no gray
  // page beside the photo.
  const Cancellation* cancel = options.read.cancel;
  if (CancelRequested(cancel)) return Cancelled();
  result->applied = method;
  const RowsEncoder encode = [&](const RowsWriter& write) {
    CancelPoll poll(cancel);
    bool cancelled = false;
    BwRows bw(photo.width, photo.height, [&](int32_t y) -> const RgbPixel* {
      if (poll.Stop(photo.width)) {
        cancelled = true;
        return nullptr;
      }
      return photo.Row(y);
    });
    std::vector<uint8_t> line(static_cast<size_t>(photo.width));
    const absl::Status s =
        write([&](int32_t) -> const uint8_t* { return bw.Next(line.data()) ? line.data() : nullptr; });
    return cancelled ? Cancelled() : s;
  };
  return DeliverJpeg(sink, photo.width, photo.height, true, encode, cancel, result);
}

}  // namespace

absl::Status RunPageJob(const std::string& path, const PageJobOptions& options,
                        PageJobResult* result) {
  *result = PageJobResult();
  if (options.source == PageSource::kWholePhoto) return EnhanceWholePhoto(path, options, result);
  PageOutline raster_outline;
  std::vector<std::string> detection_warnings;
  if (absl::Status s = FindOutline(path, options, result, &raster_outline, &detection_warnings);
      !s.ok()) {
    return s;
  }
  Image<RgbPixel> page;
  {
    Image<RgbPixel> photo;
    PixelRect read_region;  // empty: all of it
    if (absl::Status s = ReadForPage(path, options, raster_outline, result, &photo, &read_region);
        !s.ok()) {
      return s;
    }
    if (RefitsOutline(options, *result) && photo.width > result->detection.width &&
        RefitDetection(photo, read_region, &result->detection)) {
      SetOutlines(DetectedOutline(result->detection), result->orientation, result, &raster_outline);
    }
    // The page's read finds the same damage in finer rows; its words win.
    if (result->warnings.empty()) result->warnings = detection_warnings;
    result->field_of_view = ChosenFieldOfView(options, result->exif, photo.width, photo.height);
    raster_outline.field_of_view = result->field_of_view;
    result->outline.field_of_view = result->field_of_view;
    if (options.source == PageSource::kDetect) {
      result->outline =
          ReportedOutline(result->outline, result->orientation, photo.width, photo.height);
    }
    int turns = options.quarter_turns;
    if (options.upright_by_text) {
      result->text_orientation =
          FindPageTextOrientation(raster_outline, photo, options.read.cancel);
      if (CancelRequested(options.read.cancel)) return Cancelled();
      result->text_turns = result->text_orientation.quarter_turns;
      turns += result->text_turns;
    }
    // Reported with the turned page's top-left first.
    result->outline = TurnOutline(result->outline, turns);
    const auto keep_photo = [&] {
      if (!options.keep_photo) return;
      if (result->orientation != 1) OrientUpright<RgbPixel>(photo, result->orientation, &photo);
      result->photo = std::move(photo);
    };
    bool streamed = false, rectified = false;
    absl::Status s =
        StreamPage(options, raster_outline, turns, photo, result, &streamed, &rectified);
    if (streamed) {
      // Kept as after the whole page's rectification, whatever its delivery gave.
      if (rectified) keep_photo();
      return s;
    }
    if (s = Rectify(options, raster_outline, turns, photo, result, &page); !s.ok()) return s;
    if (!result->page_fits) return absl::OkStatus();
    keep_photo();
  }
  return EnhanceAndDeliver(options, options.method, std::move(page), result);
}

}  // namespace rectifier
