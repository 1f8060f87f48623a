// The natives of OutlineTracker. The tracker's whole state lives in a Java
// byte array, copied in and out on every frame, so that the Java object owns
// no native memory and needs no closing.
#include <jni.h>

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "absl/strings/str_cat.h"
#include "image/orientation.h"
#include "jni/jni_support.h"
#include "track/focus_measure.h"
#include "track/outline_tracker.h"

namespace rectifier {
namespace jni {
namespace {

// The state is saved and restored as raw bytes, which C++ allows only for such a type. A member
// that owns heap memory, say a std::vector, would leave a dangling pointer in the Java array
// between calls.
static_assert(std::is_trivially_copyable<OutlineTracker>::value,
              "the tracker is kept in a Java byte array");

// One outline flag, four corners as x and y, then eight single values: 1 + 8 + 8 = 17.
// nativeUpdate fills indices 0 to 16 in that order, so a new value changes this size and the Java
// array together.
constexpr jsize kOutSize = 17;

// On false a Java exception is pending and the caller must return at once. The length has to match
// exactly, because the bytes overwrite the whole object.
bool LoadTracker(JNIEnv* env, jbyteArray state, OutlineTracker* tracker) {
  if (state == nullptr || env->GetArrayLength(state) != static_cast<jsize>(sizeof(*tracker))) {
    ThrowIllegalArgument(env, "not a tracker's state");
    return false;
  }
  env->GetByteArrayRegion(state, 0, sizeof(*tracker), reinterpret_cast<jbyte*>(tracker));
  return !env->ExceptionCheck();
}

// Does not check the array's length itself: callers have done so, nativeInit directly and the
// others through LoadTracker.
void StoreTracker(JNIEnv* env, const OutlineTracker& tracker, jbyteArray state) {
  env->SetByteArrayRegion(state, 0, sizeof(tracker), reinterpret_cast<const jbyte*>(&tracker));
}

// The edge width across the detected sides in the plane, or a NaN (a reason
// pending) when the plane cannot hold the frame.
bool MeasureFocus(JNIEnv* env, jobject luma, jint row_stride, jint width,
                  jint height, const std::array<Point2f, 4>& corners, float* edge_width) {
  // JNI answers null and -1 here for a buffer that is not direct, hence the test of both below.
  const auto* base = static_cast<const uint8_t*>(env->GetDirectBufferAddress(luma));
  const jlong capacity = env->GetDirectBufferCapacity(luma);
  if (base == nullptr || capacity < 0) {
    ThrowIllegalArgument(env, "luma is not a direct buffer");
    return false;
  }
  // The last row needs only its width, not a full stride: 640 x 480 with stride 704 needs 479 *
  // 704 + 640 = 337856 bytes. The product is taken in 64 bits so that large arguments cannot
  // overflow a jint.
  const int64_t needed =
      width <= 0 || height <= 0 ? 0 : int64_t{height - 1} * row_stride + width;
  if (row_stride < width || capacity < needed) {
    ThrowIllegalArgument(env, absl::StrCat("a ", width, " x ", height, " plane with row stride ",
                                           row_stride, " needs ", needed,
                                           " bytes, the buffer holds ", capacity));
    return false;
  }
  *edge_width = FocusEdgeWidth(ImageView<uint8_t>(base, width, height, row_stride),
                               corners);
  return true;
}

}  // namespace
}  // namespace jni
}  // namespace rectifier

