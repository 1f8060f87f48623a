#include "jni/rectification_jni.h"

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "enhance/enhancement.h"
#include "image/jpeg_io.h"
#include "jni/cancellation_jni.h"
#include "jni/enhancement_jni.h"
#include "jni/jni_support.h"
#include "pipeline/enhancement_output.h"
#include "rectify/quad_rectifier.h"
#include "util/java/scoped_local_ref.h"
#include "util/log.h"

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

bool ReadQuadrilateral(JNIEnv* env, const ClassCache& cache, jobject quad,
                       JavaQuadrilateral* out) {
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
  out->field_of_view = fov > 0 && fov < 3.14159265f ? fov : kAssumedFieldOfView;
  return true;
}

jbyteArray NewRgbaArray(JNIEnv* env, bool gray_result, const Image<RgbPixel>& rgb,
                        const Image<uint8_t>& gray) {
  const int32_t width = gray_result ? gray.width : rgb.width;
  const int32_t height = gray_result ? gray.height : rgb.height;
  const int64_t row_bytes = int64_t{kRgbaBytes} * width;
  const int64_t bytes = row_bytes * height;
  if (bytes > std::numeric_limits<jsize>::max()) {
    ThrowOutOfMemory(env, absl::StrCat("RGBA page of ", width, " x ", height));
    return nullptr;
  }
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

// The photo decoded at 1/scale_denom; false when it cannot be read or the
// read was cancelled.
bool ReadPhoto(const std::string& path, int16_t scale_denom, const JavaCancellation& cancel,
               const JavaQuadrilateral& quad, Image<RgbPixel>* photo) {
  JpegReadOptions options;
  options.cancel = cancel.hook();
  // Only the part of the photo that the page can reach is decoded; the warp
  // reads nothing else, so the page is the same.
  options.region = [&quad](int32_t width, int32_t height) {
    return RectificationSourceRegion(quad.vertices, quad.ref_width, quad.ref_height, width,
                                     height);
  };
  return ReadJpeg(path.c_str(), scale_denom, options, photo, nullptr);
}

// An enhanced page: the one result that `applied` filled.
struct EnhancedPage {
  EnhancementMethod applied = EnhancementMethod::kNone;
  Image<RgbPixel> rgb;
  Image<uint8_t> gray;

  bool gray_result() const { return IsGrayResult(applied); }
  int32_t width() const { return gray_result() ? gray.width : rgb.width; }
  int32_t height() const { return gray_result() ? gray.height : rgb.height; }
};

// Enhances the rectified page as `requested` and frees it; false when the
// signal was set before or during the enhancement.
bool EnhancePage(Image<RgbPixel> page, EnhancementMethod requested,
                 const JavaCancellation& cancel, EnhancedPage* out) {
  if (cancel.Requested()) return false;
  // In place: the RGB methods hold no second page.
  out->rgb = std::move(page);
  out->applied = ApplyEnhancement(out->rgb, requested, &out->rgb, &out->gray, cancel.hook());
  if (out->gray_result()) out->rgb = Image<RgbPixel>();
  return !cancel.Requested();
}

// `cancellation` is null for the natives that take none.
jobject RectifyJpeg(JNIEnv* env, jobject quad, jstring input_path, jstring output_path,
                    jobject method, jint quality, jobject cancellation) {
  return GuardNative(env, "rectifyJpeg", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    std::string in_path;
    std::string out_path;
    EnhancementMethod requested;
    JavaQuadrilateral q;
    // All of Java's part first: a bad argument returns before any decoding
    // and never leaves an output file.
    if (!GetStringArgument(env, input_path, "inputPath", &in_path) ||
        !GetStringArgument(env, output_path, "outputPath", &out_path) ||
        !GetEnhancementMethod(env, cache, method, &requested) ||
        !ReadQuadrilateral(env, cache, quad, &q)) {
      return nullptr;
    }
    const JavaCancellation cancel(env, cache, cancellation);
    Image<RgbPixel> page;
    {
      Image<RgbPixel> photo;
      if (!ReadPhoto(in_path, 1, cancel, q, &photo)) return nullptr;
      RectifyFromVertices(q.vertices, q.ref_width, q.ref_height, photo, &page, cancel.hook(),
                          q.field_of_view);
    }
    EnhancedPage enhanced;
    if (!EnhancePage(std::move(page), requested, cancel, &enhanced)) return nullptr;
    // An empty page (degenerate vertices) fails here too: the writer refuses
    // an empty image.
    if (!WriteEnhancementResult(enhanced.applied, enhanced.rgb, enhanced.gray, out_path,
                                quality).ok()) {
      return nullptr;
    }
    return EnhancementMethodConstant(env, cache, enhanced.applied, method);
  });
}

