/*
 * Enhances a whole photo from one file into another and translates between Java's enhancement
 * constants and the native enum. Both entry points meet in EnhanceFile, which reads the arguments,
 * fills in the job options, runs the page job and returns the constant of the method that was
 * applied. The two translating functions sit outside the anonymous namespace because other natives
 * use them as well. They depend on the class cache for the enum's name method and its constant
 * fields.
 */
#include "jni/enhancement_jni.h"

#include <string>

#include "absl/base/log_severity.h"
#include "absl/strings/str_cat.h"
#include "jni/cancellation_jni.h"
#include "jni/jni_support.h"
#include "pipeline/page_job.h"
#include "util/java/jni_helper.h"
#include "util/java/scoped_local_ref.h"
#include "util/log.h"

namespace rectifier {
namespace jni {
namespace {

using util::java::LoggingJniHelper;
using util::java::ScopedLocalRef;

// What enhanceFile writes; the rectification natives take the caller's.
constexpr int kEnhanceFileQuality = 80;

}  // namespace

bool GetEnhancementMethod(JNIEnv* env, const ClassCache& cache, jobject method,
                          EnhancementMethod* out) {
  if (method == nullptr) {
    ThrowNullPointer(env, "method");
    return false;
  }
  std::string name;
  {
    LoggingJniHelper jni(env, absl::LogSeverity::kError, __FILE__, __LINE__);
    ScopedLocalRef<jobject> java_name = jni.CallObjectMethod(method, cache.methodName);
    // The string is converted only if name() succeeded. The second test then catches a failure of
    // either step, so both end in the same exception.
    if (!jni.failed()) {
      name = util::java::JStringToString(&jni, static_cast<jstring>(java_name.get()));
    }
    if (jni.failed()) {
      // Logged with the Java stack trace, and the exception taken off the
      // thread by the helper; name() of an enum constant fails only when the
      // VM is out of memory.
      ThrowOutOfMemory(env, "ImageEnhancement.Method.name()");
      return false;
    }
  }
  // An unknown name raises nothing in Java; it is logged, and enhanceFile then returns a plain
  // null.
  if (!ParseEnhancementMethod(name, out)) {
    RECTIFIER_LOG(Error, absl::StrCat("unknown enhancement method \"", name, "\""));
    return false;
  }
  return true;
}

jobject EnhancementMethodConstant(JNIEnv* env, const ClassCache& cache,
                                  EnhancementMethod applied, jobject passed) {
  jfieldID field = nullptr;
  // There is no default case, which lets the compiler warn when a new enum value has no Java
  // constant here.
  switch (applied) {
    case EnhancementMethod::kNone:
      return passed;
    case EnhancementMethod::kAuto:
      field = cache.methodAuto;
      break;
    case EnhancementMethod::kOptimizeForColor:
      field = cache.methodOptimizeForColor;
      break;
    case EnhancementMethod::kOptimizeForBw:
      field = cache.methodOptimizeForBw;
      break;
    case EnhancementMethod::kOptimizeForColorDrawing:
      field = cache.methodOptimizeForColorDrawing;
      break;
  }
  if (field == nullptr) return nullptr;
  jobject constant = env->GetStaticObjectField(cache.methodClass, field);
  // Reading a static field that holds null raises nothing by itself, so an exception naming the
  // constant is added. One that is already pending is kept.
  if (constant == nullptr && !env->ExceptionCheck()) {
    ThrowNullPointer(env, absl::StrCat("ImageEnhancement.Method.",
                                       EnhancementMethodName(applied)));
  }
  return constant;
}

namespace {

jobject EnhanceFile(JNIEnv* env, jstring input_path, jstring output_path, jobject method,
                    jobject cancellation) {
  return GuardNative(env, "enhanceFile", [&]() -> jobject {
    const ClassCache& cache = *GetClassCache();
    std::string in_path;
    std::string out_path;
    EnhancementMethod requested;
    // Every argument is checked before any file is touched, so that a bad one
    // never leaves an output file behind.
    if (!GetStringArgument(env, input_path, "inputPath", &in_path) ||
        !GetStringArgument(env, output_path, "outputPath", &out_path) ||
        !GetEnhancementMethod(env, cache, method, &requested)) {
      return nullptr;
    }
    // A signal whose field an older or shrunk Java side lacks cannot be read.
    if (cancellation != nullptr &&
        !RequireMembers(env, "enhanceFile", {cache.cancellationCancelled})) {
      return nullptr;
    }
    // Lives until the lambda returns, so the hook handed to the options below stays usable for the
    // whole job. Calls from plain enhanceFile arrive with a null signal, which skips the member
    // check above.
    const JavaCancellation cancel(env, cache, cancellation);
    PageJobOptions options;
    options.read.cancel = cancel.hook();
    options.source = PageSource::kWholePhoto;
    options.method = requested;
    options.sink.jpeg_path = out_path;
    options.sink.quality = kEnhanceFileQuality;
    PageJobResult result;
    // A job that fails gives null, with no exception raised here.
    if (!RunPageJob(in_path, options, &result).ok()) return nullptr;
    // The answer is built from what the job applied, not from what was requested, so the two must
    // not be swapped.
    return EnhancementMethodConstant(env, cache, result.applied, method);
  });
}

}  // namespace
}  // namespace jni
}  // namespace rectifier

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_ImageEnhancement_enhanceFile(
    JNIEnv* env, jclass /*clazz*/, jstring input_path, jstring output_path,
    jobject method) {
  return rectifier::jni::EnhanceFile(env, input_path, output_path, method, nullptr);
}

extern "C" JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_ImageEnhancement_enhanceFileCancellable(
    JNIEnv* env, jclass /*clazz*/, jstring input_path, jstring output_path, jobject method,
    jobject cancellation) {
  return rectifier::jni::EnhanceFile(env, input_path, output_path, method, cancellation);
}
