package com.tessro.mirvane.scanner.rectifier;

/**
 * Rectifies a 12-megapixel photo at full size for display in a JVM whose heap cannot hold the
 * RGBA page, then once more at 1/8, and tells the outcome by its exit status: 0 when the first
 * call ended in an OutOfMemoryError and the second still worked.
 */
public final class OutOfMemoryProbe {
  static final int RAN_OUT = 0;
  static final int DID_NOT_RUN_OUT = 4;
  static final int BROKEN_AFTERWARDS = 5;

  private OutOfMemoryProbe() {}

  /**
   * Runs the probe.
   *
   * @param args the path of a 4000 x 3000 JPEG
   */
  public static void main(String[] args) {
    Quadrilateral q = Fixtures.fullFrame(4000, 3000);
    try {
      ImageData page = q.rectifyDownsampledJpeg(args[0], 1, ImageEnhancement.Method.NONE);
      System.out.println("returned " + page);
      System.exit(DID_NOT_RUN_OUT);
    } catch (OutOfMemoryError e) {
      System.out.println("out of memory: " + e.getMessage());
    }
    ImageData small = q.rectifyDownsampledJpeg(args[0], 8, ImageEnhancement.Method.NONE);
    if (small.getWidth() != 500) {
      System.out.println("after the error: " + small);
      System.exit(BROKEN_AFTERWARDS);
    }
    System.out.println("recovered");
    System.exit(RAN_OUT);
  }
}
