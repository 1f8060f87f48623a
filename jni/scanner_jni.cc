/*
 * Runs a scan job for Java: takes a JPEG path and options, has RunPageJob find or accept the
 * page's corners, and returns a ScanResult with the page in a JPEG file or as RGBA bytes in the
 * app's direct buffer. ScanJpeg checks the arguments, fills a PageJobOptions and runs the job;
 * Classify turns a failure into a status code, WriteRgba copies the pixels in the buffer case, and
 * NewScanResult packs it all for Java. One SignalCancellation serves both the job and the copy, so
 * it must outlive both. Job failures come back as a status in the result, while bad arguments are
 * thrown as Java exceptions.
 */
#include "jni/scanner_jni.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "enhance/enhancement.h"
#include "image/jpeg_io.h"
#include "jni/class_cache.h"
#include "jni/enhancement_jni.h"
#include "jni/jni_support.h"
#include "pdf/pdf_writer.h"
#include "pipeline/page_job.h"
#include "util/cancellation.h"
#include "util/java/scoped_local_ref.h"

namespace rectifier {
namespace jni {
namespace {

using util::java::ScopedLocalRef;

// ScanResult's status codes.
constexpr jint kOk = 0;
constexpr jint kCancelled = 1;
constexpr jint kUnreadableInput = 2;
constexpr jint kUnwritableOutput = 3;
constexpr jint kTooLarge = 4;
constexpr jint kNoPageInOutline = 5;

constexpr jint kDetectorAccurate = 1;
constexpr int kRgbaBytes = 4;

// An android.os.CancellationSignal as the core's hook, polled on the calling
// thread through isCanceled(), which the app's cancel() on another thread
// sets under the signal's own lock.
class SignalCancellation {
 public:
  // Keeps the JNIEnv and the signal reference as given, without a global reference, so an object
  // serves only the thread and the native call it was made in.
  SignalCancellation(JNIEnv* env, jobject signal, jmethodID is_canceled)
      : env_(env), signal_(signal), is_canceled_(is_canceled) {
    hook_.requested = &SignalCancellation::Poll;
    hook_.context = this;
  }
  // No copies: hook_.context holds this object's own address, and a copied hook would go on
  // polling the object it was copied from.
  SignalCancellation(const SignalCancellation&) = delete;
  SignalCancellation& operator=(const SignalCancellation&) = delete;

  // Null when the app gave no signal, so Poll is not reached through it and does not call a method
  // on a null reference.
  const Cancellation* hook() const { return signal_ != nullptr ? &hook_ : nullptr; }
  bool Requested() const { return CancelRequested(hook()); }

 private:
  static bool Poll(void* self) {
    auto* c = static_cast<SignalCancellation*>(self);
    // The answer is latched: after the first true, later polls return it without another JNI call,
    // and a cancel cannot be taken back midway through the scan.
    if (!c->seen_) {
      c->seen_ = c->env_->CallBooleanMethod(c->signal_, c->is_canceled_) == JNI_TRUE;
      // isCanceled() does not throw; were it to, the scan stops as if
      // cancelled, since no further JNI call may run with it pending.
      if (c->env_->ExceptionCheck()) {
        c->env_->ExceptionClear();
        c->seen_ = true;
      }
    }
    return c->seen_;
  }

