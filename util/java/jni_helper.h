// Checked JNI calls that report failures instead of ignoring them. A failure
// (a null result, a pending Java exception, a nonzero JNI error code) takes
// any pending exception off the thread and goes to one virtual handler;
// LoggingJniHelper logs it with the Java stack trace at a severity chosen by
// its creator, and ends the process at FATAL. The Describe functions turn
// Java objects, classes, methods and exceptions into text for these reports.
//
// A helper belongs to the thread of its env and lives for one statement or
// block. Typical use:
//
//   LoggingJniHelper jni(env, absl::LogSeverity::kError, __FILE__, __LINE__);
//   ScopedLocalRef<jclass> clazz = jni.FindClass("java/lang/String");
//   if (!clazz) return;  // Logged, nothing pending.
#ifndef RECTIFIER_UTIL_JAVA_JNI_HELPER_H_
#define RECTIFIER_UTIL_JAVA_JNI_HELPER_H_

#include <jni.h>

#include <string>

#include "absl/base/log_severity.h"
#include "absl/strings/string_view.h"
#include "util/java/scoped_local_ref.h"

namespace util {
namespace java {

// Text of a JNI error code ("no error", "general JNI failure", ...);
// "unexpected error code" for a code that JNI does not define.
const char* ErrorCodeText(int code);

class JniHelper {
 public:
  explicit JniHelper(JNIEnv* env) : env_(env) {}
  virtual ~JniHelper() = default;

  JniHelper(const JniHelper&) = delete;
  JniHelper& operator=(const JniHelper&) = delete;

  JNIEnv* env() const { return env_; }

  // True once any failure has been reported; never cleared.
  bool failed() const { return failed_; }

  // Reports a failure with JNI error `code`, with the pending exception if
  // there is one (which is cleared).
  void ReportError(absl::string_view what, int code);

  // Reports a failure that the VM signalled with a pending exception, which
  // must exist (a fatal check failure otherwise) and is cleared. The code is
  // -4 for an OutOfMemoryError, else -1.
  void ReportException(absl::string_view what);

  // Checked calls: each returns what the JNI call returns (object results
  // owned), after reporting a failure. A failed call leaves no exception
  // pending.
  ScopedLocalRef<jclass> FindClass(const char* name);
  jmethodID GetMethodID(jclass clazz, const char* name, const char* signature);
  ScopedLocalRef<jobject> NewObject(jclass clazz, jmethodID constructor, ...);
  ScopedLocalRef<jobject> CallObjectMethod(jobject obj, jmethodID method, ...);
  void CallVoidMethod(jobject obj, jmethodID method, ...);
  ScopedLocalRef<jobject> ToReflectedMethod(jclass clazz, jmethodID method,
                                            bool is_static);
  // Returns true if `throwable` is now pending.
  bool Throw(jthrowable throwable);

  // Texts for reports. Each leaves the thread's pending exception, if any, as
  // it found it (DescribeException aside, which expects none) and logs
  // failures of its own JNI calls at ERROR before returning a placeholder.
  //
  // The object's toString(); "<null>" for a null reference or one to null.
  std::string DescribeObject(jobject obj);
  // The class's simple name; "<null>" for null.
  std::string DescribeClass(jclass clazz);
  // The reflected method's toString(); "<null class>" or "<null method>".
  std::string DescribeMethod(jclass clazz, jmethodID method, bool is_static);
  // The throwable's stack trace, as printStackTrace prints it.
  std::string DescribeException(jthrowable exception);

 protected:
  // Called once per failure; `exception` is the throwable that was pending,
  // or null, and stays valid for the call.
  virtual void OnFailure(absl::string_view what, int code,
                         jthrowable exception) = 0;

 private:
  // The "CallObjectMethod(jobject: ..., method: ...)" text of a failed call,
  // built while the call's exception stays pending.
  std::string DescribeCall(const char* call, jobject obj, jmethodID method);

  JNIEnv* env_;
  bool failed_ = false;
};

// Logs every failure, attributed to the site that created the helper: the
// message is `what` + ": " + the code's text + "(" + code + ")", followed by
// a line break and the Java stack trace when there was an exception.
// `severity` below INFO logs at INFO and above FATAL at ERROR; FATAL ends the
// process after logging, with exit status 1 when `quiet` is set and by abort
// otherwise. A quiet helper must be FATAL (checked when it reports).
class LoggingJniHelper : public JniHelper {
 public:
  LoggingJniHelper(JNIEnv* env, absl::LogSeverity severity, const char* file,
                   int line, bool quiet = false)
      : JniHelper(env),
        severity_(severity),
        quiet_(quiet),
        file_(file),
        line_(line) {}

 protected:
  void OnFailure(absl::string_view what, int code,
                 jthrowable exception) override;

 private:
  absl::LogSeverity severity_;
  bool quiet_;
  const char* file_;  // Static string, from __FILE__.
  int line_;
};

// Takes the thread's pending exception aside for the guard's lifetime, so
// that JNI calls can be made inside it, and throws it again at the end; a
// failure to re-throw is fatal.
class ScopedPendingException {
 public:
  explicit ScopedPendingException(JNIEnv* env);
  ~ScopedPendingException();

  ScopedPendingException(const ScopedPendingException&) = delete;
  ScopedPendingException& operator=(const ScopedPendingException&) = delete;

 private:
  JNIEnv* env_;
  jthrowable exception_;
};

// The string's modified UTF-8 bytes. For a null string, or when the VM cannot
// give its characters, reports ("JStringToString", -4) through `jni` and
// returns "".
std::string JStringToString(JniHelper* jni, jstring str);

}  // namespace java
}  // namespace util

#endif  // RECTIFIER_UTIL_JAVA_JNI_HELPER_H_
