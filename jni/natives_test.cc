// The Java-facing pieces of the natives on objects that the app's own classes
// cannot produce: stand-ins whose getters return too little or throw, and
// names that are none of the enhancement methods.
#include <jni.h>

#include <string>

#include "gtest/gtest.h"
#include "jni/class_cache.h"
#include "jni/enhancement_jni.h"
#include "jni/rectification_jni.h"
#include "util/java/scoped_local_ref.h"
#include "util/java/test_jvm.h"

namespace rectifier {
namespace jni {
namespace {

using util::java::ScopedLocalRef;

// FindClass wants slashes between packages and a dollar sign before a nested class, unlike the
// dotted names that TakeException returns.
constexpr char kPointClass[] = "com/tessro/mirvane/testing/NativeFixtures$Point";
constexpr char kQuadClass[] = "com/tessro/mirvane/testing/NativeFixtures$Quad";
constexpr char kNamedClass[] = "com/tessro/mirvane/testing/NativeFixtures$Named";

// Local references of one test die with its frame.
class NativesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = util::java::TestJniEnv();
    // The frame collects the raw local references that Quad and Named return, so tests can pass
    // them straight into a call without freeing them.
    ASSERT_EQ(env_->PushLocalFrame(64), JNI_OK);
    point_class_ = env_->FindClass(kPointClass);
    quad_class_ = env_->FindClass(kQuadClass);
    named_class_ = env_->FindClass(kNamedClass);
    ASSERT_NE(point_class_, nullptr);
    ASSERT_NE(quad_class_, nullptr);
    ASSERT_NE(named_class_, nullptr);
    // Only the entries that the functions under test read.
    cache_.pointFX = env_->GetFieldID(point_class_, "x", "F");
    cache_.pointFY = env_->GetFieldID(point_class_, "y", "F");
    cache_.quadrilateralGetVertices = env_->GetMethodID(
        quad_class_, "getVertices", "()[Lcom/tessro/mirvane/testing/NativeFixtures$Point;");
    cache_.quadrilateralGetRefWidth = env_->GetMethodID(quad_class_, "getRefWidth", "()I");
    cache_.quadrilateralGetRefHeight = env_->GetMethodID(quad_class_, "getRefHeight", "()I");
    cache_.quadrilateralFieldOfView = env_->GetFieldID(quad_class_, "fieldOfView", "F");
    cache_.methodName = env_->GetMethodID(named_class_, "name", "()Ljava/lang/String;");
    // A failed lookup returns a null id and leaves an exception pending. Stopping here keeps the
    // tests from running on a half-filled cache.
    ASSERT_FALSE(env_->ExceptionCheck());
  }

  void TearDown() override {
    // A test that failed midway may leave an exception pending, which would otherwise still be
    // there when the next test makes its JNI calls on this thread.
    env_->ExceptionClear();
    env_->PopLocalFrame(nullptr);
  }

  // A quad whose getVertices() returns `count` points (i, 10 i), or null for
  // a negative count, with the point at `null_index` left null.
  jobject Quad(int count, int ref_width, int ref_height, bool throwing = false,
               int null_index = -1) {
    jobjectArray points = nullptr;
    if (count >= 0) {
      points = env_->NewObjectArray(count, point_class_, nullptr);
      jmethodID init = env_->GetMethodID(point_class_, "<init>", "(FF)V");
      for (int i = 0; i < count; ++i) {
        // The array was created filled with null, so skipping the store is enough to leave a hole
        // at this index. The default of -1 matches no index.
        if (i == null_index) continue;
        jvalue xy[2];
        xy[0].f = static_cast<float>(i);
        xy[1].f = 10.0f * i;
        ScopedLocalRef<jobject> p(env_, env_->NewObjectA(point_class_, init, xy));
        env_->SetObjectArrayElement(points, i, p.get());
      }
    }
    jmethodID init = env_->GetMethodID(
        quad_class_, "<init>", "([Lcom/tessro/mirvane/testing/NativeFixtures$Point;IIZ)V");
    jvalue args[4];
    args[0].l = points;
    args[1].i = ref_width;
    args[2].i = ref_height;
    // Makes the fixture's getter throw, for the case that expects an IllegalStateException.
    args[3].z = throwing ? JNI_TRUE : JNI_FALSE;
    return env_->NewObjectA(quad_class_, init, args);
  }

