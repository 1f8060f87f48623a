/*
 * Raises Java exceptions from native code and checks the arguments that the natives share. The
 * named throwers build their message and go through ThrowNew, which keeps an exception that is
 * already pending. The checkers return false after a failure has been turned into an exception, so
 * a caller should return to Java at once.
 */
#include "jni/jni_support.h"

#include <limits>

#include "absl/base/log_severity.h"
#include "absl/strings/str_cat.h"
#include "util/java/jni_helper.h"
#include "util/java/scoped_local_ref.h"

namespace rectifier {
namespace jni {

void ThrowNew(JNIEnv* env, const char* class_name, const std::string& message) {
  // This has to come first, because FindClass must not be called while an exception is pending.
  if (env->ExceptionCheck()) return;
  util::java::ScopedLocalRef<jclass> clazz(env, env->FindClass(class_name));
  // A failed lookup has left its own exception (NoClassDefFoundError or
  // OutOfMemoryError) pending, which does as well.
  if (!clazz) return;
  env->ThrowNew(clazz.get(), message.c_str());
}

void ThrowNullPointer(JNIEnv* env, const std::string& what) {
  ThrowNew(env, "java/lang/NullPointerException", absl::StrCat(what, " is null"));
}

void ThrowOutOfMemory(JNIEnv* env, const std::string& what) {
  ThrowNew(env, "java/lang/OutOfMemoryError",
           absl::StrCat(what, ": not enough native memory"));
}

void ThrowIllegalArgument(JNIEnv* env, const std::string& message) {
  ThrowNew(env, "java/lang/IllegalArgumentException", message);
}

bool RequireMembers(JNIEnv* env, const char* call, std::initializer_list<const void*> handles) {
  // Stops at the first null handle; an empty list passes.
  for (const void* handle : handles) {
    if (handle == nullptr) {
      ThrowNew(env, "java/lang/UnsupportedOperationException",
               absl::StrCat(call, ": the app's Java classes lack members this call needs "
                                  "(older classes than the library, or renamed by a shrinker)"));
      return false;
    }
  }
  return true;
}

bool GetStringArgument(JNIEnv* env, jstring str, const char* name,
                       std::string* out) {
  if (str == nullptr) {
    ThrowNullPointer(env, name);
    return false;
  }
  // The helper clears the VM's exception when it fails, so `failed()` has to be asked rather than
  // ExceptionCheck.
  util::java::LoggingJniHelper jni(env, absl::LogSeverity::kError, __FILE__,
                                   __LINE__);
  *out = util::java::JStringToString(&jni, str);
  if (jni.failed()) {
    // The helper has logged and cleared the VM's exception; the caller still
    // has to learn that the call failed.
    ThrowOutOfMemory(env, absl::StrCat("characters of ", name));
    return false;
  }
  return true;
}

bool GetScaleArgument(JNIEnv* env, jint scale, int16_t* scale_denom) {
  if (scale < 1) {
    ThrowIllegalArgument(env, absl::StrCat("scale ", scale, " is below 1"));
    return false;
  }
  // A plain cast would wrap 40000 to -25536; clamping gives 32767 instead.
  constexpr jint kLargestScale = std::numeric_limits<int16_t>::max();
  *scale_denom = static_cast<int16_t>(scale < kLargestScale ? scale : kLargestScale);
  return true;
}

}  // namespace jni
}  // namespace rectifier
