/*
 * Runs the JNI helpers against a real Java VM and checks the results they return, the reports they
 * log and the exception state they leave behind. The fixture supplies the thread's env and plain
 * JNI shortcuts for building strings, objects and pending exceptions, while a log sink collects
 * reports for comparison. Tests provoke a failure, then look at the helper's flag, the pending
 * exception and the captured messages; failures that end the process run in a child process. A
 * test must take back any exception it leaves on the thread, since teardown fails on a leftover
 * one.
 */
#include "util/java/jni_helper.h"

#include <jni.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/strings/match.h"
#include "gtest/gtest.h"
#include "util/java/scoped_local_ref.h"
#include "util/java/test_jvm.h"
#include "util/log.h"

namespace util {
namespace java {
namespace {

using absl::LogSeverity;

// One logged message with the site it was attributed to. File and message are copied into strings,
// so an entry does not depend on the logger's buffers after the sink returns.
struct LogEntry {
  LogSeverity severity;
  std::string file;
  int line;
  std::string message;
};

// Collects what is logged while it lives.
class LogCapture {
 public:
  LogCapture() {
    // The sink holds a pointer to this object, so the destructor has to remove it before entries_
    // goes away. A second capture alive at the same time would interfere with the first, which is
    // why the loops below create one per pass.
    SetLogSinkForTesting([this](LogSeverity severity, const char* file,
                                int line, absl::string_view message) {
      entries_.push_back({severity, file, line, std::string(message)});
    });
  }
  ~LogCapture() { SetLogSinkForTesting(nullptr); }

  const std::vector<LogEntry>& entries() const { return entries_; }

  // The messages logged from `file`, which tells the failure being tested
  // from reports of nested helpers.
  std::vector<std::string> MessagesFrom(const char* file) const {
    std::vector<std::string> messages;
    for (const LogEntry& e : entries_) {
      // Nested helpers are created in jni_helper.cc and carry that file's name, so comparing with
      // the test's own __FILE__ filters them out.
      if (e.file == file) messages.push_back(e.message);
    }
    return messages;
  }

 private:
  std::vector<LogEntry> entries_;
};

class JniHelperTest : public ::testing::Test {
 protected:
  void SetUp() override { env_ = TestJniEnv(); }
  void TearDown() override {
    EXPECT_FALSE(env_->ExceptionCheck()) << "exception left pending";
    // Clears what the expectation above may have found, so that a failed test does not leave later
    // JNI calls on this thread running with an exception pending.
    env_->ExceptionClear();
  }

  ScopedLocalRef<jstring> NewString(const char* text) {
    return ScopedLocalRef<jstring>(env_, env_->NewStringUTF(text));
  }

  // Uses the raw env, not the checked FindClass, so that test setup does not rest on the code
  // being tested. If the class is missing, the expectation fails and the exception stays pending.
  ScopedLocalRef<jclass> Class(const char* name) {
    ScopedLocalRef<jclass> clazz(env_, env_->FindClass(name));
    EXPECT_TRUE(clazz) << name;
    return clazz;
  }

  // The class needs a constructor without arguments.
  ScopedLocalRef<jobject> NewFixture(const char* name) {
    ScopedLocalRef<jclass> clazz = Class(name);
    jmethodID init = env_->GetMethodID(clazz.get(), "<init>", "()V");
    return ScopedLocalRef<jobject>(env_, env_->NewObject(clazz.get(), init));
  }

  // Leaves the new exception pending for the caller. The ASSERT returns only from this function,
  // not from the test that called it.
  void ThrowNew(const char* class_name, const char* message) {
    ScopedLocalRef<jclass> clazz = Class(class_name);
    ASSERT_EQ(env_->ThrowNew(clazz.get(), message), JNI_OK);
  }

