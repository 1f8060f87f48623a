// The detection natives of QuadDetector: a document's sides found in a camera
// frame or a JPEG file, returned as a Java Quadrilateral.
#ifndef RECTIFIER_JNI_DETECTION_JNI_H_
#define RECTIFIER_JNI_DETECTION_JNI_H_

#include <jni.h>

#include <cstdint>

#include "image/image.h"

namespace rectifier {
namespace jni {

// Runs the detection on `gray` and returns a new Quadrilateral of its four
// side lists (Line[] arrays, each Line made from (px, py, dx, dy)) with the
// picture's size as reference size. Null with the VM's exception pending
// when a Java object cannot be made.
jobject DetectAndWrapQuads(JNIEnv* env, ImageView<uint8_t> gray);

}  // namespace jni
}  // namespace rectifier

extern "C" {

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuads(
    JNIEnv* env, jclass clazz, jobject frame);

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_extractQuadsInFile(
    JNIEnv* env, jclass clazz, jstring path, jint scale);

// The JPEG's size, EXIF orientation and field of view as a JpegInfo, or null.
JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_QuadDetector_readJpegInfo(
    JNIEnv* env, jclass clazz, jstring path);

}  // extern "C"

#endif  // RECTIFIER_JNI_DETECTION_JNI_H_
