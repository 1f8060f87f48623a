package com.tessro.mirvane.scanner.rectifier;

/**
 * Finds the outline of a paper document in a camera frame or a JPEG file. Both calls run
 * synchronously on the calling thread and may be made from several threads at once.
 */
public final class QuadDetector {
  static {
    NativeLibrary.load();
  }

  private QuadDetector() {}

  /**
   * Detects a document in a camera preview frame. Only the frame's luminance plane is read.
   *
   * @param frame a frame of format {@link ImageData#FORMAT_NV21}
   * @return the document's outline, in the pixel coordinates of the frame (its reference size is
   *     the frame's size), or null if the frame is not NV21
   */
  public static native Quadrilateral extractQuads(ImageData frame);

  /**
   * Detects a document in a JPEG file, decoded at a reduced size for speed.
   *
   * @param path path of the JPEG file
   * @param scale the file is decoded at 1/{@code scale} of its size, for instance 8 for a quick
   *     preview-sized search
   * @return the document's outline, in the pixel coordinates of the decoded picture (its
   *     reference size is the decoded size)
   */
  public static native Quadrilateral extractQuadsInFile(String path, int scale);
}