  JNIEnv* env_ = nullptr;
};

// JNI class names use slashes between packages, and a dollar sign before the name of a nested
// class.
constexpr char kThrowingToString[] =
    "com/tessro/mirvane/testing/JniFixtures$ThrowingToString";
constexpr char kNullToString[] =
    "com/tessro/mirvane/testing/JniFixtures$NullToString";

TEST(ErrorCodeTextTest, NamesEachJniCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "no error"},
      {-1, "general JNI failure"},
      {-2, "thread detached from the VM"},
      {-3, "JNI version error"},
      {-4, "not enough memory"},
      {-5, "VM already created"},
      {-6, "invalid arguments"},
      {-7, "unexpected error code"},
      {1, "unexpected error code"},
  };
  // JNI's codes run from 0 down to -6; -7 and 1 lie just outside on either side and must reach the
  // default text.
  for (const auto& c : cases) {
    EXPECT_STREQ(ErrorCodeText(c.code), c.text) << c.code;
  }
}

TEST_F(JniHelperTest, NullStringIsReportedAtTheHelpersSite) {
  LogCapture log;
  // Kept in a constant so that the line given to the helper and the line expected in the entry are
  // the same, however the statements are laid out.
  const int line = __LINE__;
  LoggingJniHelper jni(env_, LogSeverity::kError, __FILE__, line);
  EXPECT_EQ(JStringToString(&jni, nullptr), "");
  EXPECT_TRUE(jni.failed());
  // No exception is involved, so no stack trace is fetched and no nested helper can add entries of
  // its own.
  ASSERT_EQ(log.entries().size(), 1u);
  const LogEntry& e = log.entries()[0];
  EXPECT_EQ(e.severity, LogSeverity::kError);
  EXPECT_EQ(e.file, __FILE__);
  EXPECT_EQ(e.line, line);
  EXPECT_EQ(e.message, "JStringToString: not enough memory(-4)");

  // failed() stays set after a later success.
  EXPECT_EQ(JStringToString(&jni, NewString("x").get()), "x");
  EXPECT_TRUE(jni.failed());
}

TEST_F(JniHelperTest, SeverityOutsideTheRangeIsClamped) {
  const struct {
    int severity;
    LogSeverity logged;
  } cases[] = {
      {-2, LogSeverity::kInfo},    {0, LogSeverity::kInfo},
      {1, LogSeverity::kWarning},  {2, LogSeverity::kError},
      {7, LogSeverity::kError},
  };
  // FATAL itself, value 3, is absent because it would end the process. The value 7 is not equal to
  // it, so it is logged as an ERROR and the loop goes on.
  for (const auto& c : cases) {
    LogCapture log;
    LoggingJniHelper jni(env_, static_cast<LogSeverity>(c.severity), __FILE__,
                         __LINE__);
    // A null string is the simplest failure to provoke: it needs no Java exception, so exactly one
    // entry results.
    JStringToString(&jni, nullptr);
    ASSERT_EQ(log.entries().size(), 1u) << c.severity;
    EXPECT_EQ(log.entries()[0].severity, c.logged) << c.severity;
  }
}

TEST_F(JniHelperTest, StringsComeOutAsModifiedUtf8) {
  // The bytes follow from the UTF-16 units one at a time. U+00E9 is 11101001 in binary, split into
  // 00011 and 101001, which gives c3 a9. The surrogates d83d and de00 become three bytes each, ed
  // a0 bd and ed b8 80, where standard UTF-8 would join them into one four-byte sequence. The
  // empty string must give "" without a failure, unlike a null one.
  const struct {
    std::vector<jchar> utf16;
    std::string bytes;
  } cases[] = {
      {{'a', 'b', 'c'}, "abc"},
      {{}, ""},
      {{0x00e9}, "\xc3\xa9"},
      {{0x0000, 'x'}, std::string("\xc0\x80x")},  // NUL as two bytes.
      {{0xd83d, 0xde00}, "\xed\xa0\xbd\xed\xb8\x80"},  // Surrogates apart.
  };
  for (const auto& c : cases) {
    // NewString takes a length, so the case that starts with U+0000 keeps its second character; a
    // zero-terminated source could not express it.
    ScopedLocalRef<jstring> str(
        env_, env_->NewString(c.utf16.data(), static_cast<jsize>(c.utf16.size())));
    LoggingJniHelper jni(env_, LogSeverity::kError, __FILE__, __LINE__);
    EXPECT_EQ(JStringToString(&jni, str.get()), c.bytes);
    EXPECT_FALSE(jni.failed());
  }
}

TEST_F(JniHelperTest, FatalFailureEndsTheProcessAfterLogging) {
  // This style runs the test binary afresh for the child instead of only forking. A forked child
  // would have just the calling thread, without the other threads of the VM.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in the child process, where the null string makes the helper report and so end the
  // process in the way the arguments select.
  auto fail = [](LogSeverity severity, bool quiet) {
    LoggingJniHelper jni(TestJniEnv(), severity, "some/site.cc", 42, quiet);
    JStringToString(&jni, nullptr);
  };
  EXPECT_EXIT(fail(LogSeverity::kFatal, false),
              ::testing::KilledBySignal(SIGABRT),
              "F[0-9]{4} .* site.cc:42\\] JStringToString: not enough "
              "memory\\(-4\\)");
  // Quiet changes how the process ends, exit status 1 instead of SIGABRT, but the message and its
  // site must still be written first.
  EXPECT_EXIT(fail(LogSeverity::kFatal, true), ::testing::ExitedWithCode(1),
              "site.cc:42\\] JStringToString: not enough memory\\(-4\\)");
  // Quiet only makes sense for FATAL.
  EXPECT_EXIT(fail(LogSeverity::kError, true),
              ::testing::KilledBySignal(SIGABRT), "Check failed: !quiet_");
}

TEST_F(JniHelperTest, ReportingAnExceptionNeedsOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Nothing has been thrown in the child, so ReportException stops at its check before it reaches
  // the handler.
  EXPECT_EXIT(
      {
        LoggingJniHelper jni(TestJniEnv(), LogSeverity::kError, __FILE__,
                             __LINE__);
        jni.ReportException("nothing");
      },
      ::testing::KilledBySignal(SIGABRT), "Check failed: exception != nullptr");
}

TEST_F(JniHelperTest, ReportsTakeThePendingExceptionAndItsStackTrace) {
  LogCapture log;
  LoggingJniHelper jni(env_, LogSeverity::kWarning, __FILE__, __LINE__);

  jni.ReportError("Plain", -6);
  // ReportError picks up whatever is pending but keeps the code it was given: the message says -6
  // although the exception is an IllegalStateException.
  ThrowNew("java/lang/IllegalStateException", "pending one");
  jni.ReportError("WithException", -6);
  EXPECT_FALSE(env_->ExceptionCheck());
  // ReportException gets no code from its caller and derives one from the class: -4 for this
  // exception, -1 for the IllegalArgumentException after it.
  ThrowNew("java/lang/OutOfMemoryError", "out of room");
  jni.ReportException("Allocate");
  EXPECT_FALSE(env_->ExceptionCheck());
  ThrowNew("java/lang/IllegalArgumentException", "bad");
  jni.ReportException("Other");

  std::vector<std::string> messages = log.MessagesFrom(__FILE__);
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "Plain: invalid arguments(-6)");
  // Compares only the beginning, since any stack frames that follow depend on the VM and on how
  // the test was started.
  EXPECT_TRUE(absl::StartsWith(
      messages[1],
      "WithException: invalid arguments(-6)\n"
      "java.lang.IllegalStateException: pending one\n"))
      << messages[1];
  EXPECT_TRUE(absl::StartsWith(messages[2],
                               "Allocate: not enough memory(-4)\n"
                               "java.lang.OutOfMemoryError: out of room\n"))
      << messages[2];
  EXPECT_TRUE(absl::StartsWith(messages[3],
                               "Other: general JNI failure(-1)\n"
                               "java.lang.IllegalArgumentException: bad\n"))
      << messages[3];
}

