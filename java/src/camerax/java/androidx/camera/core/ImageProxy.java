package androidx.camera.core;

import java.nio.ByteBuffer;

/**
 * Test stand-in for CameraX's {@code ImageProxy}: the members the README's frame example uses,
 * so that it compiles and runs on a desktop JVM. Never packaged.
 */
public interface ImageProxy extends AutoCloseable {
  /** A plane of the image. */
  interface PlaneProxy {
    /** @return the plane's pixels */
    ByteBuffer getBuffer();

    /** @return bytes from one row to the next */
    int getRowStride();

    /** @return bytes from one pixel to the next */
    int getPixelStride();
  }

  /** @return the width in pixels */
  int getWidth();

  /** @return the height in pixels */
  int getHeight();

  /** @return the planes, luminance first */
  PlaneProxy[] getPlanes();

  /** @return the image's metadata */
  ImageInfo getImageInfo();

  @Override
  void close();
}
