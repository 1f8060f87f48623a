#include "jni/cancellation_jni.h"

namespace rectifier {
namespace jni {

JavaCancellation::JavaCancellation(JNIEnv* env, const ClassCache& cache, jobject signal)
    : env_(env), signal_(signal), cancelled_(cache.cancellationCancelled) {
  hook_.requested = &JavaCancellation::Poll;
  hook_.context = this;
}

bool JavaCancellation::Poll(void* self) {
  auto* c = static_cast<JavaCancellation*>(self);
  // A field read cannot throw, and makes no local reference.
  if (!c->seen_) c->seen_ = c->env_->GetBooleanField(c->signal_, c->cancelled_) == JNI_TRUE;
  return c->seen_;
}

}  // namespace jni
}  // namespace rectifier
