/*
 * Finds a document's sides in a camera frame or a JPEG file and hands them to Java as a
 * Quadrilateral; a further native reports a JPEG's size, orientation and field of view. The
 * detection entry points settle the detector mode, then call a worker that runs under GuardNative.
 * The worker checks its Java arguments, brings the pixels into native images or views, runs one of
 * the two detectors and leaves the Java objects to WrapDetection. Member handles come from the
 * shared class cache, where optional ones may be null. A null result can come with or without a
 * Java exception pending.
 */
#include "jni/detection_jni.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "detect/accurate/accurate_detector.h"
#include "detect/confidence.h"
#include "detect/document_detector.h"
#include "image/exif.h"
#include "image/jpeg_io.h"
#include "image/orientation.h"
#include "jni/class_cache.h"
#include "jni/jni_support.h"
#include "util/java/scoped_local_ref.h"
#include "util/log.h"

namespace rectifier {
namespace jni {
namespace {

using util::java::ScopedLocalRef;

constexpr jint kFormatNv21 = 17;
constexpr jint kFormatLuminance = 35;
// The two modes are part of the contract with the Java callers, and GetDetectorMode spells both
// numbers out in its error message, so a change here has to be made there too.
constexpr jint kDetectorDefault = 0;
constexpr jint kDetectorAccurate = 1;

// A luminance frame's plane, read where it lies in its direct buffer. The
// Java factory has checked all of this; a frame altered past it gets an
// IllegalArgumentException and nothing is read.
jobject ExtractQuadsFromPlane(JNIEnv* env, const ClassCache& cache, jobject frame,
                              jobject buffer, jint width, jint height, bool accurate) {
  const jint stride = env->GetIntField(frame, cache.imageDataRowStride);
  // With width at least 0, the stride test also rules out a negative stride, so the byte count
  // worked out below cannot be negative.
  if (width < 0 || height < 0 || stride < width) {
    ThrowIllegalArgument(env, absl::StrCat("luminance frame of ", width, " x ", height,
                                           " with row stride ", stride));
    return nullptr;
  }
  const auto* plane = static_cast<const uint8_t*>(env->GetDirectBufferAddress(buffer));
  // JNI reports a buffer that is not direct by a null address or a capacity of -1, hence the two
  // tests that follow.
  const jlong capacity = env->GetDirectBufferCapacity(buffer);
  if (plane == nullptr || capacity < 0) {
    ThrowIllegalArgument(env, "the luminance plane is not in a direct buffer");
    return nullptr;
  }
  // The last row needs no padding after its pixels. A 640 x 480 plane with stride 704 needs 479 *
  // 704 + 640 = 337856 bytes, not 480 * 704 = 337920. The product is taken in 64 bits because two
  // large jint values could overflow 32.
  const int64_t needed =
      width == 0 || height == 0 ? 0 : int64_t{height - 1} * stride + width;
  if (capacity < needed) {
    ThrowIllegalArgument(env, absl::StrCat("a ", width, " x ", height, " plane with row stride ",
                                           stride, " needs ", needed, " bytes, the buffer holds ",
                                           capacity));
    return nullptr;
  }
  // The view borrows the buffer's memory, which the caller's local reference keeps alive until
  // detection is over. No chroma is passed, so even the accurate detector works from luminance
  // alone here.
  return DetectAndWrap(env, ImageView<uint8_t>(plane, width, height, stride), nullptr, accurate);
}

}  // namespace

jobject DetectAndWrap(JNIEnv* env, ImageView<uint8_t> gray, const ImageView<uint8_t>* vu,
                      bool accurate) {
  DocumentDetection detection;
  float confidence;
  // The confidence has to be computed from the same inputs and detector kind as the detection it
  // rates. The default branch therefore ignores `vu` even when the caller gave one.
  if (accurate) {
    DetectDocumentAccurate(gray, vu, &detection);
    confidence = DetectionConfidence(gray, vu, detection, DetectorKind::kAccurate);
  } else {
    DetectDocument(gray, &detection);
    confidence = DetectionConfidence(gray, nullptr, detection, DetectorKind::kDefault);
  }
  return WrapDetection(env, detection, confidence, gray.width, gray.height);
}

jobject WrapDetection(JNIEnv* env, const DocumentDetection& detection, float confidence,
                      int32_t width, int32_t height) {
  const ClassCache& cache = *GetClassCache();
  const DocumentSides& sides = detection.sides;

  std::vector<ScopedLocalRef<jobjectArray>> arrays;
  arrays.reserve(sides.size());
  // A side without lines becomes an empty array, not null. All four arrays are made before any
  // Line, and each is held by a scoped reference that frees it on an early return.
  for (const std::vector<Line>& side : sides) {
    arrays.emplace_back(env, env->NewObjectArray(static_cast<jsize>(side.size()),
                                                 cache.lineClass, nullptr));
    if (!arrays.back()) return nullptr;
  }
  for (size_t i = 0; i < sides.size(); ++i) {
    for (size_t j = 0; j < sides[i].size(); ++j) {
      const Line& line = sides[i][j];
      jvalue args[4];
      args[0].f = line.px;
      args[1].f = line.py;
      args[2].f = line.dx;
      args[3].f = line.dy;
      // The reference is dropped at the end of each pass, since the array keeps the Line alive.
      // Otherwise a detection with many lines would pile up local references until the native
      // returned.
      ScopedLocalRef<jobject> java_line(
          env, env->NewObjectA(cache.lineClass, cache.lineInit, args));
      if (!java_line) return nullptr;
      env->SetObjectArrayElement(arrays[i].get(), static_cast<jsize>(j),
                                 java_line.get());
      // SetObjectArrayElement returns nothing, so a failed store shows up only as a pending
      // exception, and that must be noticed before the next object is made.
      if (env->ExceptionCheck()) return nullptr;
    }
  }
  // The order follows the Quadrilateral constructor: the four side arrays in args[0] to args[3],
  // then the reference size in args[4] and args[5]. The loop relies on there being exactly four
  // sides.
  jvalue args[6];
  for (size_t i = 0; i < arrays.size(); ++i) args[i].l = arrays[i].get();
  args[4].i = width;
  args[5].i = height;
  jobject quad = env->NewObjectA(cache.quadrilateralClass, cache.quadrilateralInit, args);
  if (quad == nullptr) return nullptr;
  // An older Quadrilateral has no place for the verdict and the score.
  if (cache.quadrilateralDocumentFound != nullptr) {
    env->SetBooleanField(quad, cache.quadrilateralDocumentFound,
                         detection.found ? JNI_TRUE : JNI_FALSE);
  }
  // Each optional field is tested by itself, so a class that has some of them still gets those
  // filled in.
  if (cache.quadrilateralScore != nullptr) {
    env->SetFloatField(quad, cache.quadrilateralScore, detection.score);
  }
  if (cache.quadrilateralConfidence != nullptr) {
    env->SetFloatField(quad, cache.quadrilateralConfidence, confidence);
  }
  return quad;
}

namespace {

// A mode argument of the Java overloads; false with an exception pending for
// one that is neither.
bool GetDetectorMode(JNIEnv* env, jint mode, bool* accurate) {
  // An unknown mode is refused rather than treated as the default: 2, for example, raises
  // IllegalArgumentException and leaves `*accurate` as it was.
  if (mode != kDetectorDefault && mode != kDetectorAccurate) {
    ThrowIllegalArgument(env, absl::StrCat("detector mode ", mode, " is not DETECTOR_DEFAULT (0) "
                                           "or DETECTOR_ACCURATE (1)"));
    return false;
  }
  *accurate = mode == kDetectorAccurate;
  return true;
}

// Takes one of two routes by format: a luminance frame is read in place from its direct buffer, an
// NV21 frame is copied out of its byte array. Both end in DetectAndWrap.
jobject ExtractQuads(JNIEnv* env, jobject frame, bool accurate) {
  return GuardNative(env, "extractQuads", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    if (frame == nullptr) {
      ThrowNullPointer(env, "frame");
      return nullptr;
    }
    const jint format = env->GetIntField(frame, cache.imageDataFormat);
    const jint width = env->GetIntField(frame, cache.imageDataWidth);
    const jint height = env->GetIntField(frame, cache.imageDataHeight);
    // A luminance frame is read from its buffer; one made with the byte-array
    // constructor has none, nor has an older ImageData the field: both are a
    // format the library does not read.
    if (format == kFormatLuminance && cache.imageDataBuffer != nullptr &&
        cache.imageDataRowStride != nullptr) {
      ScopedLocalRef<jobject> buffer(env, env->GetObjectField(frame, cache.imageDataBuffer));
      if (buffer) return ExtractQuadsFromPlane(env, cache, frame, buffer.get(), width, height,
                                               accurate);
    }
    // A luminance frame whose buffer is null also falls through to here, and like any other unread
    // format it gives null without an exception.
    if (format != kFormatNv21) return nullptr;
    ScopedLocalRef<jbyteArray> data(
        env, static_cast<jbyteArray>(env->GetObjectField(frame, cache.imageDataData)));
    if (!data) {
      ThrowNullPointer(env, "frame.data");
      return nullptr;
    }
    const int64_t pixels = int64_t{width} * height;
    const jsize length = env->GetArrayLength(data.get());
    // The signs are tested separately because two negative sizes give a positive product: -2 x -3
    // would pass as 6 pixels. Once `pixels` is within `length`, it also fits the jsize cast below.
    if (width < 0 || height < 0 || pixels > length) {
      RECTIFIER_LOG(Error, absl::StrCat("extractQuads: a ", width, " x ", height,
                                        " frame does not fit its ", length,
                                        " bytes"));
      return nullptr;
    }
    // The luminance plane comes first; the default detection reads nothing
    // after it, the accurate one the VU plane when the array holds it.
    Image<uint8_t> gray(width, height);
    env->GetByteArrayRegion(data.get(), 0, static_cast<jsize>(pixels),
                            reinterpret_cast<jbyte*>(gray.data));
    Image<uint8_t> chroma;
    // NV21 stores one V and U pair for each 2 x 2 block, rounded up for odd sizes. A 5 x 3 frame
    // has 15 luminance bytes, then rows of 2 * 3 = 6 bytes, 2 of them, so 12 more and 27 in all.
    const int32_t chroma_width = 2 * ((width + 1) / 2), chroma_height = (height + 1) / 2;
    const int64_t chroma_bytes = int64_t{chroma_width} * chroma_height;
    // An array too short for the chroma plane is no error: the accurate detector then runs on
    // luminance alone.
    const bool has_chroma = accurate && chroma_bytes > 0 && pixels + chroma_bytes <= length;
    if (has_chroma) {
      chroma.Allocate(chroma_width, chroma_height);
      env->GetByteArrayRegion(data.get(), static_cast<jsize>(pixels),
                              static_cast<jsize>(chroma_bytes),
                              reinterpret_cast<jbyte*>(chroma.data));
    }
    // Both planes are copied by now, so the Java array need not be held through the detection.
    data.reset();
    const ImageView<uint8_t> vu(chroma);
    return DetectAndWrap(env, gray, has_chroma ? &vu : nullptr, accurate);
  });
}

jobject ExtractQuadsInFile(JNIEnv* env, jstring path, jint scale, bool accurate) {
  return GuardNative(env, "extractQuadsInFile", [&]() -> jobject {
    std::string native_path;
    int16_t scale_denom;
    // The checks run in order and stop at the first failure, so a null path is reported before a
    // bad scale and nothing is decoded in either case.
    if (!GetStringArgument(env, path, "path", &native_path) ||
        !GetScaleArgument(env, scale, &scale_denom)) {
      return nullptr;
    }
    if (accurate) {
      // Colour at the same scale: the accurate detection sees chroma edges too.
      Image<RgbPixel> rgb;
      if (!ReadJpegRgb(native_path.c_str(), scale_denom, &rgb)) return nullptr;
      DocumentDetection detection;
      DetectDocumentAccurate(rgb, &detection);
      return WrapDetection(env, detection, DetectionConfidence(rgb, detection, DetectorKind::kAccurate),
                           rgb.width, rgb.height);
    }
    Image<uint8_t> gray;
    // A file that cannot be read gives null, with no exception raised here. The reference size of
    // the result is that of the picture as decoded at this scale.
    if (!ReadJpegGray(native_path.c_str(), scale_denom, &gray)) return nullptr;
    return DetectAndWrap(env, gray, nullptr, false);
  });
}

jobject ReadJpegInfo(JNIEnv* env, jstring path) {
  return GuardNative(env, "readJpegInfo", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    // Checked before the file is opened, as the object could not be built without the class and
    // its constructor.
    if (!RequireMembers(env, "readJpegInfo", {cache.jpegInfoClass, cache.jpegInfoInit})) {
      return nullptr;
    }
    std::string native_path;
    if (!GetStringArgument(env, path, "path", &native_path)) return nullptr;
    int32_t width = 0, height = 0;
    ExifInfo exif;
    if (!ReadJpegFileInfo(native_path.c_str(), &width, &height, &exif, nullptr).ok()) {
      return nullptr;
    }
    // Each value goes into the union member of its constructor parameter's type, three ints and a
    // float. NewObjectA does no conversion, so a mismatch would hand Java garbage bits.
    jvalue args[4];
    args[0].i = width;
    args[1].i = height;
    args[2].i = NormalOrientation(exif.orientation);
    args[3].f = static_cast<jfloat>(ExifFieldOfView(exif, width, height));
    return env->NewObjectA(cache.jpegInfoClass, cache.jpegInfoInit, args);
  });
}

}  // namespace
}  // namespace jni
}  // namespace rectifier

