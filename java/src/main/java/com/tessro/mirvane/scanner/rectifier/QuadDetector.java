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
   * Detects a document in a camera frame. Only the frame's luminance plane is read, and it is
   * not copied: a {@link ImageData#FORMAT_LUMINANCE} frame is read in its direct buffer, row
   * stride and all.
   *
   * @param frame a frame of format {@link ImageData#FORMAT_NV21} or {@link
   *     ImageData#FORMAT_LUMINANCE}
   * @return the document's outline, in the pixel coordinates of the frame (its reference size is
   *     the frame's size; a 0 &times; 0 frame gives an outline of 0 &times; 0 whose sides have
   *     no lines), or null if the frame has another format
   * @throws NullPointerException if {@code frame} is null
   * @throws IllegalArgumentException if a luminance frame's buffer is not direct or does not
   *     hold the frame (possible only for an object altered past {@link ImageData#fromLuminance})
   */
  public static native Quadrilateral extractQuads(ImageData frame);

  /**
   * Detects a document in a JPEG file, decoded at a reduced size for speed.
   *
   * @param path path of the JPEG file
   * @param scale the file is decoded at 1/{@code scale} of its size, for instance 8 for a quick
   *     preview-sized search
   * @return the document's outline, in the pixel coordinates of the decoded picture (its
   *     reference size is the decoded size), or null if the file cannot be read as a JPEG
   * @throws NullPointerException if {@code path} is null
   * @throws IllegalArgumentException if {@code scale} is below 1
   */
  public static native Quadrilateral extractQuadsInFile(String path, int scale);

  /**
   * Reads a JPEG file's size, EXIF orientation and field of view from its header, without
   * decoding the picture. A malformed EXIF block is ignored (logged as a warning).
   *
   * @param path path of the JPEG file
   * @return what the header says, or null if the file cannot be read as a JPEG
   * @throws NullPointerException if {@code path} is null
   */
  public static native JpegInfo readJpegInfo(String path);
}
