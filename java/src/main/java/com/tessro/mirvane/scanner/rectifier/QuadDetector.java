package com.tessro.mirvane.scanner.rectifier;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

/**
 * Finds the outline of a paper document in a camera frame or a JPEG file. Both calls run
 * synchronously on the calling thread and may be made from several threads at once.
 */
public final class QuadDetector {
  static {
    NativeLibrary.load();
  }

  /** The detector of {@link #extractQuads(ImageData)}: fast, and the same on every device. */
  public static final int DETECTOR_DEFAULT = 0;

  /**
   * A slower detector (a few milliseconds more per preview frame) that finds the page where the
   * default one misses it: pages turned up to 45 degrees, strongly tilted, faint on a light desk,
   * differing from the desk in colour only (it reads an NV21 frame's chroma and a JPEG's colour),
   * cut off by the frame, on a tray or a stack of other sheets.
   */
  public static final int DETECTOR_ACCURATE = 1;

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
  public static native @Nullable Quadrilateral extractQuads(@NonNull ImageData frame);

  /**
   * Detects a document in a JPEG file, decoded at a reduced size for speed.
   *
   * @param path path of the JPEG file
   * @param scale the file is decoded at M/8 of its size with M = ceil(8 / {@code scale}), the
   *     codec's nearest reduction that keeps at least 1/{@code scale}: 1 gives the full size, 2 a
   *     half, 3 three eighths, 4 to 7 a quarter, 8 and more an eighth (8 for a quick
   *     preview-sized search); each side is rounded up
   * @return the document's outline, in the pixel coordinates of the decoded picture (its
   *     reference size is the decoded size), or null if the file cannot be read as a JPEG
   * @throws NullPointerException if {@code path} is null
   * @throws IllegalArgumentException if {@code scale} is below 1
   */
  public static native @Nullable Quadrilateral extractQuadsInFile(
      @NonNull String path, int scale);

  /**
   * {@link #extractQuads(ImageData)} with a choice of detector. {@link #DETECTOR_DEFAULT} gives
   * exactly what that method gives; {@link #DETECTOR_ACCURATE} reads an NV21 frame's chroma as
   * well (a luminance frame has none) and returns its outline in the same form.
   *
   * @param frame as for {@link #extractQuads(ImageData)}
   * @param detector {@link #DETECTOR_DEFAULT} or {@link #DETECTOR_ACCURATE}
   * @return as for {@link #extractQuads(ImageData)}
   * @throws NullPointerException if {@code frame} is null
   * @throws IllegalArgumentException if {@code detector} is neither, or as for {@link
   *     #extractQuads(ImageData)}
   */
  public static @Nullable Quadrilateral extractQuads(@NonNull ImageData frame, int detector) {
    checkDetector(detector);
    return extractQuadsWithMode(frame, detector);
  }

  /**
   * {@link #extractQuadsInFile(String, int)} with a choice of detector; {@link
   * #DETECTOR_ACCURATE} decodes the file in colour at the same scale.
   *
   * @param path path of the JPEG file
   * @param scale as for {@link #extractQuadsInFile(String, int)}
   * @param detector {@link #DETECTOR_DEFAULT} or {@link #DETECTOR_ACCURATE}
   * @return as for {@link #extractQuadsInFile(String, int)}
   * @throws NullPointerException if {@code path} is null
   * @throws IllegalArgumentException if {@code scale} is below 1 or {@code detector} is neither
   */
  public static @Nullable Quadrilateral extractQuadsInFile(
      @NonNull String path, int scale, int detector) {
    checkDetector(detector);
    return extractQuadsInFileWithMode(path, scale, detector);
  }

  private static void checkDetector(int detector) {
    if (detector != DETECTOR_DEFAULT && detector != DETECTOR_ACCURATE) {
      throw new IllegalArgumentException("unknown detector " + detector);
    }
  }

  private static native Quadrilateral extractQuadsWithMode(ImageData frame, int detector);

  private static native Quadrilateral extractQuadsInFileWithMode(
      String path, int scale, int detector);

  /**
   * Reads a JPEG file's size, EXIF orientation and field of view from its header, without
   * decoding the picture. A malformed EXIF block is ignored (logged as a warning).
   *
   * @param path path of the JPEG file
   * @return what the header says, or null if the file cannot be read as a JPEG
   * @throws NullPointerException if {@code path} is null
   */
  public static native @Nullable JpegInfo readJpegInfo(@NonNull String path);
}