// JNI looks natives up by a symbol spelling out package, class and method, so renaming one side
// alone breaks the link.
extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_readJpegInfo(JNIEnv* env,
                                                                    jclass /*clazz*/,
                                                                    jstring path) {
  return rectifier::jni::ReadJpegInfo(env, path);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuads(
    JNIEnv* env, jclass /*clazz*/, jobject frame) {
  return rectifier::jni::ExtractQuads(env, frame, false);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuadsWithMode(
    JNIEnv* env, jclass /*clazz*/, jobject frame, jint mode) {
  bool accurate = false;
  // The mode is judged before the frame, so a bad mode with a null frame raises
  // IllegalArgumentException, not NullPointerException.
  if (!rectifier::jni::GetDetectorMode(env, mode, &accurate)) return nullptr;
  return rectifier::jni::ExtractQuads(env, frame, accurate);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuadsInFile(
    JNIEnv* env, jclass /*clazz*/, jstring path, jint scale) {
  return rectifier::jni::ExtractQuadsInFile(env, path, scale, false);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuadsInFileWithMode(
    JNIEnv* env, jclass /*clazz*/, jstring path, jint scale, jint mode) {
  bool accurate = false;
  if (!rectifier::jni::GetDetectorMode(env, mode, &accurate)) return nullptr;
  return rectifier::jni::ExtractQuadsInFile(env, path, scale, accurate);
}
