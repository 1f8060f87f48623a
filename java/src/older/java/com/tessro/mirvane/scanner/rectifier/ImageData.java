package com.tessro.mirvane.scanner.rectifier;

/** The first Java side's pixels: the five fields and their constructor, nothing more. */
public final class ImageData {
  public final byte[] data;
  public final int format;
  public final int width;
  public final int height;
  public final ImageEnhancement.Method enhancementMethod;

  public ImageData(
      byte[] data, int format, int width, int height, ImageEnhancement.Method enhancementMethod) {
    this.data = data;
    this.format = format;
    this.width = width;
    this.height = height;
    this.enhancementMethod = enhancementMethod;
  }
}
