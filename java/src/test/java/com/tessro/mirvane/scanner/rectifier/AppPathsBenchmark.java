package com.tessro.mirvane.scanner.rectifier;

import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import javax.imageio.ImageIO;

/**
 * Prints what the calls cost on this machine and how soon a cancelled rectification returns; it
 * checks nothing. Run by hand, with the test JVM's options and the fixture directory as its
 * argument: it makes a 48-megapixel photo there (8000 x 6000) from big.jpg the first time.
 */
public final class AppPathsBenchmark {
  private static final int ROUNDS = 5;

  private AppPathsBenchmark() {}

  private interface Call {
    void run() throws Exception;
  }

  private static double medianMs(Call call) throws Exception {
    call.run();
    double[] ms = new double[ROUNDS];
    for (int i = 0; i < ROUNDS; i++) {
      long t0 = System.nanoTime();
      call.run();
      ms[i] = (System.nanoTime() - t0) / 1e6;
    }
    Arrays.sort(ms);
    return ms[ROUNDS / 2];
  }

  static String photo48(Path dir) throws Exception {
    Path path = dir.resolve("huge.jpg");
    if (!Files.exists(path)) {
      BufferedImage big = ImageIO.read(dir.resolve("big.jpg").toFile());
      BufferedImage huge = new BufferedImage(8000, 6000, BufferedImage.TYPE_INT_RGB);
      Graphics2D g = huge.createGraphics();
      g.drawImage(big, 0, 0, 8000, 6000, null);
      g.dispose();
      ImageIO.write(huge, "jpg", new File(path.toString()));
    }
    return path.toString();
  }

  /**
   * Runs the measurements.
   *
   * @param args the fixture directory
   * @throws Exception if a fixture cannot be read or made
   */
  public static void main(String[] args) throws Exception {
    Path dir = Paths.get(args[0]);
    String out = dir.resolve("bench_page.jpg").toString();
    byte[] nv21 = Files.readAllBytes(dir.resolve("frame.nv21"));
    ImageData packed = ImageData.fromNv21(nv21, 640, 480);
    ImageData strided = ImageData.fromLuminance(AppPathsTest.plane(nv21, 640, 480, 704), 640, 480, 704);
    System.out.printf("640x480 extractQuads NV21 %.2f ms, strided plane %.2f ms%n",
        medianMs(() -> QuadDetector.extractQuads(packed)),
        medianMs(() -> QuadDetector.extractQuads(strided)));

    String[][] photos = {{"12 MP", dir.resolve("big.jpg").toString(), "4000", "3000"},
                         {"48 MP", photo48(dir), "8000", "6000"}};
    for (String[] p : photos) {
      int w = Integer.parseInt(p[2]);
      int h = Integer.parseInt(p[3]);
      Quadrilateral q = Fixtures.fullFrame(w, h);
      ByteBuffer buffer = ByteBuffer.allocateDirect(4 * w * h);
      System.out.printf("%s extractQuadsInFile 1/8 %.0f ms%n", p[0],
          medianMs(() -> QuadDetector.extractQuadsInFile(p[1], 8)));
      for (Method m : new Method[] {Method.NONE, Method.AUTO}) {
        System.out.printf("%s %s rectifyJpeg %.0f ms, rectifyDownsampledJpegInto 1/1 %.0f ms, 1/4 %.0f ms%n",
            p[0], m,
            medianMs(() -> q.rectifyJpeg(p[1], out, m, 90)),
            medianMs(() -> q.rectifyDownsampledJpegInto(p[1], 1, m, buffer, null)),
            medianMs(() -> q.rectifyDownsampledJpegInto(p[1], 4, m, buffer, null)));
      }
    }

    // Latency: the signal is set at a point spread over the call, from another thread.
    Quadrilateral q = Fixtures.fullFrame(8000, 6000);
    String huge = photos[1][1];
    ByteBuffer buffer = ByteBuffer.allocateDirect(4 * 8000 * 6000);
    long full = (long) (medianMs(() -> q.rectifyJpeg(huge, out, Method.AUTO, 90)) * 1e6);
    for (String call : new String[] {"rectifyJpeg", "rectifyDownsampledJpegInto"}) {
      int rounds = 20;
      double[] latency = new double[rounds];
      for (int i = 0; i < rounds; i++) {
        Cancellation signal = new Cancellation();
        long delay = full * (i + 1) / (rounds + 2);
        long[] cancelledAt = new long[1];
        Thread canceller = new Thread(() -> {
          long start = System.nanoTime();
          while (System.nanoTime() - start < delay) {
            Thread.onSpinWait();
          }
          cancelledAt[0] = System.nanoTime();
          signal.cancel();
        });
        Object result;
        canceller.start();
        if (call.equals("rectifyJpeg")) {
          result = q.rectifyJpeg(huge, out, Method.AUTO, 90, signal);
        } else {
          result = q.rectifyDownsampledJpegInto(huge, 1, Method.AUTO, buffer, signal);
        }
        long returned = System.nanoTime();
        canceller.join();
        latency[i] = result == null ? (returned - cancelledAt[0]) / 1e6 : Double.NaN;
      }
      // Rounds that ended before their signal are left out.
      double[] cancelled = Arrays.stream(latency).filter(v -> !Double.isNaN(v)).sorted().toArray();
      int n = cancelled.length;
      System.out.printf("48 MP %s cancel latency over %d cancelled points of a %.0f ms call: min %.1f, median %.1f, max %.1f ms%n",
          call, n, full / 1e6, cancelled[0], cancelled[n / 2], cancelled[n - 1]);
    }
  }
}
