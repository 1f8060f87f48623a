package com.tessro.mirvane.scanner.rectifier;

import java.nio.ByteBuffer;

/**
 * Rectifies a 12-megapixel photo at full size into a direct buffer in a JVM whose heap (16 MB)
 * could not hold the page, and tells the outcome by its exit status: 0 when the page was
 * written.
 */
public final class SmallHeapProbe {
  private SmallHeapProbe() {}

  /**
   * Runs the probe.
   *
   * @param args the path of a 4000 x 3000 JPEG
   */
  public static void main(String[] args) {
    Quadrilateral q = Fixtures.fullFrame(4000, 3000);
    ByteBuffer out = ByteBuffer.allocateDirect(4 * 4000 * 3000);
    RectifiedPage page =
        q.rectifyDownsampledJpegInto(args[0], 1, ImageEnhancement.Method.AUTO, out, null);
    System.out.println(page + " with a heap of " + Runtime.getRuntime().maxMemory() + " bytes");
    System.exit(page != null && page.isWritten() && page.getWidth() == 4000 ? 0 : 1);
  }
}
