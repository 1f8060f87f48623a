// The rectification natives of Quadrilateral: a JPEG photo rectified to the
// quadrilateral's vertices and enhanced, written as a JPEG file or returned
// as RGBA pixels.
#ifndef RECTIFIER_JNI_RECTIFICATION_JNI_H_
#define RECTIFIER_JNI_RECTIFICATION_JNI_H_

#include <jni.h>

#include <cstdint>

#include "image/image.h"
#include "image/page_outline.h"
#include "jni/class_cache.h"

namespace rectifier {
namespace jni {

// Calls getVertices(), getRefWidth() and getRefHeight() on `quad`, and reads
// its field of view (the fixed assumption for none or one outside 0 ... pi)
// into the page's outline. False
// with the Java exception pending when one of them throws; with a
// NullPointerException pending for a null array or a null point among the
// first four; with nothing pending (logged at ERROR) for fewer than four
// points or a reference dimension of 0 or less. Only the first four points
// are read.
bool ReadQuadrilateral(JNIEnv* env, const ClassCache& cache, jobject quad, PageOutline* out);

// The RGBA bytes of the result that filled one of `rgb` and `gray` (the gray
// one when `gray_result`), A = 255 and gray spread to R = G = B, in a new
// Java array. Null with an OutOfMemoryError pending when 4 x width x height
// exceeds a Java array or the VM has no room for it.
jbyteArray NewRgbaArray(JNIEnv* env, bool gray_result, const Image<RgbPixel>& rgb,
                        const Image<uint8_t>& gray);

}  // namespace jni
}  // namespace rectifier

extern "C" {

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyJpeg(
    JNIEnv* env, jobject quad, jstring input_path, jstring output_path,
    jobject method, jint quality);

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyDownsampledJpeg(
    JNIEnv* env, jobject quad, jstring input_path, jint scale, jobject method);

// The same two with a Cancellation (null for none), and the page into a
// direct buffer.
JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyJpegCancellable(
    JNIEnv* env, jobject quad, jstring input_path, jstring output_path,
    jobject method, jint quality, jobject cancellation);

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyDownsampledJpegCancellable(
    JNIEnv* env, jobject quad, jstring input_path, jint scale, jobject method,
    jobject cancellation);

JNIEXPORT jobject JNICALL
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyDownsampledJpegIntoBuffer(
    JNIEnv* env, jobject quad, jstring input_path, jint scale, jobject method, jobject out,
    jobject cancellation);

}  // extern "C"

#endif  // RECTIFIER_JNI_RECTIFICATION_JNI_H_
