/*
 * Wraps JNI calls so that a failure is recorded, taken off the thread and passed to one virtual
 * handler. A checked call makes the raw JNI call and, when it fails, builds a text with the
 * Describe functions and passes it to ReportException, which clears the exception, picks a code
 * and calls OnFailure. The logging handler fetches the stack trace through a nested helper, so
 * reporting can re-enter this code; a depth counter on each thread bounds that loop. Text is built
 * while the failed call's exception is still pending, so it is set aside first and thrown again
 * afterwards.
 */
#include "util/java/jni_helper.h"

#include <cstdarg>
#include <string>

#include "absl/strings/str_cat.h"
#include "util/log.h"

namespace util {
namespace java {
namespace {

// For helpers that work inside a report. It is below FATAL, so a describe that fails gives a
// placeholder instead of ending the process.
constexpr absl::LogSeverity kNestedSeverity = absl::LogSeverity::kError;
constexpr int kGeneralFailure = JNI_ERR;        // -1
constexpr int kNotEnoughMemory = JNI_ENOMEM;    // -4

constexpr char kNull[] = "<null>";
constexpr char kToStringFailure[] = "<failure to call Object.toString()>";
constexpr char kClassFailure[] = "<failure to decode jclass>";
constexpr char kMethodFailure[] = "<failure to decode jmethodID>";
constexpr char kExceptionFailure[] = "<unable to describe exception>";

// A failing describe reports through a nested helper, whose report describes
// again: an object whose toString() always throws would recurse without end.
// Past this depth a describe gives up at once with its placeholder; real
// reports need at most a describe inside a describe inside a report.
constexpr int kMaxDescribeDepth = 4;
// One count per thread, because each thread nests its own reports; a describe on one thread must
// not use up the depth of another.
thread_local int describe_depth = 0;

// Adds one level for its scope and gives it back on every return path. The count includes the
// guard itself: with a limit of 4, the fourth nested guard still works and the fifth finds itself
// too deep.
class DescribeDepth {
 public:
  DescribeDepth() { ++describe_depth; }
  ~DescribeDepth() { --describe_depth; }
  DescribeDepth(const DescribeDepth&) = delete;
  DescribeDepth& operator=(const DescribeDepth&) = delete;
  bool too_deep() const { return describe_depth > kMaxDescribeDepth; }
};

}  // namespace

const char* ErrorCodeText(int code) {
  switch (code) {
    case JNI_OK: return "no error";
    case JNI_ERR: return "general JNI failure";
    case JNI_EDETACHED: return "thread detached from the VM";
    case JNI_EVERSION: return "JNI version error";
    case JNI_ENOMEM: return "not enough memory";
    case JNI_EEXIST: return "VM already created";
    case JNI_EINVAL: return "invalid arguments";
    default: return "unexpected error code";
  }
}

void JniHelper::ReportError(absl::string_view what, int code) {
  failed_ = true;
  ScopedLocalRef<jthrowable> exception(env_, env_->ExceptionOccurred());
  // Must come before the handler, which may make JNI calls that are not allowed while an exception
  // is pending. The local reference keeps the throwable alive until the handler returns.
  if (exception) env_->ExceptionClear();
  OnFailure(what, code, exception.get());
}

void JniHelper::ReportException(absl::string_view what) {
  failed_ = true;
  jthrowable exception = env_->ExceptionOccurred();
  RECTIFIER_CHECK(exception != nullptr);
  ScopedLocalRef<jthrowable> owned(env_, exception);
  env_->ExceptionClear();
  // Stays -1 unless the lookup below succeeds and the exception matches; a lookup that fails or is
  // skipped for depth leaves the general code.
  int code = kGeneralFailure;
  // The lookup can fail and report in turn when memory is short; the depth
  // bound keeps that from recursing.
  {
    DescribeDepth depth;
    LoggingJniHelper jni(env_, kNestedSeverity, __FILE__, __LINE__);
    ScopedLocalRef<jclass> oom(env_);
    if (!depth.too_deep()) oom = jni.FindClass("java/lang/OutOfMemoryError");
    // IsInstanceOf also accepts subclasses of OutOfMemoryError.
    if (oom && env_->IsInstanceOf(exception, oom.get())) code = kNotEnoughMemory;
  }
  // The inner scope has ended here, so the lookup's depth level is given back before the handler
  // starts describing the exception.
  OnFailure(what, code, exception);
}

ScopedLocalRef<jclass> JniHelper::FindClass(const char* name) {
  ScopedLocalRef<jclass> clazz(env_, env_->FindClass(name));
  if (!clazz) ReportException(absl::StrCat("FindClass(", name, ")"));
  return clazz;
}

jmethodID JniHelper::GetMethodID(jclass clazz, const char* name,
                                 const char* signature) {
  jmethodID method = env_->GetMethodID(clazz, name, signature);
  if (method == nullptr) {
    // DescribeClass runs before ReportException is entered, with the lookup's exception still
    // pending. Its guard puts that exception back on return, and ReportException relies on finding
    // it there.
    ReportException(absl::StrCat("GetMethodID", "(jclass: ",
                                 DescribeClass(clazz), ", ", name, ", ",
                                 signature, ")"));
  }
  return method;
}

ScopedLocalRef<jobject> JniHelper::NewObject(jclass clazz,
                                             jmethodID constructor, ...) {
  va_list args;
  va_start(args, constructor);
  // Variadic arguments cannot be passed on to another variadic call, so they go through a va_list
  // and the V form of the JNI function.
  ScopedLocalRef<jobject> obj(env_, env_->NewObjectV(clazz, constructor, args));
  va_end(args);
  if (!obj) {
    ReportException(absl::StrCat(
        "NewObject", "(jclass: ", DescribeClass(clazz),
        ", method: ", DescribeMethod(clazz, constructor, false), ")"));
  }
  return obj;
}

std::string JniHelper::DescribeCall(const char* call, jobject obj,
                                    jmethodID method) {
  // Declared first, so it is destroyed last: the class reference is released and both texts are
  // finished before the exception is thrown again for ReportException to find. The guards inside
  // the two describes see nothing pending.
  ScopedPendingException pending(env_);
  ScopedLocalRef<jclass> clazz(env_, env_->GetObjectClass(obj));
  std::string object_text = DescribeObject(obj);
  std::string method_text = DescribeMethod(clazz.get(), method, false);
  return absl::StrCat(call, "(jobject: ", object_text, ", method: ",
                      method_text, ")");
}

ScopedLocalRef<jobject> JniHelper::CallObjectMethod(jobject obj,
                                                    jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  ScopedLocalRef<jobject> result(env_,
                                 env_->CallObjectMethodV(obj, method, args));
  va_end(args);
  // Null is a legal return value of a Java method, so only the pending exception tells a failure.
  // A caller for whom null is also a failure must test the result itself, as DescribeObject does.
  if (env_->ExceptionCheck()) {
    result.reset();
    ReportException(DescribeCall("CallObjectMethod", obj, method));
  }
  return result;
}

void JniHelper::CallVoidMethod(jobject obj, jmethodID method, ...) {
  va_list args;
  va_start(args, method);
  env_->CallVoidMethodV(obj, method, args);
  va_end(args);
  if (env_->ExceptionCheck()) {
    ReportException(DescribeCall("CallVoidMethod", obj, method));
  }
}

ScopedLocalRef<jobject> JniHelper::ToReflectedMethod(jclass clazz,
                                                     jmethodID method,
                                                     bool is_static) {
  ScopedLocalRef<jobject> reflected(
      env_, env_->ToReflectedMethod(clazz, method,
                                    is_static ? JNI_TRUE : JNI_FALSE));
  // Names only the call. DescribeMethod itself goes through this function, so describing the
  // method here would repeat the failing call.
  if (!reflected) ReportException("ToReflectedMethod");
  return reflected;
}

bool JniHelper::Throw(jthrowable throwable) {
  jint result = env_->Throw(throwable);
  if (result != JNI_OK) {
    // Throw signals failure by its return code, not by an exception that must exist, so this goes
    // to ReportError, which accepts either case.
    ReportError(absl::StrCat("Throw(", DescribeObject(throwable), ")"),
                result);
    return false;
  }
  return true;
}

std::string JniHelper::DescribeObject(jobject obj) {
  if (obj == nullptr) return kNull;
  DescribeDepth depth;
  if (depth.too_deep()) return kToStringFailure;
  ScopedPendingException pending(env_);
  // A weak global reference can be non-null while its object has been collected; comparing it with
  // null finds that out. It comes after the guard, as the comparison must not run with an
  // exception pending.
  if (env_->IsSameObject(obj, nullptr)) return kNull;
  jclass obj_clazz = env_->GetObjectClass(obj);
  RECTIFIER_CHECK(obj_clazz != nullptr);
  ScopedLocalRef<jclass> owned_clazz(env_, obj_clazz);
  LoggingJniHelper jni(env_, kNestedSeverity, __FILE__, __LINE__);
  jmethodID to_string =
      jni.GetMethodID(obj_clazz, "toString", "()Ljava/lang/String;");
  if (to_string == nullptr) return kToStringFailure;
  ScopedLocalRef<jobject> text = jni.CallObjectMethod(obj, to_string);
  if (!text) return kToStringFailure;
  std::string result = JStringToString(&jni, static_cast<jstring>(text.get()));
  // JStringToString returns an empty string both for an empty text and on failure; the nested
  // helper's flag tells the two apart.
  return jni.failed() ? kToStringFailure : result;
}

std::string JniHelper::DescribeClass(jclass clazz) {
  if (clazz == nullptr) return kNull;
  DescribeDepth depth;
  if (depth.too_deep()) return kClassFailure;
  ScopedPendingException pending(env_);
  LoggingJniHelper jni(env_, kNestedSeverity, __FILE__, __LINE__);
  // The method is looked up on java.lang.Class, since clazz is itself the object on which
  // getSimpleName() is called. For java.lang.String the result is "String".
  ScopedLocalRef<jclass> class_class = jni.FindClass("java/lang/Class");
  if (!class_class) return kClassFailure;
  jmethodID get_simple_name = jni.GetMethodID(
      class_class.get(), "getSimpleName", "()Ljava/lang/String;");
  if (get_simple_name == nullptr) return kClassFailure;
  ScopedLocalRef<jobject> name = jni.CallObjectMethod(clazz, get_simple_name);
  if (!name) return kClassFailure;
  std::string result = JStringToString(&jni, static_cast<jstring>(name.get()));
  return jni.failed() ? kClassFailure : result;
}

std::string JniHelper::DescribeMethod(jclass clazz, jmethodID method,
                                      bool is_static) {
  if (clazz == nullptr) return "<null class>";
  if (method == nullptr) return "<null method>";
  DescribeDepth depth;
  if (depth.too_deep()) return kMethodFailure;
  ScopedPendingException pending(env_);
  LoggingJniHelper jni(env_, kNestedSeverity, __FILE__, __LINE__);
  ScopedLocalRef<jobject> reflected =
      jni.ToReflectedMethod(clazz, method, is_static);
  if (!reflected) return kMethodFailure;
  // The text carries modifiers and parameter types, as in "public int java.lang.String.length()".
  // DescribeObject takes a further depth level, so at the deepest allowed level the toString()
  // placeholder comes back instead of the method one.
  return DescribeObject(reflected.get());
}

// Does in JNI what exception.printStackTrace(new PrintWriter(stringWriter)) does in Java, then
// returns the StringWriter's text. Each step needs the result of the one before, so the first
// failure ends it.
std::string JniHelper::DescribeException(jthrowable exception) {
  if (exception == nullptr) return kNull;
  DescribeDepth depth;
  if (depth.too_deep()) return kExceptionFailure;
  LoggingJniHelper jni(env_, kNestedSeverity, __FILE__, __LINE__);
  ScopedLocalRef<jclass> string_writer_class =
      jni.FindClass("java/io/StringWriter");
  if (!string_writer_class) return kExceptionFailure;
  jmethodID string_writer_init =
      jni.GetMethodID(string_writer_class.get(), "<init>", "()V");
  if (string_writer_init == nullptr) return kExceptionFailure;
  ScopedLocalRef<jobject> string_writer =
      jni.NewObject(string_writer_class.get(), string_writer_init);
  if (!string_writer) return kExceptionFailure;

  ScopedLocalRef<jclass> print_writer_class =
      jni.FindClass("java/io/PrintWriter");
  if (!print_writer_class) return kExceptionFailure;
  jmethodID print_writer_init = jni.GetMethodID(
      print_writer_class.get(), "<init>", "(Ljava/io/Writer;)V");
  if (print_writer_init == nullptr) return kExceptionFailure;
  ScopedLocalRef<jobject> print_writer = jni.NewObject(
      print_writer_class.get(), print_writer_init, string_writer.get());
  if (!print_writer) return kExceptionFailure;

  ScopedLocalRef<jclass> throwable_class = jni.FindClass("java/lang/Throwable");
  if (!throwable_class) return kExceptionFailure;
  jmethodID print_stack_trace = jni.GetMethodID(
      throwable_class.get(), "printStackTrace", "(Ljava/io/PrintWriter;)V");
  if (print_stack_trace == nullptr) return kExceptionFailure;
  jni.CallVoidMethod(exception, print_stack_trace, print_writer.get());
  // The void call has no result to test, so the nested helper's flag is what shows that printing
  // the trace failed.
  if (jni.failed()) return kExceptionFailure;
  return DescribeObject(string_writer.get());
}

void LoggingJniHelper::OnFailure(absl::string_view what, int code,
                                 jthrowable exception) {
  std::string message =
      absl::StrCat(what, ": ", ErrorCodeText(code), "(", code, ")");
  if (exception != nullptr) {
    absl::StrAppend(&message, "\n", DescribeException(exception));
  }
  if (severity_ == absl::LogSeverity::kFatal) {
    LogMessage(absl::LogSeverity::kFatal, file_, line_, message, quiet_);
    return;  // Not reached.
  }
  // Only kFatal itself takes the branch above. A value past it, such as 7, comes here and is
  // logged without ending the process.
  RECTIFIER_CHECK(!quiet_);
  LogMessage(severity_, file_, line_, message);
}

ScopedPendingException::ScopedPendingException(JNIEnv* env)
    : env_(env), exception_(env->ExceptionOccurred()) {
  // The clear removes the exception from the thread but not the object: the local reference held
  // in exception_ keeps it alive until the destructor deletes it.
  if (exception_ != nullptr) env_->ExceptionClear();
}

ScopedPendingException::~ScopedPendingException() {
  // With nothing set aside there is nothing to restore, and an exception raised during the guard's
  // lifetime is left as it is.
  if (exception_ == nullptr) return;
  LoggingJniHelper jni(env_, absl::LogSeverity::kFatal, __FILE__, __LINE__);
  jni.Throw(exception_);
  // DeleteLocalRef is one of the few JNI calls allowed while an exception is pending, as it is
  // again after the Throw above.
  env_->DeleteLocalRef(exception_);
}

std::string JStringToString(JniHelper* jni, jstring str) {
  JNIEnv* env = jni->env();
  const char* chars =
      str == nullptr ? nullptr : env->GetStringUTFChars(str, nullptr);
  if (chars == nullptr) {
    // A null string gets the same code as a failed allocation. In the second case ReportError also
    // clears the exception that the VM raised.
    jni->ReportError("JStringToString", kNotEnoughMemory);
    return std::string();
  }
  std::string result(chars);  // Modified UTF-8 has no zero bytes.
  // The bytes have been copied into result by now; chars must not be used after this call.
  env->ReleaseStringUTFChars(str, chars);
  return result;
}

}  // namespace java
}  // namespace util
