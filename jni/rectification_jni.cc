#include "jni/rectification_jni.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "enhance/enhancement.h"
#include "jni/cancellation_jni.h"
#include "jni/enhancement_jni.h"
#include "jni/jni_support.h"
#include "pipeline/page_job.h"
#include "pipeline/page_rectification.h"
#include "util/java/scoped_local_ref.h"
#include "util/log.h"
#include "util/portable_math.h"

namespace rectifier {
namespace jni {
namespace {

using util::java::ScopedLocalRef;

constexpr int kVertexCount = 4;
constexpr jint kFormatRgba8888 = 8888;
constexpr int kRgbaBytes = 4;
constexpr jbyte kOpaque = static_cast<jbyte>(255);

// Row y of the result as RGBA bytes, A = 255 and gray spread to R = G = B.
void RgbaRow(bool gray_result, const Image<RgbPixel>& rgb, const Image<uint8_t>& gray,
             int32_t y, jbyte* out) {
  if (gray_result) {
    const uint8_t* in = gray.Row(y);
    for (int32_t x = 0; x < gray.width; ++x, out += kRgbaBytes) {
      const jbyte g = static_cast<jbyte>(in[x]);
      out[0] = g;
      out[1] = g;
      out[2] = g;
      out[3] = kOpaque;
    }
  } else {
    const RgbPixel* in = rgb.Row(y);
    for (int32_t x = 0; x < rgb.width; ++x, out += kRgbaBytes) {
      out[0] = static_cast<jbyte>(in[x].r);
      out[1] = static_cast<jbyte>(in[x].g);
      out[2] = static_cast<jbyte>(in[x].b);
      out[3] = kOpaque;
    }
  }
}

}  // namespace

bool ReadQuadrilateral(JNIEnv* env, const ClassCache& cache, jobject quad, PageOutline* out) {
  ScopedLocalRef<jobjectArray> vertices(
      env, static_cast<jobjectArray>(
               env->CallObjectMethod(quad, cache.quadrilateralGetVertices)));
  if (env->ExceptionCheck()) return false;
  const jint ref_width = env->CallIntMethod(quad, cache.quadrilateralGetRefWidth);
  if (env->ExceptionCheck()) return false;
  const jint ref_height = env->CallIntMethod(quad, cache.quadrilateralGetRefHeight);
  if (env->ExceptionCheck()) return false;
  if (!vertices) {
    ThrowNullPointer(env, "Quadrilateral.getVertices()");
    return false;
  }
  const jsize count = env->GetArrayLength(vertices.get());
  if (count < kVertexCount) {
    RECTIFIER_LOG(Error, absl::StrCat("Quadrilateral.getVertices() gave ", count,
                                      " points, 4 needed"));
    return false;
  }
  if (ref_width <= 0 || ref_height <= 0) {
    RECTIFIER_LOG(Error, absl::StrCat("Quadrilateral reference size ", ref_width,
                                      " x ", ref_height, " is not positive"));
    return false;
  }
  for (int i = 0; i < kVertexCount; ++i) {
    ScopedLocalRef<jobject> point(env, env->GetObjectArrayElement(vertices.get(), i));
    if (env->ExceptionCheck()) return false;
    if (!point) {
      ThrowNullPointer(env, absl::StrCat("Quadrilateral.getVertices()[", i, "]"));
      return false;
    }
    out->vertices[i] = {env->GetFloatField(point.get(), cache.pointFX),
                        env->GetFloatField(point.get(), cache.pointFY)};
  }
  out->ref_width = ref_width;
  out->ref_height = ref_height;
  // An older Quadrilateral has none: the fixed assumption.
  const float fov = cache.quadrilateralFieldOfView != nullptr
                        ? env->GetFloatField(quad, cache.quadrilateralFieldOfView)
                        : 0.0f;
  out->field_of_view = fov > 0 && fov < static_cast<float>(util::kPi) ? fov : kAssumedFieldOfView;
  return true;
}

jbyteArray NewRgbaArray(JNIEnv* env, bool gray_result, const Image<RgbPixel>& rgb,
                        const Image<uint8_t>& gray) {
  const int32_t width = gray_result ? gray.width : rgb.width;
  const int32_t height = gray_result ? gray.height : rgb.height;
  if (!FitsInBytes(width, height, kRgbaBytes, std::numeric_limits<jsize>::max())) {
    ThrowOutOfMemory(env, absl::StrCat("RGBA page of ", width, " x ", height));
    return nullptr;
  }
  const int64_t row_bytes = int64_t{kRgbaBytes} * width;
  const int64_t bytes = row_bytes * height;
  // The VM throws OutOfMemoryError itself when its heap has no room.
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes));
  if (array == nullptr) return nullptr;
  // Row by row, so that the page is never held a third time at 4 bytes a
  // pixel beside its two copies.
  std::vector<jbyte> row(static_cast<size_t>(row_bytes));
  for (int32_t y = 0; y < height; ++y) {
    RgbaRow(gray_result, rgb, gray, y, row.data());
    env->SetByteArrayRegion(array, static_cast<jsize>(row_bytes * y),
                            static_cast<jsize>(row_bytes), row.data());
  }
  return array;
}