TEST_F(JniHelperTest, FindClassOfAMissingClassReportsAndClears) {
  LogCapture log;
  LoggingJniHelper jni(env_, LogSeverity::kError, __FILE__, __LINE__);
  ScopedLocalRef<jclass> clazz = jni.FindClass("no/such/Clazz");
  EXPECT_FALSE(clazz);
  EXPECT_TRUE(jni.failed());
  EXPECT_FALSE(env_->ExceptionCheck());
  std::vector<std::string> messages = log.MessagesFrom(__FILE__);
  ASSERT_EQ(messages.size(), 1u);
  // The class name appears twice: in the call's own text, exactly as passed in, and in the first
  // line of the trace that the VM's exception supplies.
  EXPECT_TRUE(absl::StartsWith(messages[0],
                               "FindClass(no/such/Clazz): general JNI "
                               "failure(-1)\n"
                               "java.lang.NoClassDefFoundError: no/such/Clazz\n"))
      << messages[0];
}

// Each failing checked call names the call, describes its arguments and
// carries the stack trace of the exception that the call itself raised.
TEST_F(JniHelperTest, FailingCheckedCallsDescribeWhatFailed) {
  ScopedLocalRef<jclass> string_class = Class("java/lang/String");
  ScopedLocalRef<jclass> integer_class = Class("java/lang/Integer");
  ScopedLocalRef<jclass> list_class = Class("java/util/ArrayList");
  ScopedLocalRef<jstring> abc = NewString("abc");
  ScopedLocalRef<jobject> list(
      env_, env_->NewObject(list_class.get(),
                            env_->GetMethodID(list_class.get(), "<init>", "()V")));
  // The method IDs come from the raw env, so in the last three cases the checked call under test
  // is the one that fails, not the lookup before it.
  jmethodID integer_init =
      env_->GetMethodID(integer_class.get(), "<init>", "(Ljava/lang/String;)V");
  jmethodID substring = env_->GetMethodID(string_class.get(), "substring",
                                          "(I)Ljava/lang/String;");
  jmethodID add =
      env_->GetMethodID(list_class.get(), "add", "(ILjava/lang/Object;)V");

  const struct {
    const char* name;
    std::function<bool(JniHelper*)> call;  // True if it gave a failure value.
    const char* report;
    bool raised_in_java;  // Then the trace has Java frames.
  } cases[] = {
      {"GetMethodID",
       [&](JniHelper* jni) {
         // The VM raises this error itself, with no Java method running, so the trace has no Java
         // frames.
         return jni->GetMethodID(string_class.get(), "noSuchMethod", "()V") ==
                nullptr;
       },
       "GetMethodID(jclass: String, noSuchMethod, ()V): general JNI "
       "failure(-1)\njava.lang.NoSuchMethodError: ",
       false},
      {"NewObject",
       [&](JniHelper* jni) {
         // The constructor is found and runs, but "abc" is not a number, so it throws.
         return !jni->NewObject(integer_class.get(), integer_init, abc.get());
       },
       "NewObject(jclass: Integer, method: public "
       "java.lang.Integer(java.lang.String) throws "
       "java.lang.NumberFormatException): general JNI failure(-1)\n"
       "java.lang.NumberFormatException: For input string: \"abc\"",
       true},
      {"CallObjectMethod",
       [&](JniHelper* jni) {
         // Index 5 is past the end of the three characters of "abc". The braces give the argument
         // the exact type jint, since a variadic call does not convert it to what the Java method
         // expects.
         return !jni->CallObjectMethod(abc.get(), substring, jint{5});
       },
       "CallObjectMethod(jobject: abc, method: public java.lang.String "
       "java.lang.String.substring(int)): general JNI failure(-1)\n"
       "java.lang.StringIndexOutOfBoundsException: ",
       true},
      {"CallVoidMethod",
       [&](JniHelper* jni) {
         // Inserting at index 5 of an empty list throws and leaves the list unchanged, so the
         // report describes it as [].
         jni->CallVoidMethod(list.get(), add, jint{5}, abc.get());
         // A void call has no failure value to return, so this case rests on the failed() check in
         // the loop.
         return true;
       },
       "CallVoidMethod(jobject: [], method: public void "
       "java.util.ArrayList.add(int,java.lang.Object)): general JNI "
       "failure(-1)\njava.lang.IndexOutOfBoundsException: ",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    LoggingJniHelper jni(env_, LogSeverity::kError, __FILE__, __LINE__);
    EXPECT_TRUE(c.call(&jni));
    EXPECT_TRUE(jni.failed());
    EXPECT_FALSE(env_->ExceptionCheck());
    std::vector<std::string> messages = log.MessagesFrom(__FILE__);
    // One failed call gives one report from this site, even though describing its arguments passes
    // through several nested helpers.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(absl::StartsWith(messages[0], c.report)) << messages[0];
    EXPECT_EQ(absl::StrContains(messages[0], "\tat java."), c.raised_in_java)
        << messages[0];
  }
}

TEST_F(JniHelperTest, SucceedingCheckedCallsReturnTheirResults) {
  LogCapture log;
  LoggingJniHelper jni(env_, LogSeverity::kError, __FILE__, __LINE__);
  ScopedLocalRef<jclass> builder_class = jni.FindClass("java/lang/StringBuilder");
  ASSERT_TRUE(builder_class);
  jmethodID init =
      jni.GetMethodID(builder_class.get(), "<init>", "(Ljava/lang/String;)V");
  jmethodID set_length =
      jni.GetMethodID(builder_class.get(), "setLength", "(I)V");
  jmethodID to_string =
      jni.GetMethodID(builder_class.get(), "toString", "()Ljava/lang/String;");
  ScopedLocalRef<jstring> abc = NewString("abc");
  ScopedLocalRef<jobject> builder =
      jni.NewObject(builder_class.get(), init, abc.get());
  ASSERT_TRUE(builder);
  // Cuts "abc" to "ab", which shows in the text read back below that the void call reached the
  // object with its argument.
  jni.CallVoidMethod(builder.get(), set_length, jint{2});
  ScopedLocalRef<jobject> text = jni.CallObjectMethod(builder.get(), to_string);
  EXPECT_EQ(JStringToString(&jni, static_cast<jstring>(text.get())), "ab");
  ScopedLocalRef<jobject> reflected =
      jni.ToReflectedMethod(builder_class.get(), to_string, false);
  EXPECT_TRUE(reflected);

  ScopedLocalRef<jclass> error_class = Class("java/lang/Error");
  ScopedLocalRef<jobject> error(
      env_, env_->NewObject(error_class.get(),
                            env_->GetMethodID(error_class.get(), "<init>", "()V")));
  EXPECT_TRUE(jni.Throw(static_cast<jthrowable>(error.get())));
  // A successful Throw leaves the exception pending, so it has to be fetched and cleared before
  // the comparison and before teardown.
  ScopedLocalRef<jthrowable> thrown(env_, env_->ExceptionOccurred());
  env_->ExceptionClear();
  EXPECT_TRUE(env_->IsSameObject(thrown.get(), error.get()));

  EXPECT_FALSE(jni.failed());
  // Covers nested helpers too, as the capture is not filtered by file here.
  EXPECT_TRUE(log.entries().empty());
}

TEST_F(JniHelperTest, DescribesObjectsClassesAndMethods) {
  ScopedLocalRef<jclass> string_class = Class("java/lang/String");
  ScopedLocalRef<jclass> fixture_class = Class(kThrowingToString);
  ScopedLocalRef<jstring> abc = NewString("abc");
  jmethodID length = env_->GetMethodID(string_class.get(), "length", "()I");
  // A static method's ID comes from its own lookup function, and the case that uses it passes true
  // for is_static to match.
  jmethodID value_of = env_->GetStaticMethodID(
      string_class.get(), "valueOf", "(I)Ljava/lang/String;");
  LoggingJniHelper jni(env_, LogSeverity::kError, __FILE__, __LINE__);

  // The describe calls are wrapped in functions so that they run one by one in the loop, each next
  // to its expected text.
  const struct {
    std::function<std::string()> describe;
    const char* text;
  } cases[] = {
      {[&] { return jni.DescribeObject(nullptr); }, "<null>"},
      {[&] { return jni.DescribeObject(abc.get()); }, "abc"},
      {[&] { return jni.DescribeClass(nullptr); }, "<null>"},
      {[&] { return jni.DescribeClass(string_class.get()); }, "String"},
      {[&] { return jni.DescribeClass(fixture_class.get()); },
       "ThrowingToString"},
      {[&] { return jni.DescribeMethod(nullptr, length, false); },
       "<null class>"},
      {[&] { return jni.DescribeMethod(string_class.get(), nullptr, false); },
       "<null method>"},
      {[&] { return jni.DescribeMethod(string_class.get(), length, false); },
       "public int java.lang.String.length()"},
      {[&] { return jni.DescribeMethod(string_class.get(), value_of, true); },
       "public static java.lang.String java.lang.String.valueOf(int)"},
      {[&] { return jni.DescribeException(nullptr); }, "<null>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.describe(), c.text);
  }
  EXPECT_FALSE(jni.failed());
}

TEST_F(JniHelperTest, ObjectsWhoseToStringFailsGetAPlaceholder) {
  // The two fixtures fail by different routes. A null from toString() raises nothing, so
  // DescribeObject sees an empty result and logs no report. A throwing toString() is reported by a
  // nested helper, which describes the same object again; the describes nest until the fifth
  // level, which returns its placeholder without calling toString().
  for (const char* fixture : {kNullToString, kThrowingToString}) {
    SCOPED_TRACE(fixture);
    LogCapture log;
    ScopedLocalRef<jobject> obj = NewFixture(fixture);
    ASSERT_TRUE(obj);
    LoggingJniHelper jni(env_, LogSeverity::kError, __FILE__, __LINE__);
    // Describing the throwing one fails again inside its own report; that
    // must end rather than recurse.
    EXPECT_EQ(jni.DescribeObject(obj.get()),
              "<failure to call Object.toString()>");
    // The failure belongs to the nested helper inside DescribeObject; the helper whose method was
    // called keeps its own flag unset.
    EXPECT_FALSE(jni.failed());
  }
}

TEST_F(JniHelperTest, DescribingKeepsThePendingException) {
  ScopedLocalRef<jclass> string_class = Class("java/lang/String");
  ScopedLocalRef<jstring> abc = NewString("abc");
  ThrowNew("java/lang/IllegalStateException", "keep me");
  // Kept to compare identity later: an equal class and message would not prove that the same
  // throwable came back.
  ScopedLocalRef<jthrowable> pending(env_, env_->ExceptionOccurred());
  {
    LoggingJniHelper jni(env_, LogSeverity::kError, __FILE__, __LINE__);
    EXPECT_EQ(jni.DescribeObject(abc.get()), "abc");
    EXPECT_EQ(jni.DescribeClass(string_class.get()), "String");
    EXPECT_FALSE(jni.failed());
  }
  ScopedLocalRef<jthrowable> after(env_, env_->ExceptionOccurred());
  // Cleared before IsSameObject, which must not be called with an exception pending; the local
  // reference in after still holds the throwable.
  env_->ExceptionClear();
  EXPECT_TRUE(env_->IsSameObject(after.get(), pending.get()));
}

TEST_F(JniHelperTest, PendingExceptionGuardSetsTheExceptionAsideAndBack) {
  ThrowNew("java/lang/IllegalStateException", "aside");
  ScopedLocalRef<jthrowable> pending(env_, env_->ExceptionOccurred());
  {
    ScopedPendingException guard(env_);
    // Inside the guard the thread has no exception, which is what makes the string creation below
    // a legal JNI call.
    EXPECT_FALSE(env_->ExceptionCheck());
    ScopedLocalRef<jstring> str = NewString("calls work here");
    EXPECT_TRUE(str);
  }
  ScopedLocalRef<jthrowable> after(env_, env_->ExceptionOccurred());
  env_->ExceptionClear();
  EXPECT_TRUE(env_->IsSameObject(after.get(), pending.get()));

  { ScopedPendingException guard(env_); }
  // A guard created with nothing pending must not throw anything when it ends.
  EXPECT_FALSE(env_->ExceptionCheck());
}

}  // namespace
}  // namespace java
}  // namespace util
