// rectifier scan IN.jpg OUT.jpg | IN.jpg... --out-dir DIR: the whole job of an
// app in one command: detect the page at a reduced scale, flatten the
// full-size photo to it, enhance, write.
#include "tools/scan_command.h"

#include <array>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "image/page_outline.h"
#include "pdf/pdf_writer.h"
#include "nlohmann/json.hpp"
#include "pipeline/page_job.h"
#include "tools/batch.h"
#include "tools/commands.h"
#include "tools/detection.h"
#include "tools/methods.h"
#include "tools/output_files.h"

namespace rectifier {
namespace tools {
namespace {

// Finds the page in each photo, flattens it and writes it as a JPEG, with an optional overlay
// picture or a PDF of all pages. The closure made by AddScanCommand picks the path: without --pdf
// the batch runner calls ScanOne for each input, and with it ScanIntoPdf runs the same batch with
// two more callbacks, one opening the document and one appending pages. For the PDF, a page
// travels as JPEG bytes in Outcome::jpeg, from ScanOne to add_page, which then drops them. ScanOne
// gathers a photo's output files in one OutputFiles and commits them together at the end.
constexpr int kOverlayQuality = 90;

// The base holds what the scan of one photo needs. The fields added here belong to the command,
// and ScanOne, which takes the base, cannot see them.
struct ScanArgs : ScanSettings {
  BatchArgs batch;
  std::string pdf;    // --pdf
  std::string title;  // --title
};

// The photo as shown, with the outline the detector came nearest to accepting
// dashed on it, if it has one: the overlay of a photo without a page.
absl::Status WriteNoPageOverlay(const std::string& input, const PageJobResult& result,
                                const std::string& overlay, OutputFiles* files) {
  Image<RgbPixel> photo;
  // Decoded afresh at scale 1 from the input instead of using result.photo.
  if (absl::Status s = ReadRgb(input, 1, &photo, nullptr); !s.ok()) return s;
  if (result.orientation != 1) OrientUpright<RgbPixel>(photo, result.orientation, &photo);
  if (result.detection.have_corners) {
    // The detector's corners are turned to the displayed orientation first and only then scaled to
    // the photo's size. The photo was turned above, so its width and height already belong to that
    // same frame.
    PageOutline outline =
        OutlineToDisplayed(DetectedOutline(result.detection), result.detection.orientation);
    // When the outline cannot be scaled, the photo is still written, just without a drawing.
    if (ScaleOutline(outline, photo.width, photo.height, &outline)) {
      DrawQuadOverlay(outline.vertices, &photo, /*dashed=*/true);
    }
  }
  if (absl::Status s = files->Add(overlay,
                                  [&](const char* temp) {
                                    return WriteJpegFile(ImageView<RgbPixel>(photo), temp,
                                                         kOverlayQuality);
                                  });
      !s.ok()) {
    return s;
  }
  // Committed here because ScanOne returns a failure right after this call and never reaches its
  // own Commit.
  return files->Commit();
}

}  // namespace

Outcome ScanOne(const ScanSettings& args, const BatchItem& item) {
  OutputFiles files;
  PageJobOptions job;
  job.read = GlobalReadSettings();
  job.read_exif = true;
  job.orientation = OrientationFromOption(args.orientation);
  SetFieldOfView(args.focal, &job);
  job.source = PageSource::kDetect;
  job.detector = DetectorFromOption(args.detector);
  // The option is the opposite of the setting: --coarse turns the refit off.
  job.refit_outline = !args.coarse;
  job.whole_photo_fallback = args.whole_photo;
  // The overlay shows the whole photo.
  job.keep_photo = !args.overlay.empty();
  job.max_page_bytes = GlobalSettings().decode_limit_bytes;
  job.method = MethodFromName(args.method);
  if (!item.output.empty()) job.sink = FileSink(item.output, args.quality, &files);
  // These two fields must be set after FileSink's result is assigned, since that replaces the
  // whole sink. They also count without an output path, when the JPEG is only kept for the PDF.
  job.sink.quality = args.quality;
  job.sink.keep_jpeg = args.keep_jpeg;
  ApplyPageLayoutOptions(args.layout, /*density=*/true, &job);
  PageJobResult result;
  // Not returned at once on error: no_page has to be looked at first, because it has its own exit
  // code and may still write an overlay.
  const absl::Status status = RunPageJob(item.input, job, &result);
  // Builds each failure after the job, adding the input's name and the job's warnings. An ordinary
  // failure passes the status on; another exit code goes with the bare message.
  const auto fail = [&](const std::string& file, const absl::Status& s, int exit_code) {
    Outcome failure = exit_code == kExitFailed ? Failure(file, s)
                                               : Failure(file, std::string(s.message()), exit_code);
    failure.input = item.input;
    failure.warnings = result.warnings;
    return failure;
  };
  // A missing file is NotFound too, and a failure like any other.
  if (result.no_page) {
    if (!args.overlay.empty()) {
      // If the overlay itself fails, that error replaces the no-page result, so the exit code is
      // kExitFailed and not kExitNoPage. An empty failed_path points to the input, which is read
      // again for the overlay.
      if (absl::Status s = WriteNoPageOverlay(item.input, result, args.overlay, &files); !s.ok()) {
        return fail(files.failed_path().empty() ? item.input : args.overlay, s, kExitFailed);
      }
    }
    return fail(item.input, status, kExitNoPage);
  }
  // A failing write names the output, any other failure the input.
  if (!status.ok()) {
    return fail(files.failed_path().empty() ? item.input : item.output, status, kExitFailed);
  }
  const std::array<Point2f, 4>& corners = result.outline.vertices;
  if (!args.overlay.empty()) {
    // Drawn straight onto the photo the job kept; keep_photo was set from this same condition.
    DrawQuadOverlay(corners, &result.photo);
    if (absl::Status s = files.Add(args.overlay,
                                   [&](const char* temp) {
                                     return WriteJpegFile(ImageView<RgbPixel>(result.photo), temp,
                                                          kOverlayQuality);
                                   });
        !s.ok()) {
      // Returning before Commit leaves the finished page uncommitted too.
      return fail(args.overlay, s, kExitFailed);
    }
  }
  if (absl::Status s = files.Commit(); !s.ok()) return fail(files.failed_path(), s, kExitFailed);

  Outcome outcome;
  outcome.input = item.input;
  outcome.warnings = result.warnings;
  nlohmann::ordered_json& report = outcome.report;
  report["input"] = item.input;
  if (!item.output.empty()) report["output"] = item.output;
  if (!args.overlay.empty()) report["overlay"] = args.overlay;
  // The size of the outline's reference frame, so the corners reported below are in the pixels of
  // this size.
  report["photo"] = SizeJson(result.outline.ref_width, result.outline.ref_height);
  report["orientation"] = result.orientation;
  report["found"] = result.detection.found;
  report["score"] = result.detection.score;
  report["confidence"] = result.detection.confidence;
  report["corners"] = CornersJson(corners);
  report["page"] = SizeJson(result.page_width, result.page_height);
  AddTurnJson(args.layout, result, &report);
  AddMethodJson(job.method, result.applied, &report);
  if (!outcome.warnings.empty()) report["warnings"] = outcome.warnings;
  outcome.jpeg = std::move(result.jpeg);
  return outcome;
}

namespace {

// scan --pdf: the pages go into the document in the inputs' order as they
// are reported; the document is moved into place only when every input gave
// its page.
int ScanIntoPdf(ScanArgs* args) {
  // The changes to args come before RunBatchCommand, which is handed args->batch, and before
  // ScanOne reads keep_jpeg through the same object.
  args->batch.inputs_only = true;
  args->batch.other_outputs.push_back(args->pdf);
  args->keep_jpeg = true;
  Paper paper = Paper::kAuto;
  ParsePaper(args->layout.paper, &paper);
  PdfWriter pdf;
  // open sets inputs and add_page counts pages; comparing the two at the end decides whether the
  // document is kept.
  size_t pages = 0, inputs = 0;
  const auto open = [&](const std::vector<BatchItem>& items) {
    inputs = items.size();
    PdfDocumentInfo info;
    info.title = args->title;
    if (absl::Status s = pdf.Open(args->pdf, info); !s.ok()) {
      return Report(Failure(args->pdf, s));
    }
    return kExitOk;
  };
  const auto add_page = [&](Outcome* outcome) {
    // A failed input adds nothing and leaves pages one short, which later stops the whole
    // document.
    if (outcome->exit_code != kExitOk || !pdf.is_open()) return;
    const absl::Status s =
        pdf.AddJpegPage(outcome->jpeg.data(), outcome->jpeg.size(), paper, args->layout.dpi);
    // clear() alone may keep the allocation, so the capacity is given up as well once the PDF has
    // taken the bytes.
    outcome->jpeg.clear();
    outcome->jpeg.shrink_to_fit();
    // Overwriting the caller's outcome turns a page the PDF could not take into a failure of that
    // input, and the return skips the count.
    if (!s.ok()) {
      *outcome = Failure(args->pdf, s);
      return;
    }
    ++pages;
  };
  const int code = RunBatchCommand(
      args->batch, [&](const BatchItem& item) { return ScanOne(*args, item); }, add_page, open);
  // With no open document there is nothing to close or abandon, and the batch's own code stands.
  if (!pdf.is_open()) return code;
  // With five inputs and three pages, the message says that 2 of 5 gave no page. A batch code that
  // already tells of a failure is kept; kExitOk becomes kExitFailed, so a missing document never
  // ends in success.
  if (pages < inputs) {
    pdf.Abandon();
    return Report(Failure(args->pdf, absl::StrCat("not written: ", inputs - pages, " of ", inputs,
                                                  " inputs gave no page"),
                          code == kExitOk ? kExitFailed : code));
  }
  if (absl::Status s = pdf.Close(); !s.ok()) return Report(Failure(args->pdf, s));
  return code;
}

}  // namespace

void AddScanCommand(CLI::App* app, Run* run) {
  auto args = std::make_shared<ScanArgs>();
  CLI::App* cmd = app->add_subcommand(
      "scan", "detect the page in a photo, flatten it to its true proportions and enhance it");
  AddBatchOptions(cmd, &args->batch);
  AddMethodAndQualityOptions(cmd, &args->method, &args->quality);
  cmd->add_option("--overlay", args->overlay,
                  "also write the photo with the page outlined (one input only)");
  AddOrientationOption(cmd, &args->orientation);
  AddFocalOption(cmd, &args->focal);
  AddDetectorOption(cmd, &args->detector, &args->coarse);
  cmd->add_flag("--whole-photo", args->whole_photo,
                "when no page is found, flatten and enhance the whole photo instead of "
                "failing with exit status 3");
  AddPageLayoutOptions(cmd, &args->layout, /*upright=*/true, /*paper=*/true);
  cmd->add_option("--pdf", args->pdf,
                  "also (or, without OUT.jpg or --out-dir, only) write the pages into one "
                  "PDF, one page per input in the order given; written only when every "
                  "input gave a page");
  cmd->add_option("--title", args->title, "the PDF's title");
  cmd->callback([args, run] {
    *run = [args] {
      // There is a single overlay path, so the modes that take several inputs are refused before
      // any photo is read.
      if (!args->overlay.empty() && (!args->batch.out_dir.empty() || !args->pdf.empty())) {
        std::fprintf(stderr, "rectifier: --overlay takes one input, not --out-dir or --pdf\n");
        return kExitUsage;
      }
      if (args->pdf.empty()) {
        // Names the overlay to the batch as a further output, as ScanIntoPdf does with the PDF's
        // path.
        if (!args->overlay.empty()) args->batch.other_outputs.push_back(args->overlay);
        return RunBatchCommand(args->batch,
                               [&](const BatchItem& item) { return ScanOne(*args, item); });
      }
      // The raw pointer stays valid because this closure holds the shared arguments throughout the
      // call.
      return ScanIntoPdf(args.get());
    };
  });
}

}  // namespace tools
}  // namespace rectifier
