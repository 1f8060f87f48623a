package com.tessro.mirvane.scanner.rectifier;

import android.graphics.PointF;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.io.File;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * Prints what each file-reading native spends on each JPEG of a directory (made by {@code
 * make_hostile_jpegs claims DIR}): wall time and the growth of the process's peak resident memory
 * over the call, which the kernel's peak is reset for before each. It checks nothing. Run by hand
 * with the test JVM's options and the directory as its argument.
 */
public final class HostileCostProbe {
  private HostileCostProbe() {}

  private interface Call {
    Object run() throws Exception;
  }

  private static long statusKb(String key) throws Exception {
    for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
      if (line.startsWith(key + ":")) {
        return Long.parseLong(line.replaceAll("[^0-9]", ""));
      }
    }
    return -1;
  }

  private static double worstMb;
  private static double worstMs;
  private static String worstMbCell = "";
  private static String worstMsCell = "";

  private static void measure(String file, String what, Call call) throws Exception {
    System.gc();
    // Resets the peak to the current resident size.
    Files.write(Paths.get("/proc/self/clear_refs"), "5".getBytes());
    long before = statusKb("VmRSS");
    long t0 = System.nanoTime();
    Object result;
    try {
      result = call.run();
    } catch (Exception | OutOfMemoryError e) {
      result = e.getClass().getSimpleName() + ": " + e.getMessage();
    }
    double ms = (System.nanoTime() - t0) / 1e6;
    double mb = (statusKb("VmHWM") - before) / 1024.0;
    String shown = result == null ? "null" : result.toString();
    if (shown.length() > 70) {
      shown = shown.substring(0, 70);
    }
    System.out.printf("%-52s %-28s %8.1f %8.1f  %s%n", file, what, mb, ms, shown);
    if (mb > worstMb) {
      worstMb = mb;
      worstMbCell = file + " " + what;
    }
    if (ms > worstMs) {
      worstMs = ms;
      worstMsCell = file + " " + what;
    }
  }

  /**
   * Runs the measurements.
   *
   * @param args the directory of JPEG files
   * @throws Exception if the directory cannot be read
   */
  public static void main(String[] args) throws Exception {
    Path dir = Paths.get(args[0]);
    List<Path> files;
    try (Stream<Path> s = Files.list(dir)) {
      files = s.filter(p -> p.toString().endsWith(".jpg")).sorted().collect(Collectors.toList());
    }
    Path out = Files.createTempDirectory("hostile_cost").resolve("out.jpg");
    ByteBuffer buffer = ByteBuffer.allocateDirect(64 << 20);
    Pattern size = Pattern.compile("claim_(\\d+)x(\\d+)_");
    System.out.printf("%-52s %-28s %8s %8s  %s%n", "file", "native", "peak_MB", "ms", "result");
    for (Path p : files) {
      String in = p.toString();
      String name = p.getFileName().toString();
      Matcher m = size.matcher(name);
      int w = 4000;
      int h = 3000;
      if (m.find()) {
        w = Integer.parseInt(m.group(1));
        h = Integer.parseInt(m.group(2));
      }
      PointF[] vertices = {new PointF(0, 0), new PointF(w, 0), new PointF(w, h), new PointF(0, h)};
      Quadrilateral whole = new Quadrilateral(vertices, w, h);
      for (int scale : new int[] {1, 8}) {
        measure(name, "extractQuadsInFile 1/" + scale,
            () -> QuadDetector.extractQuadsInFile(in, scale));
        measure(name, "extractQuadsInFile acc 1/" + scale,
            () -> QuadDetector.extractQuadsInFile(in, scale, QuadDetector.DETECTOR_ACCURATE));
        measure(name, "rectifyDownsampledJpeg 1/" + scale,
            () -> whole.rectifyDownsampledJpeg(in, scale, Method.NONE));
        measure(name, "rectifyDownsampledJpegInto 1/" + scale,
            () -> whole.rectifyDownsampledJpegInto(in, scale, Method.NONE, buffer, null));
        measure(name, "DocumentScanner.scan 1/" + scale, () -> {
          ScanOptions options = new ScanOptions.Builder().setOutputFile(out.toString())
              .setScale(scale).setWholePhotoIfNoPage(true).build();
          return DocumentScanner.scan(in, options);
        });
      }
      measure(name, "enhanceFile", () -> ImageEnhancement.enhanceFile(in, out.toString(),
          Method.AUTO));
      measure(name, "rectifyJpeg", () -> whole.rectifyJpeg(in, out.toString(), Method.NONE, 90));
      measure(name, "readJpegInfo", () -> QuadDetector.readJpegInfo(in));
      new File(out.toString()).delete();
    }
    System.out.printf("worst peak growth: %.1f MB (%s); worst time: %.1f ms (%s)%n", worstMb,
        worstMbCell, worstMs, worstMsCell);
  }
}
