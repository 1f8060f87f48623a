/*
 * Starts the one Java VM of a test process and hands out a JNIEnv for the calling thread.
 * TestJniEnv starts it through StartTestJvm on first use and attaches later threads as they ask.
 * Both share g_vm, so a process that called StartTestJvm itself must keep the env it got:
 * TestJniEnv would try a second start and fail the check.
 */
#include "util/java/test_jvm.h"

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "util/log.h"

namespace util {
namespace java {

const char kLibraryClassPath[] =
    RECTIFIER_DESKTOP_STUB_JAR ":" RECTIFIER_JAVA_JAR;
const char kTestFixtureClassPath[] = RECTIFIER_JNI_TEST_FIXTURES_JAR;
const char kDesktopStubClassPath[] = RECTIFIER_DESKTOP_STUB_JAR;
const char kBrokenLineClassPath[] = RECTIFIER_BROKEN_LINE_JAR;
const char kLibraryMainClassPath[] = RECTIFIER_JAVA_JAR;
const char kOlderClassPath[] = RECTIFIER_DESKTOP_STUB_JAR ":" RECTIFIER_OLDER_JAR;

namespace {

JavaVM* g_vm = nullptr;

}  // namespace

JNIEnv* StartTestJvm(const std::string& class_path) {
  RECTIFIER_CHECK(g_vm == nullptr);
  std::string class_path_option = absl::StrCat("-Djava.class.path=", class_path);
  // The API classes load librectifier.so when the class cache looks them up.
  std::string library_path_option =
      absl::StrCat("-Djava.library.path=", RECTIFIER_LIBRARY_DIR);
  // -Xcheck:jni makes misuse of JNI visible as warnings, which the test
  // registrations turn into failures; -Xrs leaves SIGINT and SIGTERM to the
  // test runner.
  std::vector<std::string> texts = {class_path_option, library_path_option,
                                    "-Xcheck:jni", "-Xrs",
                                    "-Xmx64m", "-XX:+PerfDisableSharedMem",
                                    "-XX:-UsePerfData"};
  // These options point into the strings of `texts`, which must not change or go away before the
  // VM is created.
  std::vector<JavaVMOption> options;
  for (std::string& text : texts) {
    options.push_back(JavaVMOption{&text[0], nullptr});
  }
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_6;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  // An option the VM does not know makes the start fail instead of being dropped silently.
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* env = nullptr;
  jint result =
      JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args);
  RECTIFIER_CHECK(result == JNI_OK);
  return env;
}

JNIEnv* TestJniEnv() {
  // A static local is initialised once even when threads race here, so g_vm is set before it is
  // used below.
  static JNIEnv* main_env = StartTestJvm(
      absl::StrCat(kLibraryClassPath, ":", kTestFixtureClassPath));
  (void)main_env;
  JNIEnv* env = nullptr;
  // The starting thread is attached already and gets its env straight away; another thread is
  // attached on its first call and found attached on later ones.
  if (g_vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) ==
      JNI_EDETACHED) {
    RECTIFIER_CHECK(g_vm->AttachCurrentThread(reinterpret_cast<void**>(&env),
                                              nullptr) == JNI_OK);
  }
  return env;
}

}  // namespace java
}  // namespace util
