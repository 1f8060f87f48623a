package com.tessro.mirvane.scanner.rectifier;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

/**
 * What {@link Quadrilateral#rectifyDownsampledJpegInto} did with the caller's buffer: the
 * page's size, whether the page was written into the buffer, and the enhancement applied.
 * Immutable.
 */
public final class RectifiedPage {
  private final int width;
  private final int height;
  private final boolean written;
  private final ImageEnhancement.Method enhancementMethod;

  // Made by the library.
  RectifiedPage(
      int width, int height, boolean written, @Nullable ImageEnhancement.Method enhancementMethod) {
    this.width = width;
    this.height = height;
    this.written = written;
    this.enhancementMethod = enhancementMethod;
  }

  /** @return the page's width in pixels; 0 for an empty page */
  public int getWidth() {
    return width;
  }

  /** @return the page's height in pixels; 0 for an empty page */
  public int getHeight() {
    return height;
  }

  /**
   * @return the bytes the page takes in a buffer, 4 &times; width &times; height: the capacity
   *     to allocate when {@link #isWritten()} is false
   */
  public long getByteCount() {
    return 4L * width * height;
  }

  /**
   * @return true if the page is in the buffer; false if the buffer was too small for it, in
   *     which case the buffer was not written and nothing was enhanced
   */
  public boolean isWritten() {
    return written;
  }

  /**
   * @return true for a page without pixels: 0 &times; 0 (a photo that could not be read, or
   *     vertices that enclose no page), or W &times; 0 or 0 &times; H (a sliver of a page); a
   *     bitmap cannot be made of it
   */
  public boolean isEmpty() {
    return width == 0 || height == 0;
  }

  /**
   * @return the enhancement applied to the page (for {@link ImageEnhancement.Method#AUTO}, the
   *     one the library chose), or null when the page was not written
   */
  public @Nullable ImageEnhancement.Method getEnhancementMethod() {
    return enhancementMethod;
  }

  @Override
  public @NonNull String toString() {
    return "RectifiedPage(" + width + " x " + height + ", "
        + (written ? "written, " + enhancementMethod : "not written: buffer too small") + ")";
  }
}