  JNIEnv* env_;
  jobject signal_;
  jmethodID is_canceled_;
  Cancellation hook_;
  bool seen_ = false;
};

// What the Java side needs to tell the outcome.
struct Outcome {
  // kOk also covers a scan that found no page and a page too large for the app's buffer; the
  // result's found and written flags tell these apart.
  jint status = kOk;
  std::string reason;
  std::string reason_path;
};

// The page job's failure as the Java side reports it: the writer's reasons
// name the output, every other one the photo.
Outcome Classify(const absl::Status& status, bool write_failed, const std::string& path,
                 const std::string& output) {
  Outcome o;
  o.reason = std::string(status.message());
  o.reason_path = path;
  // The order of the tests matters. A cancel that arrives during the write also sets write_failed,
  // and must still be reported as cancelled. A write that fails with ResourceExhausted concerns
  // the output, so write_failed is tested before kTooLarge.
  if (absl::IsCancelled(status)) {
    o.status = kCancelled;
  } else if (write_failed) {
    o.status = kUnwritableOutput;
    o.reason_path = output;
  } else if (absl::IsResourceExhausted(status)) {
    // A resource limit met outside the write, reported against the photo's path.
    o.status = kTooLarge;
  } else if (o.reason == "the corners give no page") {
    // Recognised by the message text alone: if the job's wording changes and this string does not,
    // such outlines are reported as kUnreadableInput.
    o.status = kNoPageInOutline;
  } else {
    o.status = kUnreadableInput;
  }
  return o;
}

// The page into the app's buffer as RGBA rows; false when cancelled.
bool WriteRgba(const PageJobResult& r, const Cancellation* cancel, jbyte* out) {
  // The applied method decides which of the two images holds the page; size and rows must come
  // from that same one.
  const bool gray = IsGrayResult(r.applied);
  const int32_t width = gray ? r.gray.width : r.rgb.width;
  const int32_t height = gray ? r.gray.height : r.rgb.height;
  CancelPoll poll(cancel);
  // The caller must have checked that 4 x width x height bytes fit, as nothing here looks at the
  // buffer's end. A page 1000 pixels wide moves `out` on by 4000 bytes a row, with no padding
  // between rows.
  for (int32_t y = 0; y < height; ++y, out += int64_t{kRgbaBytes} * width) {
    // Asked before each row, so a cancel leaves the rows already written in the app's buffer.
    if (poll.Stop(width)) return false;
    if (gray) {
      const uint8_t* in = r.gray.Row(y);
      for (int32_t x = 0; x < width; ++x) {
        const jbyte g = static_cast<jbyte>(in[x]);
        out[4 * x] = g;
        out[4 * x + 1] = g;
        out[4 * x + 2] = g;
        out[4 * x + 3] = static_cast<jbyte>(255);
      }
    } else {
      const RgbPixel* in = r.rgb.Row(y);
      for (int32_t x = 0; x < width; ++x) {
        out[4 * x] = static_cast<jbyte>(in[x].r);
        out[4 * x + 1] = static_cast<jbyte>(in[x].g);
        out[4 * x + 2] = static_cast<jbyte>(in[x].b);
        out[4 * x + 3] = static_cast<jbyte>(255);
      }
    }
  }
  return true;
}

// The warnings as a Java String[], empty for no texts. A null or a partly filled array can come
// back with an exception pending, so the caller has to check for both.
jobject NewStringArray(JNIEnv* env, const std::vector<std::string>& texts) {
  ScopedLocalRef<jclass> string_class(env, env->FindClass("java/lang/String"));
  if (!string_class) return nullptr;
  jobjectArray array =
      env->NewObjectArray(static_cast<jsize>(texts.size()), string_class.get(), nullptr);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < texts.size(); ++i) {
    // Each string's local reference is released at the end of its turn, so a long list does not
    // fill the VM's local reference table.
    ScopedLocalRef<jstring> text(env, env->NewStringUTF(texts[i].c_str()));
    if (!text) return array;  // OutOfMemoryError pending
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text.get());
  }
  return array;
}

// What the scan learned about the page, filled in step by step; the defaults are what Java sees
// when the job stops early.
struct Page {
  bool found = false;
  float score = 0;
  // None for corners the app gave.
  float confidence = std::numeric_limits<float>::quiet_NaN();
  bool has_outline = false;
  PageOutline outline;
  int32_t width = 0;
  int32_t height = 0;
  bool written = false;
  // Borrowed: either the caller's own `method` or a reference held by ScanJpeg's `applied`, which
  // must stay alive until the result is built.
  jobject applied = nullptr;
  bool whole_photo = false;
};

// Builds the Java object from the three records. Null with the VM's exception pending when a
// string, an array or the object itself cannot be made.
jobject NewScanResult(JNIEnv* env, const ClassCache& cache, const Outcome& o,
                      const PageJobResult& r, const Page& page) {
  ScopedLocalRef<jstring> reason(env, env->NewStringUTF(o.reason.c_str()));
  ScopedLocalRef<jstring> reason_path(env, env->NewStringUTF(o.reason_path.c_str()));
  if (!reason || !reason_path) return nullptr;
  // Stays null without an outline, and Java then gets null rather than an array of zeros.
  ScopedLocalRef<jfloatArray> outline(env, nullptr);
  if (page.has_outline) {
    // Flattened as x0, y0, x1, y1 and so on, the same layout ScanJpeg reads an outline in.
    jfloat xy[8];
    for (int i = 0; i < 4; ++i) {
      xy[2 * i] = page.outline.vertices[i].x;
      xy[2 * i + 1] = page.outline.vertices[i].y;
    }
    outline.reset(env->NewFloatArray(8));
    if (!outline) return nullptr;
    env->SetFloatArrayRegion(outline.get(), 0, 8, xy);
  }
  ScopedLocalRef<jobject> warnings(env, NewStringArray(env, r.warnings));
  if (!warnings || env->ExceptionCheck()) return nullptr;
  // EXIF orientations 5 to 8 turn the photo on its side, so its width and height change places in
  // the result: 4000 x 3000 with orientation 6 is reported as 3000 x 4000.
  const bool swaps = r.orientation >= 5;
  // The entries go by position and carry no type, so their order and the union member used must
  // match the ScanResult constructor behind scanResultInit; a mismatch is not caught when
  // compiling.
  jvalue args[18];
  args[0].i = o.status;
  args[1].l = reason.get();
  args[2].l = reason_path.get();
  args[3].z = page.found ? JNI_TRUE : JNI_FALSE;
  args[4].f = page.score;
  args[5].f = page.confidence;
  args[6].l = outline.get();
  args[7].i = page.has_outline ? page.outline.ref_width : 0;
  args[8].i = page.has_outline ? page.outline.ref_height : 0;
  args[9].i = r.orientation;
  args[10].i = swaps ? r.photo_height : r.photo_width;
  args[11].i = swaps ? r.photo_width : r.photo_height;
  args[12].i = page.width;
  args[13].i = page.height;
  args[14].z = page.written ? JNI_TRUE : JNI_FALSE;
  args[15].l = page.applied;
  args[16].z = page.whole_photo ? JNI_TRUE : JNI_FALSE;
  args[17].l = warnings.get();
  return env->NewObjectA(cache.scanResultClass, cache.scanResultInit, args);
}

// A non-null `output_path` selects the file and `output_buffer` is then not looked at; otherwise
// the buffer is required. A non-null `outline` replaces detection, and `whole_photo_if_no_page`
// then has no effect, though `detector` is still checked for its range.
jobject ScanJpeg(JNIEnv* env, jstring path, jstring output_path, jobject output_buffer,
                 jint quality, jobject method, jint detector, jfloatArray outline,
                 jint outline_width, jint outline_height, bool whole_photo_if_no_page,
                 bool exif_orientation, bool exif_focal_length, jint scale, jint quarter_turns,
                 bool upright_by_text, jobject signal) {
  return GuardNative(env, "scan", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    if (!RequireMembers(env, "DocumentScanner.scan",
                        {cache.scanResultClass, cache.scanResultInit}) ||
        (signal != nullptr &&
         !RequireMembers(env, "DocumentScanner.scan", {cache.cancellationSignalIsCanceled}))) {
      return nullptr;
    }
    // Everything from Java first: a bad argument returns before any file is
    // touched. The Java side has checked the ranges; this holds for any caller.
    std::string in_path;
    std::string out_path;
    EnhancementMethod requested;
    if (!GetStringArgument(env, path, "path", &in_path)) return nullptr;
    if (output_path != nullptr &&
        !GetStringArgument(env, output_path, "outputPath", &out_path)) {
      return nullptr;
    }
    if (!GetEnhancementMethod(env, cache, method, &requested)) return nullptr;
    jbyte* pixels = nullptr;
    jlong capacity = 0;
    if (output_path == nullptr) {
      if (output_buffer == nullptr) {
        ThrowNullPointer(env, "output");
        return nullptr;
      }
      pixels = static_cast<jbyte*>(env->GetDirectBufferAddress(output_buffer));
      capacity = env->GetDirectBufferCapacity(output_buffer);
      // JNI gives a null address or a capacity of -1 for a buffer that is not direct.
      if (pixels == nullptr || capacity < 0) {
        ThrowIllegalArgument(env, "the output buffer is not direct");
        return nullptr;
      }
    }
    if (quality < 1 || quality > 100 || (scale != 1 && scale != 2 && scale != 4 && scale != 8) ||
        (detector != 0 && detector != kDetectorAccurate)) {
      ThrowIllegalArgument(env, absl::StrCat("quality ", quality, ", scale ", scale,
                                             " or detector ", detector, " out of range"));
      return nullptr;
    }
    if (quarter_turns < 0 || quarter_turns > 3) {
      ThrowIllegalArgument(env, absl::StrCat(quarter_turns, " quarter turns"));
      return nullptr;
    }
    PageJobOptions job;
    if (outline != nullptr) {
      // The length is checked before the copy into the fixed array of eight floats below.
      if (env->GetArrayLength(outline) != 8 || outline_width <= 0 || outline_height <= 0) {
        ThrowIllegalArgument(env, absl::StrCat("an outline of ", env->GetArrayLength(outline) / 2,
                                               " vertices in a frame of ", outline_width, " x ",
                                               outline_height));
        return nullptr;
      }
      jfloat xy[8];
      env->GetFloatArrayRegion(outline, 0, 8, xy);
      for (int i = 0; i < 4; ++i) job.outline.vertices[i] = {xy[2 * i], xy[2 * i + 1]};
      job.outline.ref_width = outline_width;
      job.outline.ref_height = outline_height;
      job.source = PageSource::kOutline;
    } else {
      job.source = PageSource::kDetect;
      job.detector = detector == kDetectorAccurate ? Detector::kAccurate : Detector::kDefault;
      job.refit_outline = true;  // as the tool's scan does
      job.whole_photo_fallback = whole_photo_if_no_page;
    }

    // The job keeps a pointer into this object, and WriteRgba polls it again after the job has
    // ended.
    const SignalCancellation cancel(env, signal, cache.cancellationSignalIsCanceled);
    // As `rectifier scan` with its defaults, and the options the app chose.
    job.read.cancel = cancel.hook();
    job.read_exif = true;
    // 1 is EXIF's value for an upright photo, so the pixels are taken as stored.
    job.orientation = exif_orientation ? kOrientationFromExif : 1;
    job.exif_field_of_view = exif_focal_length;
    job.field_of_view = kAssumedFieldOfView;
    job.scale = scale;
    job.max_page_bytes = kDefaultDecodeLimitBytes;
    job.method = requested;
    job.quarter_turns = quarter_turns;
    job.upright_by_text = upright_by_text;
    // Captured by reference in place_file, so it is declared outside the branch and lives through
    // RunPageJob.
    bool write_failed = false;
    if (output_path != nullptr) {
      job.sink.jpeg_path = out_path;
      job.sink.quality = quality;
      // The density of the paper the page would be printed on, as the tool's default.
      job.sink.dots_per_inch = [](int32_t width, int32_t height) {
        return LayOutPdfPage(Paper::kAuto, kDefaultPdfDpi, width, height).dots_per_inch;
      };
      // Writes straight to the given path and notes whether that failed. The job's status alone
      // would not tell Classify an output that cannot be written from a photo that cannot be read.
      job.sink.place_file = [&write_failed](const std::string& file,
                                            const PageSink::FileWriter& write) {
        absl::Status s = write(file.c_str());
        write_failed = !s.ok();
        return s;
      };
    } else {
      // A page that does not fit is no error: the result carries its size with written false, from
      // which the app can size a larger buffer. The product is taken in 64 bits, since 30000 x
      // 20000 needs 2,400,000,000 bytes, more than an int32_t holds.
      job.page_fits = [capacity](int32_t width, int32_t height) {
        return int64_t{kRgbaBytes} * width * height <= capacity;
      };
    }

    PageJobResult r;
    const absl::Status status = RunPageJob(in_path, job, &r);
    Page page;
    // Corners from the app count as found even if the job then fails, with score 0 and the
    // confidence left at NaN.
    page.found = job.source == PageSource::kOutline || r.detection.found;
    page.score = job.source == PageSource::kOutline ? 0.0f : r.detection.score;
    if (job.source == PageSource::kDetect) page.confidence = r.detection.confidence;
    Outcome outcome;
    // A failure with no_page set is an ordinary answer, not an error: it falls through with kOk,
    // no outline, a size of 0 x 0 and nothing written.
    if (!status.ok() && !r.no_page) {
      outcome = Classify(status, write_failed, in_path, out_path);
      return NewScanResult(env, cache, outcome, r, page);
    }
    if (status.ok()) {
      page.has_outline = true;
      page.outline = r.outline;
      page.whole_photo = r.whole_photo;
      page.width = r.page_width;
      page.height = r.page_height;
      page.written = r.page_fits;
      if (page.written && output_path == nullptr) {
        const bool gray = IsGrayResult(r.applied);
        // From here the size is that of the image actually produced, which is what WriteRgba will
        // copy, not the size the job computed.
        page.width = gray ? r.gray.width : r.rgb.width;
        page.height = gray ? r.gray.height : r.rgb.height;
        if (int64_t{kRgbaBytes} * page.width * page.height > capacity) {
          // Only if the enhanced page were not the size the job foretold.
          page.written = false;
        } else if (!WriteRgba(r, cancel.hook(), pixels)) {
          // A cancel during the copy comes after the job succeeded, so the outcome is set by hand.
          // The outline and the page size stay in the result; written false tells Java not to use
          // the buffer.
          outcome.status = kCancelled;
          outcome.reason = "cancelled";
          outcome.reason_path = in_path;
          page.written = false;
        }
      }
    }
    // Declared outside the block so that the constant is still referenced when NewScanResult
    // passes it to Java.
    ScopedLocalRef<jobject> applied(env, nullptr);
    if (page.written) {
      jobject constant = EnhancementMethodConstant(env, cache, r.applied, method);
      if (constant == nullptr) return nullptr;
      // NONE gives back the caller's own reference, which is not ours to delete.
      if (constant != method) applied.reset(constant);
      page.applied = constant;
    }
    return NewScanResult(env, cache, outcome, r, page);
  });
}

}  // namespace
}  // namespace jni
}  // namespace rectifier

// The VM finds this function by its name, which spells out the Java package, class and method, so
// renaming any of those means renaming it too. The jclass parameter marks a static native. Flags
// are compared with JNI_TRUE to become C++ bools.
extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_DocumentScanner_scanJpeg(
    JNIEnv* env, jclass /*clazz*/, jstring path, jstring output_path, jobject output_buffer,
    jint quality, jobject method, jint detector, jfloatArray outline, jint outline_width,
    jint outline_height, jboolean whole_photo_if_no_page, jboolean exif_orientation,
    jboolean exif_focal_length, jint scale, jint quarter_turns, jboolean upright_by_text,
    jobject signal) {
  return rectifier::jni::ScanJpeg(env, path, output_path, output_buffer, quality, method,
                                  detector, outline, outline_width, outline_height,
                                  whole_photo_if_no_page == JNI_TRUE,
                                  exif_orientation == JNI_TRUE, exif_focal_length == JNI_TRUE,
                                  scale, quarter_turns, upright_by_text == JNI_TRUE, signal);
}
