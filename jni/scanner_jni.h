// The native of DocumentScanner: the page job of `rectifier scan`, with its
// arguments from Java and its outcome as a ScanResult (the Java side turns a
// failure into its exception).
#ifndef RECTIFIER_JNI_SCANNER_JNI_H_
#define RECTIFIER_JNI_SCANNER_JNI_H_

#include <jni.h>

extern "C" {

JNIEXPORT jobject JNICALL Java_com_tessro_mirvane_scanner_rectifier_DocumentScanner_scanJpeg(
    JNIEnv* env, jclass clazz, jstring path, jstring output_path, jobject output_buffer,
    jint quality, jobject method, jint detector, jfloatArray outline, jint outline_width,
    jint outline_height, jboolean whole_photo_if_no_page, jboolean exif_orientation,
    jboolean exif_focal_length, jint scale, jint quarter_turns, jboolean upright_by_text,
    jobject signal);

}  // extern "C"

#endif  // RECTIFIER_JNI_SCANNER_JNI_H_