namespace {

// The page job as the natives run it: the outline as Java gave it, in the
// stored raster, no EXIF, the default decoding limit, only the region the
// page can reach decoded.
PageJobOptions NativeJob(const PageOutline& outline, int16_t scale_denom,
                         EnhancementMethod requested, const JavaCancellation& cancel) {
  PageJobOptions options;
  options.read.cancel = cancel.hook();
  options.scale = scale_denom;
  options.outline = outline;
  options.field_of_view = outline.field_of_view;
  options.method = requested;
  return options;
}

// `cancellation` is null for the natives that take none.
jobject RectifyJpeg(JNIEnv* env, jobject quad, jstring input_path, jstring output_path,
                    jobject method, jint quality, jobject cancellation) {
  return GuardNative(env, "rectifyJpeg", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    std::string in_path;
    std::string out_path;
    EnhancementMethod requested;
    PageOutline q;
    // All of Java's part first: a bad argument returns before any decoding
    // and never leaves an output file.
    if (!GetStringArgument(env, input_path, "inputPath", &in_path) ||
        !GetStringArgument(env, output_path, "outputPath", &out_path) ||
        !GetEnhancementMethod(env, cache, method, &requested) ||
        !ReadQuadrilateral(env, cache, quad, &q)) {
      return nullptr;
    }
    // A signal whose field an older or shrunk Java side lacks cannot be read.
    if (cancellation != nullptr &&
        !RequireMembers(env, "rectifyJpeg", {cache.cancellationCancelled})) {
      return nullptr;
    }
    const JavaCancellation cancel(env, cache, cancellation);
    PageJobOptions options = NativeJob(q, 1, requested, cancel);
    options.sink.jpeg_path = out_path;
    options.sink.quality = quality;
    PageJobResult result;
    // Degenerate vertices give no page, and so no file.
    if (!RunPageJob(in_path, options, &result).ok()) return nullptr;
    return EnhancementMethodConstant(env, cache, result.applied, method);
  });
}

jobject RectifyDownsampledJpeg(JNIEnv* env, jobject quad, jstring input_path, jint scale,
                               jobject method, jobject cancellation) {
  return GuardNative(env, "rectifyDownsampledJpeg", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    std::string path;
    int16_t scale_denom;
    EnhancementMethod requested;
    PageOutline q;
    if (!GetStringArgument(env, input_path, "inputPath", &path) ||
        !GetScaleArgument(env, scale, &scale_denom) ||
        !GetEnhancementMethod(env, cache, method, &requested) ||
        !ReadQuadrilateral(env, cache, quad, &q)) {
      return nullptr;
    }
    // A photo that cannot be read, even one that fails after part of it was
    // decoded, leaves the page empty: the result is a 0 x 0 ImageData.
    // A signal whose field an older or shrunk Java side lacks cannot be read.
    if (cancellation != nullptr &&
        !RequireMembers(env, "rectifyDownsampledJpeg", {cache.cancellationCancelled})) {
      return nullptr;
    }
    const JavaCancellation cancel(env, cache, cancellation);
    PageJobOptions options = NativeJob(q, scale_denom, requested, cancel);
    options.empty_page_on_failure = true;
    PageJobResult result;
    if (!RunPageJob(path, options, &result).ok()) return nullptr;
    const bool gray = IsGrayResult(result.applied);
    ScopedLocalRef<jbyteArray> data(env, NewRgbaArray(env, gray, result.rgb, result.gray));
    if (!data) return nullptr;
    int32_t width = gray ? result.gray.width : result.rgb.width;
    int32_t height = gray ? result.gray.height : result.rgb.height;
    // A page without pixels keeps the side it has: W x 0 or 0 x H.
    if (width == 0 || height == 0) {
      width = result.page_width;
      height = result.page_height;
    }
    const EnhancementMethod applied = result.applied;
    result = PageJobResult();
    jobject constant = EnhancementMethodConstant(env, cache, applied, method);
    // NONE gives back the caller's own reference, which is not ours to delete.
    ScopedLocalRef<jobject> owned_constant(env, constant == method ? nullptr : constant);
    if (constant == nullptr) return nullptr;
    jvalue args[5];
    args[0].l = data.get();
    args[1].i = kFormatRgba8888;
    args[2].i = width;
    args[3].i = height;
    args[4].l = constant;
    // Null with the VM's exception pending when the object cannot be made.
    return env->NewObjectA(cache.imageDataClass, cache.imageDataInit, args);
  });
}

jobject NewRectifiedPage(JNIEnv* env, const ClassCache& cache, int32_t width, int32_t height,
                         bool written, jobject constant) {
  jvalue args[4];
  args[0].i = width;
  args[1].i = height;
  args[2].z = written ? JNI_TRUE : JNI_FALSE;
  args[3].l = constant;
  return env->NewObjectA(cache.rectifiedPageClass, cache.rectifiedPageInit, args);
}

