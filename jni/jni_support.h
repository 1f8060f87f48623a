// What every native method needs at the boundary: Java exceptions for bad
// arguments and failed allocations, Java strings copied into native ones, and
// a guard that keeps C++ exceptions from unwinding into the Java VM.
#ifndef RECTIFIER_JNI_JNI_SUPPORT_H_
#define RECTIFIER_JNI_JNI_SUPPORT_H_

#include <jni.h>

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <new>
#include <string>

namespace rectifier {
namespace jni {

// Throws a new `class_name` ("java/lang/...") with `message`, unless an
// exception is pending already: the VM's own (an OutOfMemoryError from a
// failed allocation, say) tells more than ours would.
void ThrowNew(JNIEnv* env, const char* class_name, const std::string& message);
void ThrowNullPointer(JNIEnv* env, const std::string& what);
void ThrowOutOfMemory(JNIEnv* env, const std::string& what);
void ThrowIllegalArgument(JNIEnv* env, const std::string& message);

// True when every one of `handles` (class cache entries) is present; else
// false with an UnsupportedOperationException pending that names `call`: the
// app's copy of the Java classes is older than the call and lacks them.
bool RequireMembers(JNIEnv* env, const char* call, std::initializer_list<const void*> handles);

// Copies the string argument `name` as modified UTF-8. False with a
// NullPointerException naming it pending for null, and with an
// OutOfMemoryError when the VM cannot give its characters (logged at ERROR).
bool GetStringArgument(JNIEnv* env, jstring str, const char* name,
                       std::string* out);

// The scale denominator argument for the JPEG readers: false with an
// IllegalArgumentException pending below 1 (the codec would decode 1/0 at
// twice the full size); above the readers' 16-bit range it becomes the
// largest reduction instead of wrapping.
bool GetScaleArgument(JNIEnv* env, jint scale, int16_t* scale_denom);

// Runs `body` (returning a jobject) and turns a C++ exception into a Java
// one and a null result: std::bad_alloc, which the core throws for images
// too large to allocate, into an OutOfMemoryError naming `what`.
template <typename Body>
jobject GuardNative(JNIEnv* env, const char* what, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory(env, what);
  } catch (const std::exception& e) {
    ThrowNew(env, "java/lang/RuntimeException",
             std::string(what) + ": " + e.what());
  } catch (...) {
    ThrowNew(env, "java/lang/RuntimeException",
             std::string(what) + ": unknown native failure");
  }
  return nullptr;
}

}  // namespace jni
}  // namespace rectifier

#endif  // RECTIFIER_JNI_JNI_SUPPORT_H_
