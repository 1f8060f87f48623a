// The rectification natives of Quadrilateral: a JPEG photo rectified to the
// quadrilateral's vertices and enhanced, written as a JPEG file or returned
// as RGBA pixels.
#ifndef RECTIFIER_JNI_RECTIFICATION_JNI_H_
#define RECTIFIER_JNI_RECTIFICATION_JNI_H_

#include <jni.h>

#include <array>
#include <cstdint>

#include "image/image.h"
#include "jni/class_cache.h"
#include "rectify/quad.h"

namespace rectifier {
namespace jni {

// What a Java Quadrilateral tells about the page: its vertices (top-left,
// top-right, bottom-right, bottom-left) in a ref_width x ref_height frame.
struct JavaQuadrilateral {
  std::array<Point2f, 4> vertices;
  int32_t ref_width;
  int32_t ref_height;
  double field_of_view;  // its fieldOfView, or the fixed assumption for none
};

// Calls getVertices(), getRefWidth() and getRefHeight() on `quad`, and reads
// its field of view. False
// with the Java exception pending when one of them throws; with a
// NullPointerException pending for a null array or a null point among the
// first four; with nothing pending (logged at ERROR) for fewer than four
// points or a reference dimension of 0 or less. Only the first four points
// are read.
bool ReadQuadrilateral(JNIEnv* env, const ClassCache& cache, jobject quad,
                       JavaQuadrilateral* out);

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
Java_com_tessro_mirvane_scanner_rectifier_Quadrilateral_rectifyDownsampledJpegInto(
    JNIEnv* env, jobject quad, jstring input_path, jint scale, jobject method, jobject out,
    jobject cancellation);

}  // extern "C"

#endif  // RECTIFIER_JNI_RECTIFICATION_JNI_H_
