/*
 * Checks the table of Java handles against real Java VMs. The two ordinary tests share this
 * process's VM and table: the first watches the load itself, the second uses the required handles
 * on real objects. The death tests need class paths that lack something, and a published table
 * lasts as long as its process, so each of those loads runs in a child that reports through its
 * exit code and stderr. Entries gives the handles names, for the check of a full table and for the
 * one against older classes.
 */
#include "jni/class_cache.h"
#include "jni/detection_jni.h"
#include "jni/scanner_jni.h"

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"
#include "util/java/scoped_local_ref.h"
#include "util/java/test_jvm.h"

namespace rectifier {
namespace {

using util::java::ScopedLocalRef;

// The handles are all pointer-sized, so the size counts them: a new entry in ClassCache stops the
// build until 41 is raised. The assertion cannot see the list itself, which has to be extended by
// hand.
static_assert(sizeof(ClassCache) == 41 * sizeof(void*),
              "every entry must be listed in Entries()");

// The names matter beyond messages: IsFirstSideEntry matches them by prefix to tell required
// entries from optional ones.
std::vector<std::pair<const char*, const void*>> Entries(const ClassCache& c) {
  return {
      {"pointFClass", c.pointFClass},
      {"pointFX", c.pointFX},
      {"pointFY", c.pointFY},
      {"pointFInit", c.pointFInit},
      {"methodClass", c.methodClass},
      {"methodNone", c.methodNone},
      {"methodAuto", c.methodAuto},
      {"methodOptimizeForColor", c.methodOptimizeForColor},
      {"methodOptimizeForBw", c.methodOptimizeForBw},
      {"methodOptimizeForColorDrawing", c.methodOptimizeForColorDrawing},
      {"methodName", c.methodName},
      {"imageDataClass", c.imageDataClass},
      {"imageDataData", c.imageDataData},
      {"imageDataFormat", c.imageDataFormat},
      {"imageDataWidth", c.imageDataWidth},
      {"imageDataHeight", c.imageDataHeight},
      {"imageDataEnhancementMethod", c.imageDataEnhancementMethod},
      {"imageDataInit", c.imageDataInit},
      {"imageDataBuffer", c.imageDataBuffer},
      {"imageDataRowStride", c.imageDataRowStride},
      {"quadrilateralClass", c.quadrilateralClass},
      {"quadrilateralInit", c.quadrilateralInit},
      {"quadrilateralGetVertices", c.quadrilateralGetVertices},
      {"quadrilateralGetRefWidth", c.quadrilateralGetRefWidth},
      {"quadrilateralGetRefHeight", c.quadrilateralGetRefHeight},
      {"quadrilateralDocumentFound", c.quadrilateralDocumentFound},
      {"quadrilateralScore", c.quadrilateralScore},
      {"quadrilateralConfidence", c.quadrilateralConfidence},
      {"quadrilateralFieldOfView", c.quadrilateralFieldOfView},
      {"lineClass", c.lineClass},
      {"lineInit", c.lineInit},
      {"cancellationClass", c.cancellationClass},
      {"cancellationCancelled", c.cancellationCancelled},
      {"rectifiedPageClass", c.rectifiedPageClass},
      {"rectifiedPageInit", c.rectifiedPageInit},
      {"jpegInfoClass", c.jpegInfoClass},
      {"jpegInfoInit", c.jpegInfoInit},
      {"scanResultClass", c.scanResultClass},
      {"scanResultInit", c.scanResultInit},
      {"cancellationSignalClass", c.cancellationSignalClass},
      {"cancellationSignalIsCanceled", c.cancellationSignalIsCanceled},
  };
}

JavaVM* VmOf(JNIEnv* env) {
  JavaVM* vm = nullptr;
  EXPECT_EQ(env->GetJavaVM(&vm), JNI_OK);
  return vm;
}

// Loads the table when no earlier test has, so that a test using it can also be run alone.
const ClassCache* LoadedCache(JNIEnv* env) {
  if (GetClassCache() == nullptr) {
    EXPECT_EQ(JNI_OnLoad(VmOf(env), nullptr), JNI_VERSION_1_6);
  }
  return GetClassCache();
}

// Copies the characters before releasing them, as the pointer is not valid afterwards.
std::string StringOf(JNIEnv* env, jobject str) {
  const char* chars = env->GetStringUTFChars(static_cast<jstring>(str), nullptr);
  std::string result = chars;
  env->ReleaseStringUTFChars(static_cast<jstring>(str), chars);
  return result;
}

// Has to be the first load in this process: the opening null check fails once LoadedCache has run.
// The death tests, which gtest runs first, load in child processes and leave this process's table
// null.
TEST(ClassCacheTest, LoadingFillsEveryEntryOnce) {
  JNIEnv* env = util::java::TestJniEnv();
  JavaVM* vm = VmOf(env);
  ASSERT_EQ(GetClassCache(), nullptr);
  ASSERT_EQ(JNI_OnLoad(vm, nullptr), JNI_VERSION_1_6);
  const ClassCache* cache = GetClassCache();
  ASSERT_NE(cache, nullptr);
  // Optional entries count here as well, so the test VM's class path must supply the later classes
  // and members too.
  for (const auto& [name, handle] : Entries(*cache)) {
    EXPECT_NE(handle, nullptr) << name;
  }
  EXPECT_FALSE(env->ExceptionCheck());

  EXPECT_EQ(JNI_OnLoad(vm, nullptr), JNI_VERSION_1_6);
  EXPECT_EQ(GetClassCache(), cache);
}

// A swapped pair of IDs would pass the null checks; using each handle on a
// real object shows that it names the intended member.
TEST(ClassCacheTest, HandlesNameTheirMembers) {
  JNIEnv* env = util::java::TestJniEnv();
  ASSERT_NE(LoadedCache(env), nullptr);
  const ClassCache& c = *LoadedCache(env);

  // The two values differ, so exchanged x and y IDs would show. NewObjectA reads each jvalue
  // through the member that the signature asks for, here f for F.
  jvalue point_args[2];
  point_args[0].f = 1.5f;
  point_args[1].f = -2.5f;
  ScopedLocalRef<jobject> point(
      env, env->NewObjectA(c.pointFClass, c.pointFInit, point_args));
  ASSERT_TRUE(point);
  EXPECT_EQ(env->GetFloatField(point.get(), c.pointFX), 1.5f);
  EXPECT_EQ(env->GetFloatField(point.get(), c.pointFY), -2.5f);

  const std::pair<jfieldID, const char*> constants[] = {
      {c.methodNone, "NONE"},
      {c.methodAuto, "AUTO"},
      {c.methodOptimizeForColor, "OPTIMIZE_FOR_COLOR"},
      {c.methodOptimizeForBw, "OPTIMIZE_FOR_BW"},
      {c.methodOptimizeForColorDrawing, "OPTIMIZE_FOR_COLOR_DRAWING"},
  };
  for (const auto& [field, name] : constants) {
    // The ID yields a constant, and the constant's own name() then says which one it is, so two
    // swapped IDs give the wrong text.
    ScopedLocalRef<jobject> constant(
        env, env->GetStaticObjectField(c.methodClass, field));
    ScopedLocalRef<jobject> text(
        env, env->CallObjectMethod(constant.get(), c.methodName));
    ASSERT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(StringOf(env, text.get()), name);
  }

  ScopedLocalRef<jbyteArray> bytes(env, env->NewByteArray(6));
  ScopedLocalRef<jobject> bw(
      env, env->GetStaticObjectField(c.methodClass, c.methodOptimizeForBw));
  // The arguments follow the constructor's order: byte array, three ints, enum. 17, 3 and 2 are
  // distinct, so a mix-up of format, width and height would show.
  jvalue image_args[5];
  image_args[0].l = bytes.get();
  image_args[1].i = 17;
  image_args[2].i = 3;
  image_args[3].i = 2;
  image_args[4].l = bw.get();
  ScopedLocalRef<jobject> image(
      env, env->NewObjectA(c.imageDataClass, c.imageDataInit, image_args));
  ASSERT_TRUE(image);
  EXPECT_EQ(env->GetIntField(image.get(), c.imageDataFormat), 17);
  EXPECT_EQ(env->GetIntField(image.get(), c.imageDataWidth), 3);
  EXPECT_EQ(env->GetIntField(image.get(), c.imageDataHeight), 2);
  ScopedLocalRef<jobject> data(
      env, env->GetObjectField(image.get(), c.imageDataData));
  // Two JNI references to one object may have different values, so identity takes IsSameObject and
  // not a pointer comparison.
  EXPECT_TRUE(env->IsSameObject(data.get(), bytes.get()));
  ScopedLocalRef<jobject> method(
      env, env->GetObjectField(image.get(), c.imageDataEnhancementMethod));
  EXPECT_TRUE(env->IsSameObject(method.get(), bw.get()));

  // Sides x = 5, y = 10, x = 90, y = 70, each a line (point, direction).
  const float sides[4][4] = {
      {0, 10, 1, 0}, {90, 0, 0, 1}, {0, 70, 1, 0}, {5, 0, 0, 1}};
  std::vector<ScopedLocalRef<jobjectArray>> arrays;
  for (const auto& side : sides) {
    jvalue line_args[4];
    for (int i = 0; i < 4; ++i) line_args[i].f = side[i];
    ScopedLocalRef<jobject> line(
        env, env->NewObjectA(c.lineClass, c.lineInit, line_args));
    ASSERT_TRUE(line);
    // The third argument is the initial value of the elements, so the one-element array already
    // holds the line.
    arrays.emplace_back(env,
                        env->NewObjectArray(1, c.lineClass, line.get()));
  }
  jvalue quad_args[6];
  for (int i = 0; i < 4; ++i) quad_args[i].l = arrays[i].get();
  quad_args[4].i = 100;
  quad_args[5].i = 80;
  ScopedLocalRef<jobject> quad(
      env,
      env->NewObjectA(c.quadrilateralClass, c.quadrilateralInit, quad_args));
  ASSERT_TRUE(quad);
  EXPECT_EQ(env->CallIntMethod(quad.get(), c.quadrilateralGetRefWidth), 100);
  // A Java method may throw, and most JNI calls are not allowed with an exception pending, so the
  // check comes before the next call.
  ASSERT_FALSE(env->ExceptionCheck());
  EXPECT_EQ(env->CallIntMethod(quad.get(), c.quadrilateralGetRefHeight), 80);
  ASSERT_FALSE(env->ExceptionCheck());
  ScopedLocalRef<jobjectArray> vertices(
      env, static_cast<jobjectArray>(env->CallObjectMethod(
               quad.get(), c.quadrilateralGetVertices)));
  ASSERT_FALSE(env->ExceptionCheck());
  ASSERT_TRUE(vertices);
  ASSERT_EQ(env->GetArrayLength(vertices.get()), 4);
  // Each corner is where two neighbouring sides cross, clockwise from the top-left. The side {90,
  // 0, 0, 1} is the point (90, 0) with direction (0, 1), hence x = 90; it meets the top side, y =
  // 10, at (90, 10).
  const float expected[4][2] = {{5, 10}, {90, 10}, {90, 70}, {5, 70}};
  for (int i = 0; i < 4; ++i) {
    ScopedLocalRef<jobject> vertex(
        env, env->GetObjectArrayElement(vertices.get(), i));
    EXPECT_EQ(env->GetFloatField(vertex.get(), c.pointFX), expected[i][0]);
    EXPECT_EQ(env->GetFloatField(vertex.get(), c.pointFY), expected[i][1]);
  }
  EXPECT_FALSE(env->ExceptionCheck());
}

// Runs in a child process with a VM of its own; exits 0 if the load was
// refused without a null handle stored or an exception left pending.
void LoadExpectingRefusal(const std::string& class_path) {
  JNIEnv* env = util::java::StartTestJvm(class_path);
  jint result = JNI_OnLoad(VmOf(env), nullptr);
  bool clean = result == JNI_ERR && GetClassCache() == nullptr &&
               !env->ExceptionCheck();
  std::fprintf(stderr, "%s\n", clean ? "refused cleanly" : "not refused");
  std::fflush(stderr);
  // _Exit ends the child at once, without destructors or exit handlers, so nothing run at exit can
  // change the code.
  std::_Exit(clean ? 0 : 1);
}

// `log_pattern` is a regular expression sought in the child's stderr, so the child must log the
// expected refusal as well as exit with 0.
struct RefusalCase {
  const char* name;
  std::string class_path;
  const char* log_pattern;
};

TEST(ClassCacheDeathTest, RefusesAJavaSideThatLacksAClassOrMember) {
  // The threadsafe style runs the test binary afresh for the child. A plain fork could copy a
  // process in which a VM had been started, but without that VM's threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  using util::java::kBrokenLineClassPath;
  using util::java::kLibraryClassPath;
  using util::java::kLibraryMainClassPath;
  // In the first case the class path order decides: the broken Line stands before the library, so
  // it is the one found. In the second, PointF is the first lookup of the fill, so the load is
  // refused before anything is resolved.
  const RefusalCase cases[] = {
      {"Line without its constructor",
       absl::StrCat(kBrokenLineClassPath, ":", kLibraryClassPath),
       "E.*class_cache.cc:[0-9]+\\] JNI_OnLoad: the Java side lacks method "
       "com/tessro/mirvane/scanner/rectifier/Line.<init> \\(FFFF\\)V"},
      {"no PointF", kLibraryMainClassPath,
       "the Java side lacks class android/graphics/PointF"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(LoadExpectingRefusal(c.class_path),
                ::testing::ExitedWithCode(0), c.log_pattern);
  }
}

// The entries that the first Java side had; an older copy of the classes
// provides these and no more.
bool IsFirstSideEntry(const std::string& name) {
  for (const char* optional :
       {"imageDataBuffer", "imageDataRowStride", "quadrilateralDocumentFound",
        "quadrilateralScore", "quadrilateralConfidence", "quadrilateralFieldOfView", "cancellation", "rectifiedPage",
        "jpegInfo", "scanResult"}) {
    if (name.rfind(optional, 0) == 0) return false;
  }
  return true;
}

// Runs in a child process; exits 0 if the load succeeded with exactly the
// later entries absent, nothing pending, and a later native refusing with
// UnsupportedOperationException.
void LoadBesideOlderClasses() {
  JNIEnv* env = util::java::StartTestJvm(util::java::kOlderClassPath);
  jint result = JNI_OnLoad(VmOf(env), nullptr);
  const ClassCache* cache = GetClassCache();
  bool ok = result == JNI_VERSION_1_6 && cache != nullptr && !env->ExceptionCheck();
  if (ok) {
    for (const auto& [name, handle] : Entries(*cache)) {
      // The platform's class is there, whatever the app's copy of ours.
      if (std::string(name).rfind("cancellationSignal", 0) == 0) continue;
      // Works both ways: a required entry that is null fails, and so does a later entry that is
      // set.
      if ((handle != nullptr) != IsFirstSideEntry(name)) {
        std::fprintf(stderr, "entry %s is %s\n", name, handle != nullptr ? "set" : "absent");
        ok = false;
      }
    }
    ScopedLocalRef<jstring> path(env, env->NewStringUTF("/nonexistent.jpg"));
    ScopedLocalRef<jclass> unsupported(
        env, env->FindClass("java/lang/UnsupportedOperationException"));
    // Natives of later classes, called as such a class would: refused by name.
    const std::pair<const char*, jobject (*)(JNIEnv*, jstring)> later[] = {
        {"readJpegInfo",
         [](JNIEnv* e, jstring p) {
           return Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_readJpegInfo(
               e, nullptr, p);
         }},
        {"scan",
         [](JNIEnv* e, jstring p) {
           return Java_com_tessro_mirvane_scanner_rectifier_DocumentScanner_scanJpeg(
               e, nullptr, p, p, nullptr, 90, nullptr, 0, nullptr, 0, 0, JNI_FALSE, JNI_TRUE,
               JNI_TRUE, 1, 0, JNI_FALSE, nullptr);
         }},
    };
    for (const auto& [name, call] : later) {
      ScopedLocalRef<jobject> result(env, call(env, path.get()));
      ScopedLocalRef<jthrowable> thrown(env, env->ExceptionOccurred());
      // The reference from ExceptionOccurred outlives the clear. The clear has to come before
      // IsInstanceOf and the next native, as neither should run with an exception pending.
      env->ExceptionClear();
      // A null result without an exception, or with one of another type, does not count as a
      // refusal.
      const bool refused =
          !result && thrown && env->IsInstanceOf(thrown.get(), unsupported.get());
      if (!refused) std::fprintf(stderr, "%s was not refused\n", name);
      ok = ok && refused;
    }
  }
  std::fprintf(stderr, "%s\n", ok ? "loaded with the later members absent" : "not as expected");
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

TEST(ClassCacheDeathTest, LoadsBesideAnOlderJavaSideWithTheLaterMembersAbsent) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern wants the log line about ImageData.buffer, the first optional lookup of the fill,
  // and after it the child's closing line, with whatever was logged in between.
  EXPECT_EXIT(LoadBesideOlderClasses(), ::testing::ExitedWithCode(0),
              "the Java side lacks field com/tessro/mirvane/scanner/rectifier/ImageData.buffer "
              "Ljava/nio/ByteBuffer;; the calls that need it are unsupported(.|\n)*"
              "loaded with the later members absent");
}

}  // namespace
}  // namespace rectifier
