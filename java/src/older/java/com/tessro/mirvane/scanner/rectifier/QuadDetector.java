package com.tessro.mirvane.scanner.rectifier;

/** The first Java side's detector: its two natives. */
public final class QuadDetector {
  static {
    System.loadLibrary("rectifier");
  }

  private QuadDetector() {}

  public static native Quadrilateral extractQuads(ImageData frame);

  public static native Quadrilateral extractQuadsInFile(String path, int scale);
}