jobject RectifyDownsampledJpeg(JNIEnv* env, jobject quad, jstring input_path, jint scale,
                               jobject method, jobject cancellation) {
  return GuardNative(env, "rectifyDownsampledJpeg", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    std::string path;
    int16_t scale_denom;
    EnhancementMethod requested;
    JavaQuadrilateral q;
    if (!GetStringArgument(env, input_path, "inputPath", &path) ||
        !GetScaleArgument(env, scale, &scale_denom) ||
        !GetEnhancementMethod(env, cache, method, &requested) ||
        !ReadQuadrilateral(env, cache, quad, &q)) {
      return nullptr;
    }
    // A photo that cannot be read, even one that fails after part of it was
    // decoded, leaves the page empty: the result is a 0 x 0 ImageData.
    const JavaCancellation cancel(env, cache, cancellation);
    Image<RgbPixel> page;
    {
      Image<RgbPixel> photo;
      if (ReadPhoto(path, scale_denom, cancel, q, &photo)) {
        RectifyFromVertices(q.vertices, q.ref_width, q.ref_height, photo, &page, cancel.hook(),
                          q.field_of_view);
      }
    }
    EnhancedPage enhanced;
    if (!EnhancePage(std::move(page), requested, cancel, &enhanced)) return nullptr;
    ScopedLocalRef<jbyteArray> data(
        env, NewRgbaArray(env, enhanced.gray_result(), enhanced.rgb, enhanced.gray));
    if (!data) return nullptr;
    const int32_t width = enhanced.width();
    const int32_t height = enhanced.height();
    const EnhancementMethod applied = enhanced.applied;
    enhanced = EnhancedPage();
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
    std::string path;
    int16_t scale_denom;
    EnhancementMethod requested;
    JavaQuadrilateral q;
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
    const JavaCancellation cancel(env, cache, cancellation);
    // As rectifyDownsampledJpeg: an unreadable photo gives the empty page.
    Image<RgbPixel> page;
    {
      Image<RgbPixel> photo;
      ReadPhoto(path, scale_denom, cancel, q, &photo);
      if (cancel.Requested()) return nullptr;
      int32_t width;
      int32_t height;
      RectifiedPageSize(q.vertices, q.ref_width, q.ref_height, photo.width, photo.height,
                        &width, &height, q.field_of_view);
      // Told before the warp and the enhancement, which a buffer too small
      // for their result would only waste.
      if (int64_t{kRgbaBytes} * width * height > capacity) {
        return NewRectifiedPage(env, cache, width, height, false, nullptr);
      }
      RectifyFromVertices(q.vertices, q.ref_width, q.ref_height, photo, &page, cancel.hook(),
                          q.field_of_view);
    }
    EnhancedPage enhanced;
    if (!EnhancePage(std::move(page), requested, cancel, &enhanced)) return nullptr;
    const int32_t width = enhanced.width();
    const int32_t height = enhanced.height();
    if (int64_t{kRgbaBytes} * width * height > capacity) {
      // Only if the page's size were not what RectifiedPageSize said.
      ThrowNew(env, "java/lang/IllegalStateException", "page larger than its computed size");
      return nullptr;
    }
    const int64_t row_bytes = int64_t{kRgbaBytes} * width;
    // Writing 4 bytes a pixel of a large page is a step of its own.
    CancelPoll poll(cancel.hook());
    for (int32_t y = 0; y < height; ++y) {
      if (poll.Stop(width)) return nullptr;
      RgbaRow(enhanced.gray_result(), enhanced.rgb, enhanced.gray, y, pixels + row_bytes * y);
    }
    jobject constant = EnhancementMethodConstant(env, cache, enhanced.applied, method);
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
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyDownsampledJpegInto(
    JNIEnv* env, jobject quad, jstring input_path, jint scale, jobject method, jobject out,
    jobject cancellation) {
  return rectifier::jni::RectifyDownsampledJpegInto(env, quad, input_path, scale, method, out,
                                                    cancellation);
}
