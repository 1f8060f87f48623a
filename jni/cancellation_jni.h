// A Java Cancellation seen by the core as its JNI-free hook: the core polls
// it on the calling thread, which reads the signal's volatile field.
#ifndef RECTIFIER_JNI_CANCELLATION_JNI_H_
#define RECTIFIER_JNI_CANCELLATION_JNI_H_

#include <jni.h>

#include "jni/class_cache.h"
#include "util/cancellation.h"

namespace rectifier {
namespace jni {

// Lives on the stack of one native call, on its thread: the env and the
// local reference to the signal are valid only there.
class JavaCancellation {
 public:
  // `signal` may be null: no hook then, and the work runs in full.
  JavaCancellation(JNIEnv* env, const ClassCache& cache, jobject signal);
  JavaCancellation(const JavaCancellation&) = delete;
  JavaCancellation& operator=(const JavaCancellation&) = delete;

  // What the core takes: null without a signal.
  const Cancellation* hook() const { return signal_ != nullptr ? &hook_ : nullptr; }

  // True once the signal has been seen set; stays true.
  bool Requested() const { return CancelRequested(hook()); }

 private:
  static bool Poll(void* self);

  JNIEnv* env_;
  jobject signal_;
  jfieldID cancelled_;
  Cancellation hook_;
  mutable bool seen_ = false;
};

}  // namespace jni
}  // namespace rectifier

#endif  // RECTIFIER_JNI_CANCELLATION_JNI_H_
