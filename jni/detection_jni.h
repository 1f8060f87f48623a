// The detection natives of QuadDetector: a document's sides found in a camera
// frame or a JPEG file, returned as a Java Quadrilateral.
#ifndef RECTIFIER_JNI_DETECTION_JNI_H_
#define RECTIFIER_JNI_DETECTION_JNI_H_

#include <jni.h>

#include <cstdint>

#include "detect/document_detector.h"
#include "image/image.h"

namespace rectifier {
namespace jni {

// Runs the detection on `gray` (the accurate one when `accurate`, reading
// `vu`, the NV21 chroma plane, when it is not null) and returns a new
// Quadrilateral of its four side lists (Line[] arrays, each Line made from
// (px, py, dx, dy)) with the picture's size as reference size. Null with the
// VM's exception pending when a Java object cannot be made.
jobject DetectAndWrap(JNIEnv* env, ImageView<uint8_t> gray, const ImageView<uint8_t>* vu,
                      bool accurate);

// A new Quadrilateral of `detection` with a width x height reference size,
// its verdict, score and confidence set (those its class has).
jobject WrapDetection(JNIEnv* env, const DocumentDetection& detection, float confidence,
                      int32_t width, int32_t height);

}  // namespace jni
}  // namespace rectifier

extern "C" {

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuads(
    JNIEnv* env, jclass clazz, jobject frame);

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuadsInFile(
    JNIEnv* env, jclass clazz, jstring path, jint scale);

// extractQuads and extractQuadsInFile with a detector mode (0 default, 1
// accurate), behind the Java overloads.
JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuadsWithMode(
    JNIEnv* env, jclass clazz, jobject frame, jint mode);

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuadsInFileWithMode(
    JNIEnv* env, jclass clazz, jstring path, jint scale, jint mode);

// The JPEG's size, EXIF orientation and field of view as a JpegInfo, or null.
JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_readJpegInfo(
    JNIEnv* env, jclass clazz, jstring path);

}  // extern "C"

#endif  // RECTIFIER_JNI_DETECTION_JNI_H_
