// The process-wide table of the Java classes, fields and methods that the
// native methods use, resolved once by JNI_OnLoad when the Java VM loads the
// library. The members of the first Java side are required: a library whose
// Java side lacks one refuses to load, and the natives read them without
// checking. The members added since are optional, so that an app's older
// copy of the classes still loads: a missing one is null here, and a call
// that needs it throws UnsupportedOperationException (RequireMembers).
#ifndef RECTIFIER_JNI_CLASS_CACHE_H_
#define RECTIFIER_JNI_CLASS_CACHE_H_

#include <jni.h>

namespace rectifier {

// Class entries are global references, never deleted; the rest are IDs.
struct ClassCache {
  jclass pointFClass;
  jfieldID pointFX;
  jfieldID pointFY;
  jmethodID pointFInit;

  jclass methodClass;
  jfieldID methodNone;
  jfieldID methodAuto;
  jfieldID methodOptimizeForColor;
  jfieldID methodOptimizeForBw;
  jfieldID methodOptimizeForColorDrawing;
  jmethodID methodName;

  jclass imageDataClass;
  jfieldID imageDataData;
  jfieldID imageDataFormat;
  jfieldID imageDataWidth;
  jfieldID imageDataHeight;
  jfieldID imageDataEnhancementMethod;
  jmethodID imageDataInit;
  // Optional from here to the end of each class's entries.
  jfieldID imageDataBuffer;
  jfieldID imageDataRowStride;

  jclass quadrilateralClass;
  jmethodID quadrilateralInit;
  jmethodID quadrilateralGetVertices;
  jmethodID quadrilateralGetRefWidth;
  jmethodID quadrilateralGetRefHeight;
  // Optional.
  jfieldID quadrilateralDocumentFound;
  jfieldID quadrilateralScore;
  jfieldID quadrilateralConfidence;
  jfieldID quadrilateralFieldOfView;

  jclass lineClass;
  jmethodID lineInit;

  // Optional, the classes with their members.
  jclass cancellationClass;
  jfieldID cancellationCancelled;

  jclass rectifiedPageClass;
  jmethodID rectifiedPageInit;

  jclass jpegInfoClass;
  jmethodID jpegInfoInit;

  jclass scanResultClass;
  jmethodID scanResultInit;

  // The platform's; absent on a desktop JVM without the stand-ins.
  jclass cancellationSignalClass;
  jmethodID cancellationSignalIsCanceled;
};

// The table filled by JNI_OnLoad; null before it has succeeded.
const ClassCache* GetClassCache();

// Resolves every entry of `cache` through `env`. A missing optional entry is
// left null (its lookup's exception cleared, logged at INFO). On the first
// required class or member that is missing it clears the Java exception, logs
// which one at ERROR, deletes the global references made so far and returns
// false.
bool FillClassCache(JNIEnv* env, ClassCache* cache);

}  // namespace rectifier

// Gets the thread's env at JNI 1.6, fills and publishes the table once and
// returns JNI_VERSION_1_6; returns JNI_ERR, which makes the VM refuse the
// library, when there is no env or the table cannot be filled. Later calls in
// the same process keep the first table.
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* reserved);

#endif  // RECTIFIER_JNI_CLASS_CACHE_H_