  jobject Named(const char* name) {
    jmethodID init = env_->GetMethodID(named_class_, "<init>", "(Ljava/lang/String;)V");
    jvalue arg;
    // A null name is passed on as a null Java string, which the tests use to make reading the name
    // fail.
    arg.l = name == nullptr ? nullptr : env_->NewStringUTF(name);
    return env_->NewObjectA(named_class_, init, &arg);
  }

  // The class name of the pending exception, which is cleared; "" for none.
  std::string TakeException() {
    // The local reference keeps the throwable usable after the pending state is cleared. Clearing
    // has to come before the lookups below, since most JNI calls are not allowed while an
    // exception is pending.
    ScopedLocalRef<jthrowable> e(env_, env_->ExceptionOccurred());
    if (!e) return "";
    env_->ExceptionClear();
    ScopedLocalRef<jclass> clazz(env_, env_->GetObjectClass(e.get()));
    ScopedLocalRef<jclass> class_class(env_, env_->FindClass("java/lang/Class"));
    jmethodID get_name = env_->GetMethodID(class_class.get(), "getName", "()Ljava/lang/String;");
    ScopedLocalRef<jstring> name(
        env_, static_cast<jstring>(env_->CallObjectMethod(clazz.get(), get_name)));
    // The placeholder matches none of the expected names, so a test fails visibly if the class
    // name cannot be read.
    if (env_->ExceptionCheck() || !name) return "<unnamed>";
    const char* chars = env_->GetStringUTFChars(name.get(), nullptr);
    std::string result = chars;
    env_->ReleaseStringUTFChars(name.get(), chars);
    return result;
  }

  JNIEnv* env_ = nullptr;
  jclass point_class_ = nullptr;
  jclass quad_class_ = nullptr;
  jclass named_class_ = nullptr;
  // Value-initialised, so entries that SetUp does not fill are null rather than garbage.
  ClassCache cache_{};
};

TEST_F(NativesTest, ReadsTheFirstFourVerticesAndTheReferenceSize) {
  // Seven points show that the extra ones are ignored and do not make the quadrilateral invalid.
  for (int count : {4, 7}) {
    PageOutline q{};
    ASSERT_TRUE(ReadQuadrilateral(env_, cache_, Quad(count, 640, 480), &q)) << count;
    EXPECT_EQ(TakeException(), "");
    EXPECT_EQ(q.ref_width, 640);
    EXPECT_EQ(q.ref_height, 480);
    // The coordinates differ between points and between axes, so a swapped axis or a shifted index
    // shows: vertex 2 has to be (2, 20).
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(q.vertices[i].x, static_cast<float>(i));
      EXPECT_EQ(q.vertices[i].y, 10.0f * i);
    }
    // Nothing has set the fixture's field of view at this point, so the assumed value must come
    // back.
    EXPECT_EQ(q.field_of_view, kAssumedFieldOfView);
  }
  // A field of view set by the app is used; one outside (0, pi) is not.
  jmethodID set = env_->GetMethodID(quad_class_, "setFieldOfView", "(F)V");
  // One value inside the range and one beyond either end: -1 is below 0, and 4 is above pi, about
  // 3.14.
  for (float fov : {1.4f, -1.0f, 4.0f}) {
    ScopedLocalRef<jobject> quad(env_, Quad(4, 640, 480));
    env_->CallVoidMethod(quad.get(), set, fov);
    ASSERT_EQ(TakeException(), "");
    PageOutline q{};
    ASSERT_TRUE(ReadQuadrilateral(env_, cache_, quad.get(), &q));
    // The expected value is the float widened to double, because 1.4 written as a double is a
    // slightly different number and an exact comparison would fail.
    EXPECT_EQ(q.field_of_view, fov == 1.4f ? double{1.4f} : kAssumedFieldOfView) << fov;
  }
}

