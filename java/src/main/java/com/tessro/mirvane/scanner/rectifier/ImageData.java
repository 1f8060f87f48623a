package com.tessro.mirvane.scanner.rectifier;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.nio.ByteBuffer;

/**
 * Pixels handed to or returned by the library: a camera frame to search for a document, or a
 * rectified page to display. Immutable, except that the byte array or buffer is shared, not
 * copied. A page of 0 &times; 0 pixels (see {@link #isEmpty()}) is what a rectification gives
 * when it has no page to show.
 */
public final class ImageData {
  /**
   * NV21 camera preview frame: width &times; height luminance bytes, row by row, then the
   * interleaved chroma bytes. The library reads only the luminance plane.
   */
  public static final int FORMAT_NV21 = 17;

  /** RGBA pixels, 4 bytes per pixel in the order R, G, B, A, row by row. */
  public static final int FORMAT_RGBA_8888 = 8888;

  /**
   * A luminance plane in a direct buffer, one byte per pixel, rows {@link #getRowStride()}
   * bytes apart: plane 0 of a YUV_420_888 camera image. See {@link #fromLuminance}.
   */
  public static final int FORMAT_LUMINANCE = 35;

  private final byte[] data;
  private final int format;
  private final int width;
  private final int height;
  private final ImageEnhancement.Method enhancementMethod;
  // Set for FORMAT_LUMINANCE only, when data is null.
  private final ByteBuffer buffer;
  private final int rowStride;

  /**
   * Wraps pixel bytes without copying them.
   *
   * @param data the pixel bytes
   * @param format a pixel format code such as {@link #FORMAT_NV21} or {@link #FORMAT_RGBA_8888};
   *     other codes are kept but the library does not read them ({@link QuadDetector#extractQuads}
   *     gives null for them), {@link #FORMAT_LUMINANCE} among them: a luminance plane is read only
   *     from the buffer of {@link #fromLuminance}
   * @param width width in pixels
   * @param height height in pixels
   * @param enhancementMethod the enhancement applied to the pixels, or null if none is known (a
   *     camera frame)
   * @throws NullPointerException if {@code data} is null
   * @throws IllegalArgumentException if the size is negative, or if {@code data} is too short
   *     for the size in a format that the library reads (width &times; height bytes for NV21,
   *     4 &times; width &times; height for RGBA)
   */
  public ImageData(
      @NonNull byte[] data,
      int format,
      int width,
      int height,
      @Nullable ImageEnhancement.Method enhancementMethod) {
    if (data == null) {
      throw new NullPointerException("data");
    }
    if (width < 0 || height < 0) {
      throw new IllegalArgumentException("negative size " + width + " x " + height);
    }
    long needed = minimumLength(format, width, height);
    if (data.length < needed) {
      throw new IllegalArgumentException(
          "format " + format + " of " + width + " x " + height + " needs " + needed
              + " bytes, got " + data.length);
    }
    this.data = data;
    this.format = format;
    this.width = width;
    this.height = height;
    this.enhancementMethod = enhancementMethod;
    this.buffer = null;
    this.rowStride = width;
  }

  private ImageData(ByteBuffer buffer, int width, int height, int rowStride) {
    this.data = null;
    this.format = FORMAT_LUMINANCE;
    this.width = width;
    this.height = height;
    this.enhancementMethod = null;
    this.buffer = buffer;
    this.rowStride = rowStride;
  }

  /**
   * Wraps an NV21 camera preview frame, such as the one a camera preview callback delivers.
   *
   * @param frame the frame's bytes, luminance plane first
   * @param width width of the frame in pixels
   * @param height height of the frame in pixels
   * @return a frame of format {@link #FORMAT_NV21} with no enhancement method
   * @throws IllegalArgumentException as the constructor does
   */
  public static @NonNull ImageData fromNv21(@NonNull byte[] frame, int width, int height) {
    return new ImageData(frame, FORMAT_NV21, width, height, null);
  }

