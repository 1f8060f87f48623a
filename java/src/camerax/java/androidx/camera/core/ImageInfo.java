package androidx.camera.core;

/** Test stand-in for CameraX's {@code ImageInfo}. Never packaged. */
public interface ImageInfo {
  /** @return the clockwise rotation that shows the image upright */
  int getRotationDegrees();

  /** @return the time the frame was taken, in nanoseconds (a default only in this stand-in) */
  default long getTimestamp() {
    return 0;
  }
}