TEST_F(NativesTest, RefusesQuadrilateralsItCannotRectify) {
  struct Case {
    const char* what;
    int count;
    int ref_width;
    int ref_height;
    bool throwing;
    int null_index;
    // Holds three kinds of outcome: nullptr when the quadrilateral is accepted, an empty string
    // when it is refused quietly, and a class name when it is refused with that exception pending.
    const char* exception;
  };
  // The rows separate bad data, which is refused without an exception, from nulls and a throwing
  // getter, which leave one. The two null point rows differ by index: 2 is among the four vertices
  // read, 4 lies past them.
  const Case cases[] = {
      {"three points", 3, 640, 480, false, -1, ""},
      {"no points", 0, 640, 480, false, -1, ""},
      {"null array", -1, 640, 480, false, -1, "java.lang.NullPointerException"},
      {"null point", 4, 640, 480, false, 2, "java.lang.NullPointerException"},
      {"null fifth point is not read", 5, 640, 480, false, 4, nullptr},
      {"zero width", 4, 0, 480, false, -1, ""},
      {"negative height", 4, 640, -1, false, -1, ""},
      {"getter throws", 4, 640, 480, true, -1, "java.lang.IllegalStateException"},
  };
  for (const Case& c : cases) {
    PageOutline q{};
    bool ok = ReadQuadrilateral(env_, cache_,
                                Quad(c.count, c.ref_width, c.ref_height, c.throwing,
                                     c.null_index),
                                &q);
    EXPECT_EQ(ok, c.exception == nullptr) << c.what;
    // Taking the exception also clears it, so that one case cannot disturb the next.
    EXPECT_EQ(TakeException(), c.exception == nullptr ? "" : c.exception) << c.what;
  }
}

TEST_F(NativesTest, MethodNamesMatchOnlyExactly) {
  struct Case {
    const char* name;
    bool known;
    EnhancementMethod method;
  };
  // The unknown names probe for loose matching: one letter too many, wrong case, a trailing space,
  // a bare prefix and nothing at all.
  const Case cases[] = {
      {"NONE", true, EnhancementMethod::kNone},
      {"AUTO", true, EnhancementMethod::kAuto},
      {"OPTIMIZE_FOR_COLOR", true, EnhancementMethod::kOptimizeForColor},
      {"OPTIMIZE_FOR_BW", true, EnhancementMethod::kOptimizeForBw},
      {"OPTIMIZE_FOR_COLOR_DRAWING", true, EnhancementMethod::kOptimizeForColorDrawing},
      {"NONEX", false, EnhancementMethod::kNone},
      {"none", false, EnhancementMethod::kNone},
      {"AUTO ", false, EnhancementMethod::kNone},
      {"OPTIMIZE_FOR", false, EnhancementMethod::kNone},
      {"", false, EnhancementMethod::kNone},
  };
  for (const Case& c : cases) {
    // Preset to the value that the unknown rows expect, so those rows fail if a refused name still
    // writes some other method.
    EnhancementMethod method = EnhancementMethod::kNone;
    EXPECT_EQ(GetEnhancementMethod(env_, cache_, Named(c.name), &method), c.known) << c.name;
    EXPECT_EQ(method, c.method) << c.name;
    // Holds for unknown names too: they are refused by the return value alone, with nothing
    // pending in Java.
    EXPECT_EQ(TakeException(), "") << c.name;
  }
}

TEST_F(NativesTest, NullOrFailingMethodLeavesAnException) {
  // Left unset because both calls are expected to fail and the value is never read.
  EnhancementMethod method;
  EXPECT_FALSE(GetEnhancementMethod(env_, cache_, nullptr, &method));
  EXPECT_EQ(TakeException(), "java.lang.NullPointerException");
  // The failing name() is logged with its stack trace and the call reports
  // failure with an exception of its own.
  EXPECT_FALSE(GetEnhancementMethod(env_, cache_, Named(nullptr), &method));
  // Whatever name() threw is replaced by OutOfMemoryError, so the fixture's own exception must not
  // be what arrives here.
  EXPECT_EQ(TakeException(), "java.lang.OutOfMemoryError");
}

}  // namespace
}  // namespace jni
}  // namespace rectifier
