// Ownership of one JNI local reference, so that it is deleted on every path
// out of a scope and not only on the happy one.
#ifndef RECTIFIER_UTIL_JAVA_SCOPED_LOCAL_REF_H_
#define RECTIFIER_UTIL_JAVA_SCOPED_LOCAL_REF_H_

#include <jni.h>

#include "util/log.h"

namespace util {
namespace java {

// Owns `ref_`, a local reference of the thread whose env is `env_`, and
// deletes it when destroyed or given another reference. Move-only; a
// reference can only move between two of the same env (a local reference is
// valid on its own thread alone), otherwise that is a fatal check failure.
template <typename T>
class ScopedLocalRef {
 public:
  explicit ScopedLocalRef(JNIEnv* env, T ref = nullptr)
      : env_(env), ref_(ref) {}

  ScopedLocalRef(ScopedLocalRef&& rhs) noexcept
      : env_(rhs.env_), ref_(rhs.release()) {}

  ScopedLocalRef& operator=(ScopedLocalRef&& rhs) {
    RECTIFIER_CHECK(env_ == rhs.env_);
    if (this != &rhs) reset(rhs.release());
    return *this;
  }

  ScopedLocalRef(const ScopedLocalRef&) = delete;
  ScopedLocalRef& operator=(const ScopedLocalRef&) = delete;

  ~ScopedLocalRef() { reset(); }

  // Deletes the owned reference, if any, and takes `ref` instead.
  void reset(T ref = nullptr) {
    if (ref_ != nullptr && ref_ != ref) env_->DeleteLocalRef(ref_);
    ref_ = ref;
  }

  // Gives up ownership without deleting the reference.
  T release() {
    T ref = ref_;
    ref_ = nullptr;
    return ref;
  }

  T get() const { return ref_; }
  JNIEnv* env() const { return env_; }
  explicit operator bool() const { return ref_ != nullptr; }

 private:
  JNIEnv* env_;
  T ref_;
};

}  // namespace java
}  // namespace util

#endif  // RECTIFIER_UTIL_JAVA_SCOPED_LOCAL_REF_H_
