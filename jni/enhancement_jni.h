// The Java face of the enhancement dispatcher: ImageEnhancement$Method
// constants in, the applied constant out. Shared by enhanceFile and the
// rectification natives.
#ifndef RECTIFIER_JNI_ENHANCEMENT_JNI_H_
#define RECTIFIER_JNI_ENHANCEMENT_JNI_H_

#include <jni.h>

#include <cstdint>
#include <string>

#include "enhance/enhancement.h"
#include "image/image.h"
#include "jni/class_cache.h"

namespace rectifier {
namespace jni {

// Reads the enum constant `method` by its name(). False with a
// NullPointerException pending for null, with an exception pending when
// name() fails, and with nothing pending (logged at ERROR) for a name that
// is none of the five.
bool GetEnhancementMethod(JNIEnv* env, const ClassCache& cache, jobject method,
                          EnhancementMethod* out);

// The Java constant of `applied`; `passed` itself (the constant the caller
// gave) for NONE, so that the very object comes back. Null with an exception
// pending if the VM cannot give it.
jobject EnhancementMethodConstant(JNIEnv* env, const ClassCache& cache,
                                  EnhancementMethod applied, jobject passed);

}  // namespace jni
}  // namespace rectifier

extern "C" {

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_ImageEnhancement_enhanceFile(
    JNIEnv* env, jclass clazz, jstring input_path, jstring output_path,
    jobject method);

}  // extern "C"

#endif  // RECTIFIER_JNI_ENHANCEMENT_JNI_H_
