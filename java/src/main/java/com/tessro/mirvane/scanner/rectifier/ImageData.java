package com.tessro.mirvane.scanner.rectifier;

/**
 * Pixels handed to or returned by the library: a camera frame to search for a document, or a
 * rectified page to display. Immutable, except that the byte array is shared, not copied.
 */
public final class ImageData {
  /**
   * NV21 camera preview frame: width &times; height luminance bytes, row by row, then the
   * interleaved chroma bytes. The library reads only the luminance plane.
   */
  public static final int FORMAT_NV21 = 17;

  /** RGBA pixels, 4 bytes per pixel in the order R, G, B, A, row by row. */
  public static final int FORMAT_RGBA_8888 = 8888;

  private final byte[] data;
  private final int format;
  private final int width;
  private final int height;
  private final ImageEnhancement.Method enhancementMethod;

  /**
   * Wraps pixel bytes without copying them.
   *
   * @param data the pixel bytes
   * @param format a pixel format code such as {@link #FORMAT_NV21} or {@link #FORMAT_RGBA_8888};
   *     other codes are kept but the library does not read them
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
      byte[] data, int format, int width, int height, ImageEnhancement.Method enhancementMethod) {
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
  public static ImageData fromNv21(byte[] frame, int width, int height) {
    return new ImageData(frame, FORMAT_NV21, width, height, null);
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

  /** @return the pixel bytes (the array itself, not a copy) */
  public byte[] getData() {
    return data;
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
  public ImageEnhancement.Method getEnhancementMethod() {
    return enhancementMethod;
  }

  /**
   * Converts RGBA pixels to packed ARGB colours ({@code 0xAARRGGBB}), the form that bitmaps are
   * created from.
   *
   * @return width &times; height colours, row by row
   * @throws IllegalStateException if the format is not {@link #FORMAT_RGBA_8888}
   */
  public int[] toArgbPixels() {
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
  public String toString() {
    return "ImageData(format " + format + ", " + width + " x " + height + ", "
        + enhancementMethod + ")";
  }
}
