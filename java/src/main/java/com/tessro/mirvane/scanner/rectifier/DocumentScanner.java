package com.tessro.mirvane.scanner.rectifier;

import android.graphics.PointF;
import android.os.CancellationSignal;
import android.os.OperationCanceledException;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.nio.ByteBuffer;

/**
 * Scans documents in one call each: {@link #scan} turns a JPEG photo into a flat, enhanced page
 * as the {@code rectifier scan} command does (EXIF orientation and focal length, detection,
 * rectification, enhancement, a JPEG file or the app's buffer), and {@link #detect} finds the
 * page in a camera frame, its outline in the frame as the user sees it.
 *
 * <p>Both run synchronously on the calling thread and may be made from several threads at once;
 * call {@link #scan} off the UI thread.
 */
public final class DocumentScanner {
  static {
    NativeLibrary.load();
  }

  private DocumentScanner() {}

  /**
   * Scans the page in a JPEG photo: turns the photo upright as its EXIF orientation says, finds
   * the page with the options' detector (or takes the options' corners), flattens it to its true
   * proportions (with the camera's field of view from the EXIF focal length), enhances it and
   * writes it to the options' file or buffer. A photo without a page is no failure: the result
   * says so, and nothing is written unless the options ask for the whole photo.
   *
   * @param path the JPEG photo
   * @param options where the page goes and how it is made
   * @return what was found and written
   * @throws ScanException with the library's reason if the photo cannot be read, the output
   *     cannot be written, the photo or page is too large, or the options' corners enclose no
   *     page; nothing is written then
   * @throws OperationCanceledException if the options' signal was canceled before or during the
   *     scan; nothing is written then
   * @throws NullPointerException if an argument is null
   * @throws UnsupportedOperationException if the app's copy of the library's classes is older
   *     than the library and lacks what the scan needs
   */
  public static @NonNull ScanResult scan(@NonNull String path, @NonNull ScanOptions options)
      throws ScanException {
    if (path == null) {
      throw new NullPointerException("path");
    }
    if (options == null) {
      throw new NullPointerException("options");
    }
    CancellationSignal signal = options.cancellationSignal;
    if (signal != null) {
      signal.throwIfCanceled();
    }
    float[] outline = null;
    int outlineWidth = 0;
    int outlineHeight = 0;
    if (options.outline != null) {
      PointF[] v = options.outline.getVertices();
      outline = new float[8];
      for (int i = 0; i < 4; i++) {
        outline[2 * i] = v[i].x;
        outline[2 * i + 1] = v[i].y;
      }
      outlineWidth = options.outline.getRefWidth();
      outlineHeight = options.outline.getRefHeight();
    }
    ScanResult result =
        scanJpeg(
            path,
            options.outputPath,
            options.outputBuffer,
            options.quality,
            options.method,
            options.detector.ordinal(),
            outline,
            outlineWidth,
            outlineHeight,
            options.wholePhotoIfNoPage,
            options.exifOrientation,
            options.exifFocalLength,
            options.scale,
            options.rotationDegrees / 90,
            options.uprightByText,
            signal);
    switch (result.status) {
      case ScanResult.OK:
        return result;
      case ScanResult.CANCELLED:
        throw new OperationCanceledException();
      case ScanResult.UNWRITABLE_OUTPUT:
        throw new ScanException(
            ScanException.Kind.UNWRITABLE_OUTPUT, result.reasonPath, result.reason);
      case ScanResult.TOO_LARGE:
        throw new ScanException(ScanException.Kind.TOO_LARGE, result.reasonPath, result.reason);
      case ScanResult.NO_PAGE_IN_OUTLINE:
        throw new ScanException(
            ScanException.Kind.NO_PAGE_IN_OUTLINE, result.reasonPath, result.reason);
      default:
        throw new ScanException(
            ScanException.Kind.UNREADABLE_INPUT, result.reasonPath, result.reason);
    }
  }

  private static native ScanResult scanJpeg(
      String path,
      String outputPath,
      ByteBuffer outputBuffer,
      int quality,
      ImageEnhancement.Method method,
      int detector,
      float[] outline,
      int outlineWidth,
      int outlineHeight,
      boolean wholePhotoIfNoPage,
      boolean exifOrientation,
      boolean exifFocalLength,
      int scale,
      int quarterTurns,
      boolean uprightByText,
      CancellationSignal signal);