extern "C" {

JNIEXPORT jint JNICALL
Java_com_tessro_mirvane_scanner_rectifier_OutlineTracker_nativeStateSize(JNIEnv*, jclass) {
  // The length that nativeInit and LoadTracker demand of the state array. It depends on the native
  // build, so it has to be asked for rather than written down as a constant.
  return static_cast<jint>(sizeof(rectifier::OutlineTracker));
}

JNIEXPORT void JNICALL Java_com_tessro_mirvane_scanner_rectifier_OutlineTracker_nativeInit(
    JNIEnv* env, jclass, jbyteArray state, jdouble steady_seconds, jfloat min_confidence) {
  rectifier::TrackerOptions options;
  options.steady_seconds = steady_seconds;
  options.min_confidence = min_confidence;
  // Later calls are given no options, so whatever the tracker keeps of these reaches them only
  // through the stored bytes.
  const rectifier::OutlineTracker tracker(options);
  if (state == nullptr ||
      env->GetArrayLength(state) != static_cast<jsize>(sizeof(tracker))) {
    rectifier::jni::ThrowIllegalArgument(env, "not a tracker's state");
    return;
  }
  rectifier::jni::StoreTracker(env, tracker, state);
}

JNIEXPORT void JNICALL Java_com_tessro_mirvane_scanner_rectifier_OutlineTracker_nativeReset(
    JNIEnv* env, jclass, jbyteArray state) {
  // The default-built tracker is mere storage: LoadTracker replaces all its bytes.
  rectifier::OutlineTracker tracker;
  if (!rectifier::jni::LoadTracker(env, state, &tracker)) return;
  tracker.Reset();
  rectifier::jni::StoreTracker(env, tracker, state);
}

JNIEXPORT jfloat JNICALL Java_com_tessro_mirvane_scanner_rectifier_OutlineTracker_nativeEdgeWidth(
    JNIEnv* env, jclass, jobject luma, jint width, jint height, jint row_stride,
    jfloatArray corners) {
  // The corners are taken as they are, in the plane's own pixels; unlike nativeUpdate, nothing
  // here turns them by a rotation.
  std::array<rectifier::Point2f, 4> quad{};
  if (corners == nullptr || env->GetArrayLength(corners) != 8) {
    rectifier::jni::ThrowIllegalArgument(env, "not four corners");
    return 0;
  }
  float xy[8];
  env->GetFloatArrayRegion(corners, 0, 8, xy);
  for (int i = 0; i < 4; ++i) quad[i] = {xy[2 * i], xy[2 * i + 1]};
  float edge_width = 0;
  if (!rectifier::jni::MeasureFocus(env, luma, row_stride, width, height, quad, &edge_width)) {
    // Java never sees this 0, since an exception is pending.
    return 0;
  }
  return edge_width;
}

JNIEXPORT void JNICALL Java_com_tessro_mirvane_scanner_rectifier_OutlineTracker_nativeUpdate(
    JNIEnv* env, jclass, jbyteArray state, jlong timestamp_nanos, jint width, jint height,
    jint rotation_degrees, jboolean found, jfloat confidence, jfloatArray corners, jobject luma,
    jint row_stride, jfloatArray out) {
  using rectifier::jni::kOutSize;
  rectifier::OutlineTracker tracker;
  if (!rectifier::jni::LoadTracker(env, state, &tracker)) return;
  // Checked before the tracker advances. The state is stored only at the end, so an early return
  // leaves the Java array at the previous frame.
  if (out == nullptr || env->GetArrayLength(out) != kOutSize) {
    rectifier::jni::ThrowIllegalArgument(env, "not a tracker's result");
    return;
  }
  // The tracker works in the detections' frame; the focus is measured in the
  // plane as delivered, which that frame shows turned by the rotation.
  rectifier::TrackerFrame frame;
  frame.time_seconds = static_cast<double>(timestamp_nanos) * 1e-9;
  // A frame without a detection is the size of the one before.
  const rectifier::TrackerState& last = tracker.state();
  // A negative size stands for one not given; zero is taken as it is.
  frame.width = width >= 0 ? width : last.width;
  frame.height = height >= 0 ? height : last.height;
  frame.confidence = confidence;
  // Missing or wrongly sized corners make this a frame without a detection, not an exception as in
  // nativeEdgeWidth.
  frame.found = found && corners != nullptr && env->GetArrayLength(corners) == 8;
  if (frame.found) {
    float xy[8];
    env->GetFloatArrayRegion(corners, 0, 8, xy);
    for (int i = 0; i < 4; ++i) frame.corners[i] = {xy[2 * i], xy[2 * i + 1]};
    // Without a plane the frame goes on with the edge width that TrackerFrame starts with.
    if (luma != nullptr) {
      const int orientation = rectifier::OrientationOfRotation(rotation_degrees);
      // A quarter turn swaps the sides: a 480 x 640 frame at 90 degrees comes from a 640 x 480
      // plane. The row stride and the buffer check apply to the plane's sides, not the frame's.
      const bool quarter = rotation_degrees == 90 || rotation_degrees == 270;
      const jint plane_width = quarter ? frame.height : frame.width;
      const jint plane_height = quarter ? frame.width : frame.height;
      std::array<rectifier::Point2f, 4> in_plane;
      for (int i = 0; i < 4; ++i) {
        in_plane[i] = rectifier::DisplayedToRaster(frame.corners[i], orientation, plane_width,
                                                   plane_height);
      }
      if (!rectifier::jni::MeasureFocus(env, luma, row_stride, plane_width, plane_height,
                                        in_plane, &frame.edge_width)) {
        return;
      }
    }
  }
  // The result is a reference, so it is read out while the local tracker is still alive.
  const rectifier::TrackerState& s = tracker.Update(frame);
  float result[kOutSize];
  result[0] = s.has_outline ? 1.0f : 0.0f;
  for (int i = 0; i < 4; ++i) {
    result[1 + 2 * i] = s.outline[i].x;
    result[2 + 2 * i] = s.outline[i].y;
  }
  result[9] = static_cast<float>(s.width);
  result[10] = static_cast<float>(s.height);
  result[11] = s.held ? 1.0f : 0.0f;
  result[12] = s.ready ? 1.0f : 0.0f;
  // A float holds whole numbers exactly only up to 2^24, which bounds what can be passed this way.
  result[13] = static_cast<float>(s.reasons);
  result[14] = static_cast<float>(s.still_seconds);
  result[15] = s.speed;
  result[16] = frame.edge_width;
  env->SetFloatArrayRegion(out, 0, kOutSize, result);
  rectifier::jni::StoreTracker(env, tracker, state);
}

}  // extern "C"
