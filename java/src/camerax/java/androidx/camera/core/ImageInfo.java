package androidx.camera.core;

/** Test stand-in for CameraX's {@code ImageInfo}. Never packaged. */
public interface ImageInfo {
  /** @return the clockwise rotation that shows the image upright */
  int getRotationDegrees();
}