  /**
   * Finds the page in a camera frame's luminance plane, as CameraX's {@code ImageAnalysis}
   * delivers it ({@code ImageProxy} plane 0: {@code getBuffer()}, {@code getRowStride()}, {@code
   * getPixelStride()}, with {@code getImageInfo().getRotationDegrees()}), and returns its outline
   * in the frame as the user sees it, turned by the rotation: its reference size is the
   * displayed frame's (height &times; width for 90 and 270) and its top-left vertex is the one
   * shown top left. A plane of pixel stride 1 is read where it lies, without a copy. Keep the
   * image open until this returns.
   *
   * @param plane the plane's direct buffer, read from index 0 (position and limit are ignored)
   * @param width the frame's width in pixels
   * @param height the frame's height in pixels
   * @param rowStride bytes from one row to the next, at least {@code width * pixelStride}
   *     less {@code pixelStride - 1}
   * @param pixelStride bytes from one pixel to the next, 1 or more
   * @param rotationDegrees the clockwise turn that shows the frame upright: 0, 90, 180 or 270
   * @param detector the detector
   * @return the outline in the displayed frame, with the detector's verdict ({@link
   *     Quadrilateral#isDocumentFound()}) and score
   * @throws NullPointerException if {@code plane} or {@code detector} is null
   * @throws IllegalArgumentException if the plane is not direct, the size or a stride is out of
   *     range, the buffer is too short for the frame, or the rotation is not a multiple of 90
   */
  public static @NonNull Quadrilateral detect(
      @NonNull ByteBuffer plane,
      int width,
      int height,
      int rowStride,
      int pixelStride,
      int rotationDegrees,
      @NonNull Detector detector) {
    int orientation = Orientation.fromRotationDegrees(rotationDegrees);
    if (detector == null) {
      throw new NullPointerException("detector");
    }
    if (pixelStride < 1) {
      throw new IllegalArgumentException("pixel stride " + pixelStride + " is below 1");
    }
    ImageData frame;
    if (pixelStride == 1) {
      frame = ImageData.fromLuminance(plane, width, height, rowStride);
    } else {
      frame = ImageData.fromLuminance(packed(plane, width, height, rowStride, pixelStride),
          width, height, width);
    }
    return detected(QuadDetector.extractQuads(frame, detectorCode(detector)), orientation);
  }

  /**
   * Finds the page in a frame made with {@link ImageData#fromNv21} or {@link
   * ImageData#fromLuminance} and returns its outline in the frame as the user sees it, as
   * {@link #detect(ByteBuffer, int, int, int, int, int, Detector)} does.
   *
   * @param frame the frame
   * @param rotationDegrees the clockwise turn that shows the frame upright: 0, 90, 180 or 270
   * @param detector the detector
   * @return the outline in the displayed frame, with the detector's verdict and score
   * @throws NullPointerException if {@code frame} or {@code detector} is null
   * @throws IllegalArgumentException if the frame's format is neither NV21 nor luminance, or
   *     the rotation is not a multiple of 90
   */
  public static @NonNull Quadrilateral detect(
      @NonNull ImageData frame, int rotationDegrees, @NonNull Detector detector) {
    int orientation = Orientation.fromRotationDegrees(rotationDegrees);
    if (detector == null) {
      throw new NullPointerException("detector");
    }
    Quadrilateral raster = QuadDetector.extractQuads(frame, detectorCode(detector));
    if (raster == null) {
      throw new IllegalArgumentException("frame of format " + frame.getFormat()
          + " is neither NV21 nor a luminance plane in a buffer");
    }
    return detected(raster, orientation);
  }

  private static Quadrilateral detected(@Nullable Quadrilateral raster, int orientation) {
    if (raster == null) {
      throw new IllegalStateException("no outline for a luminance frame");
    }
    return orientation == Orientation.NORMAL ? raster : raster.toDisplayed(orientation);
  }

  private static int detectorCode(Detector detector) {
    return detector == Detector.ACCURATE ? QuadDetector.DETECTOR_ACCURATE
        : QuadDetector.DETECTOR_DEFAULT;
  }

  // A plane whose pixels are not adjacent, packed: the detector reads rows of adjacent bytes.
  private static ByteBuffer packed(
      ByteBuffer plane, int width, int height, int rowStride, int pixelStride) {
    if (plane == null) {
      throw new NullPointerException("plane");
    }
    if (width < 0 || height < 0) {
      throw new IllegalArgumentException("negative size " + width + " x " + height);
    }
    long rowBytes = width == 0 ? 0 : (long) (width - 1) * pixelStride + 1;
    if (rowStride < rowBytes) {
      throw new IllegalArgumentException("row stride " + rowStride + " is below the "
          + rowBytes + " bytes of a row");
    }
    long needed = width == 0 || height == 0 ? 0 : (long) (height - 1) * rowStride + rowBytes;
    if (plane.capacity() < needed) {
      throw new IllegalArgumentException(width + " x " + height + " with row stride "
          + rowStride + " and pixel stride " + pixelStride + " needs " + needed
          + " bytes, the buffer holds " + plane.capacity());
    }
    ByteBuffer out = ByteBuffer.allocateDirect(width * height);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) {
        out.put(y * width + x, plane.get(y * rowStride + x * pixelStride));
      }
    }
    return out;
  }
}
