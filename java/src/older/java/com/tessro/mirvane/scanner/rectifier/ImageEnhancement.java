package com.tessro.mirvane.scanner.rectifier;

/** The first Java side's enhancement class: its enum and its one native. */
public final class ImageEnhancement {
  static {
    System.loadLibrary("rectifier");
  }

  /** The enhancement methods. */
  public enum Method {
    NONE,
    AUTO,
    OPTIMIZE_FOR_COLOR,
    OPTIMIZE_FOR_BW,
    OPTIMIZE_FOR_COLOR_DRAWING,
  }

  private ImageEnhancement() {}

  public static native Method enhanceFile(String inputPath, String outputPath, Method method);
}
