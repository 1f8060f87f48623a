#include "util/java/scoped_local_ref.h"

#include <jni.h>

#include <utility>

#include "gtest/gtest.h"
#include "util/java/test_jvm.h"

namespace util {
namespace java {
namespace {

TEST(ScopedLocalRefTest, OwnershipMovesWithinOneEnv) {
  JNIEnv* env = TestJniEnv();
  ScopedLocalRef<jstring> a(env, env->NewStringUTF("a"));
  jstring raw = a.get();
  ScopedLocalRef<jstring> b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(b.env(), env);

  ScopedLocalRef<jstring> c(env);
  c = std::move(b);
  EXPECT_EQ(b.get(), nullptr);
  EXPECT_EQ(c.get(), raw);
  EXPECT_EQ(env->GetObjectRefType(c.get()), JNILocalRefType);

  jstring released = c.release();
  EXPECT_FALSE(c);
  env->DeleteLocalRef(released);
}

// -Xcheck:jni warns when a native frame holds more local references than it
// asked for; a ScopedLocalRef that kept its references would trip that here.
TEST(ScopedLocalRefTest, DeletesWhatItOwns) {
  JNIEnv* env = TestJniEnv();
  ScopedLocalRef<jstring> reused(env);
  for (int i = 0; i < 100; ++i) {
    ScopedLocalRef<jstring> scoped(env, env->NewStringUTF("scoped"));
    reused.reset(env->NewStringUTF("reset"));
  }
}

TEST(ScopedLocalRefDeathTest, MovingBetweenEnvsIsACheckFailure) {
  // Neither env is called: the check comes first.
  JNIEnv env{};
  JNIEnv other_env{};
  EXPECT_DEATH(
      {
        ScopedLocalRef<jstring> mine(&env);
        ScopedLocalRef<jstring> theirs(&other_env);
        mine = std::move(theirs);
      },
      "scoped_local_ref.h:[0-9]+\\] Check failed: env_ == rhs.env_");
}

}  // namespace
}  // namespace java
}  // namespace util