jobject RectifyDownsampledJpegInto(JNIEnv* env, jobject quad, jstring input_path, jint scale,
                                   jobject method, jobject out, jobject cancellation) {
  return GuardNative(env, "rectifyDownsampledJpegInto", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    if (!RequireMembers(env, "rectifyDownsampledJpegInto",
                        {cache.rectifiedPageClass, cache.rectifiedPageInit})) {
      return nullptr;
    }
    std::string path;
    int16_t scale_denom;
    EnhancementMethod requested;
    PageOutline q;
    if (!GetStringArgument(env, input_path, "inputPath", &path) ||
        !GetScaleArgument(env, scale, &scale_denom) ||
        !GetEnhancementMethod(env, cache, method, &requested)) {
      return nullptr;
    }
    if (out == nullptr) {
      ThrowNullPointer(env, "out");
      return nullptr;
    }
    auto* pixels = static_cast<jbyte*>(env->GetDirectBufferAddress(out));
    const jlong capacity = env->GetDirectBufferCapacity(out);
    if (pixels == nullptr || capacity < 0) {
      ThrowIllegalArgument(env, "out is not a direct buffer");
      return nullptr;
    }
    if (!ReadQuadrilateral(env, cache, quad, &q)) return nullptr;
    // A signal whose field an older or shrunk Java side lacks cannot be read.
    if (cancellation != nullptr &&
        !RequireMembers(env, "rectifyDownsampledJpegInto", {cache.cancellationCancelled})) {
      return nullptr;
    }
    const JavaCancellation cancel(env, cache, cancellation);
    // As rectifyDownsampledJpeg: an unreadable photo gives the empty page.
    PageJobOptions options = NativeJob(q, scale_denom, requested, cancel);
    options.empty_page_on_failure = true;
    // Told before the warp and the enhancement, which a buffer too small for
    // their result would only waste.
    options.page_fits = [capacity](int32_t width, int32_t height) {
      return FitsInBytes(width, height, kRgbaBytes, capacity);
    };
    PageJobResult result;
    if (!RunPageJob(path, options, &result).ok()) return nullptr;
    if (!result.page_fits) {
      return NewRectifiedPage(env, cache, result.page_width, result.page_height, false, nullptr);
    }
    const bool gray = IsGrayResult(result.applied);
    const int32_t width = gray ? result.gray.width : result.rgb.width;
    const int32_t height = gray ? result.gray.height : result.rgb.height;
    if (width == 0 || height == 0) {
      // As rectifyDownsampledJpeg: the side a page without pixels has.
      jobject constant = EnhancementMethodConstant(env, cache, result.applied, method);
      ScopedLocalRef<jobject> owned_constant(env, constant == method ? nullptr : constant);
      if (constant == nullptr) return nullptr;
      return NewRectifiedPage(env, cache, result.page_width, result.page_height, true, constant);
    }
    if (!FitsInBytes(width, height, kRgbaBytes, capacity)) {
      // Only if the page's size were not what RectifiedPageSize said.
      ThrowNew(env, "java/lang/IllegalStateException", "page larger than its computed size");
      return nullptr;
    }
    const int64_t row_bytes = int64_t{kRgbaBytes} * width;
    // Writing 4 bytes a pixel of a large page is a step of its own.
    CancelPoll poll(cancel.hook());
    for (int32_t y = 0; y < height; ++y) {
      if (poll.Stop(width)) return nullptr;
      RgbaRow(gray, result.rgb, result.gray, y, pixels + row_bytes * y);
    }
    jobject constant = EnhancementMethodConstant(env, cache, result.applied, method);
    ScopedLocalRef<jobject> owned_constant(env, constant == method ? nullptr : constant);
    if (constant == nullptr) return nullptr;
    return NewRectifiedPage(env, cache, width, height, true, constant);
  });
}

}  // namespace
}  // namespace jni
}  // namespace rectifier

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyJpeg(
    JNIEnv* env, jobject quad, jstring input_path, jstring output_path,
    jobject method, jint quality) {
  return rectifier::jni::RectifyJpeg(env, quad, input_path, output_path, method, quality,
                                     nullptr);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyJpegCancellable(
    JNIEnv* env, jobject quad, jstring input_path, jstring output_path,
    jobject method, jint quality, jobject cancellation) {
  return rectifier::jni::RectifyJpeg(env, quad, input_path, output_path, method, quality,
                                     cancellation);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyDownsampledJpeg(
    JNIEnv* env, jobject quad, jstring input_path, jint scale, jobject method) {
  return rectifier::jni::RectifyDownsampledJpeg(env, quad, input_path, scale, method, nullptr);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyDownsampledJpegCancellable(
    JNIEnv* env, jobject quad, jstring input_path, jint scale, jobject method,
    jobject cancellation) {
  return rectifier::jni::RectifyDownsampledJpeg(env, quad, input_path, scale, method,
                                                cancellation);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyDownsampledJpegIntoBuffer(
    JNIEnv* env, jobject quad, jstring input_path, jint scale, jobject method, jobject out,
    jobject cancellation) {
  return rectifier::jni::RectifyDownsampledJpegInto(env, quad, input_path, scale, method, out,
                                                    cancellation);
}