  /**
   * Wraps a luminance plane in a direct buffer without copying it, such as plane 0 of a camera
   * image in YUV_420_888 ({@code image.getPlanes()[0].getBuffer()} with the plane's {@code
   * getRowStride()}). The library reads the plane where it lies, from the buffer's first byte
   * (index 0, whatever its position and limit), row {@code y} at {@code y * rowStride}; only
   * the first {@code width} bytes of each row are read, so the last row need not be padded.
   * The plane must stay valid (the camera image open) until the calls that read it return.
   *
   * @param plane a direct buffer holding the plane; read-only buffers do
   * @param width width of the frame in pixels
   * @param height height of the frame in pixels
   * @param rowStride bytes from the start of one row to the start of the next, at least {@code
   *     width}
   * @return a frame of format {@link #FORMAT_LUMINANCE} with no enhancement method, whose
   *     {@link #getData()} is null
   * @throws NullPointerException if {@code plane} is null
   * @throws IllegalArgumentException if {@code plane} is not direct, the size is negative,
   *     {@code rowStride} is below {@code width}, or the buffer's capacity is below {@code
   *     (height - 1) * rowStride + width} bytes for a frame that has pixels
   */
  public static @NonNull ImageData fromLuminance(
      @NonNull ByteBuffer plane, int width, int height, int rowStride) {
    if (plane == null) {
      throw new NullPointerException("plane");
    }
    if (!plane.isDirect()) {
      throw new IllegalArgumentException("the plane is not in a direct buffer");
    }
    if (width < 0 || height < 0) {
      throw new IllegalArgumentException("negative size " + width + " x " + height);
    }
    if (rowStride < width) {
      throw new IllegalArgumentException("row stride " + rowStride + " is below width " + width);
    }
    long needed = planeLength(width, height, rowStride);
    if (plane.capacity() < needed) {
      throw new IllegalArgumentException(
          width + " x " + height + " with row stride " + rowStride + " needs " + needed
              + " bytes, the buffer holds " + plane.capacity());
    }
    return new ImageData(plane, width, height, rowStride);
  }

  private static long planeLength(int width, int height, int rowStride) {
    return width == 0 || height == 0 ? 0 : (long) (height - 1) * rowStride + width;
  }

  private static long minimumLength(int format, int width, int height) {
    long pixels = (long) width * height;
    switch (format) {
      case FORMAT_NV21:
        return pixels;
      case FORMAT_RGBA_8888:
        return 4 * pixels;
      default:
        return 0;
    }
  }

  /**
   * @return the pixel bytes (the array itself, not a copy); null for a frame of format {@link
   *     #FORMAT_LUMINANCE}, whose pixels are in {@link #getBuffer()}
   */
  public @Nullable byte[] getData() {
    return data;
  }

  /**
   * @return the direct buffer of a frame of format {@link #FORMAT_LUMINANCE} (itself, not a
   *     copy); null for the other formats
   */
  public @Nullable ByteBuffer getBuffer() {
    return buffer;
  }

  /**
   * @return bytes from one row to the next: the one given to {@link #fromLuminance}, the width
   *     for the other formats
   */
  public int getRowStride() {
    return rowStride;
  }

  /**
   * Tells an empty image: a rectification that has no page to show (a photo that could not be
   * read, vertices that enclose no page) returns one, and a bitmap cannot be made of it.
   *
   * @return true if the width or the height is 0
   */
  public boolean isEmpty() {
    return width == 0 || height == 0;
  }

  /** @return the pixel format code */
  public int getFormat() {
    return format;
  }

  /** @return the width in pixels */
  public int getWidth() {
    return width;
  }

  /** @return the height in pixels */
  public int getHeight() {
    return height;
  }

  /** @return the enhancement applied to the pixels, or null if none is known */
  public @Nullable ImageEnhancement.Method getEnhancementMethod() {
    return enhancementMethod;
  }

  /**
   * Converts RGBA pixels to packed ARGB colours ({@code 0xAARRGGBB}), the form that bitmaps are
   * created from.
   *
   * @return width &times; height colours, row by row
   * @throws IllegalStateException if the format is not {@link #FORMAT_RGBA_8888}
   */
  public @NonNull int[] toArgbPixels() {
    if (format != FORMAT_RGBA_8888) {
      throw new IllegalStateException("format " + format + " is not RGBA");
    }
    int[] pixels = new int[width * height];
    for (int i = 0; i < pixels.length; i++) {
      int r = data[4 * i] & 0xff;
      int g = data[4 * i + 1] & 0xff;
      int b = data[4 * i + 2] & 0xff;
      int a = data[4 * i + 3] & 0xff;
      pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
    return pixels;
  }

  @Override
  public @NonNull String toString() {
    return "ImageData(format " + format + ", " + width + " x " + height
        + (buffer != null ? ", row stride " + rowStride : "") + ", "
        + enhancementMethod + ")";
  }
}
