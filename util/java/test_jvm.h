// A Java VM inside a C++ test binary, for testing JNI code against a real
// JNIEnv. A process can host one VM only, ever (JNI allows no second one, even
// after the first is destroyed), so a test that needs another class path runs
// in a child process (a death test) that starts its own.
#ifndef RECTIFIER_UTIL_JAVA_TEST_JVM_H_
#define RECTIFIER_UTIL_JAVA_TEST_JVM_H_

#include <jni.h>

#include <string>

namespace util {
namespace java {

// Class paths built by CMake: the library's Java classes with the desktop
// stand-ins of platform classes, and the fixture classes of the C++ tests.
extern const char kLibraryClassPath[];
extern const char kTestFixtureClassPath[];
// The stand-ins alone, and a Line that lacks its constructor.
extern const char kDesktopStubClassPath[];
extern const char kBrokenLineClassPath[];
extern const char kLibraryMainClassPath[];
// An app's older copy of the classes, with the desktop stand-ins: only the
// members the first natives needed.
extern const char kOlderClassPath[];

// Starts the process's VM with `class_path` (and -Xcheck:jni) and returns the
// calling thread's env. Check-fails if a VM is running already.
JNIEnv* StartTestJvm(const std::string& class_path);

// The calling thread's env of the VM, started on first use with the library's
// classes and the fixtures; threads other than the first are attached.
JNIEnv* TestJniEnv();

}  // namespace java
}  // namespace util

#endif  // RECTIFIER_UTIL_JAVA_TEST_JVM_H_
