package com.tessro.mirvane.scanner.rectifier;

import android.os.CancellationSignal;
import android.os.OperationCanceledException;
import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;

/**
 * Prints how soon a cancelled {@link DocumentScanner#scan} of a 48-megapixel photo returns after
 * {@code cancel()}, with the signal set from another thread at points spread over the scan; it
 * checks nothing. Run by hand with the fixture directory as its argument (and optionally the
 * number of points); it makes the photo there the first time, as {@link AppPathsBenchmark}.
 */
public final class ScanCancellationBenchmark {
  private ScanCancellationBenchmark() {}

  /**
   * Runs the measurement.
   *
   * @param args the fixture directory, then optionally the number of points (default 40)
   * @throws Exception if a fixture cannot be read or made
   */
  public static void main(String[] args) throws Exception {
    Path dir = Paths.get(args[0]);
    int points = args.length > 1 ? Integer.parseInt(args[1]) : 40;
    String photo = AppPathsBenchmark.photo48(dir);
    String out = dir.resolve("bench_scan.jpg").toString();
    ByteBuffer buffer = ByteBuffer.allocateDirect(4 * 8000 * 6000);
    // The page found (about 12 megapixels), and the whole photo as a 48-megapixel page.
    Quadrilateral whole = Fixtures.fullFrame(8000, 6000);
    ScanOptions.Builder[] outputs = {
      new ScanOptions.Builder().setOutputFile(out),
      new ScanOptions.Builder().setOutputBuffer(buffer),
      new ScanOptions.Builder().setOutputFile(out).setOutline(whole),
      new ScanOptions.Builder().setOutputBuffer(buffer).setOutline(whole),
    };
    for (ScanOptions.Builder output : outputs) {
      ScanOptions o = output.build();
      String what = (o.getOutputPath() != null ? "file" : "buffer")
          + (o.getOutline() != null ? ", whole photo" : ", page found");
      ScanResult r = DocumentScanner.scan(photo, output.build());
      long[] runs = new long[5];
      for (int i = 0; i < runs.length; i++) {
        long t0 = System.nanoTime();
        DocumentScanner.scan(photo, output.build());
        runs[i] = System.nanoTime() - t0;
      }
      Arrays.sort(runs);
      long full = runs[runs.length / 2];
      double[] latency = new double[points];
      boolean[] finished = new boolean[points];
      for (int i = 0; i < points; i++) {
        CancellationSignal signal = new CancellationSignal();
        long delay = full * (i + 1) / (points + 2);
        long[] cancelledAt = new long[1];
        Thread canceller = new Thread(() -> {
          long start = System.nanoTime();
          while (System.nanoTime() - start < delay) {
            Thread.onSpinWait();
          }
          cancelledAt[0] = System.nanoTime();
          signal.cancel();
        });
        canceller.start();
        boolean cancelled = false;
        try {
          DocumentScanner.scan(photo, output.setCancellationSignal(signal).build());
        } catch (OperationCanceledException e) {
          cancelled = true;
        }
        long returned = System.nanoTime();
        canceller.join();
        // A scan that was past its last look at the signal finishes: its latency counts too,
        // unless it had returned before the signal came.
        latency[i] = cancelledAt[0] < returned ? (returned - cancelledAt[0]) / 1e6 : Double.NaN;
        finished[i] = !cancelled;
      }
      output.setCancellationSignal(null);
      // Points after the scan's end are left out.
      double[] c = Arrays.stream(latency).filter(v -> !Double.isNaN(v)).sorted().toArray();
      System.out.printf(
          "48 MP scan to a %s (%s, page %d x %d) of %.0f ms, signal set at %d points in it:"
              + " min %.1f, median %.1f, max %.1f ms%n",
          what, r.getEnhancementMethod(), r.getPageWidth(), r.getPageHeight(), full / 1e6,
          c.length, c[0], c[c.length / 2], c[c.length - 1]);
      for (int i = 0; i < points; i++) {
        System.out.printf("  at %3.0f%%: %s%n", 100.0 * (i + 1) / (points + 2),
            Double.isNaN(latency[i]) ? "returned before the signal"
                : String.format("%.1f ms%s", latency[i], finished[i] ? " (finished)" : ""));
      }
    }
  }
}
