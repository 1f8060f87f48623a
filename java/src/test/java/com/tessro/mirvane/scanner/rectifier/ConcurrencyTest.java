package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class ConcurrencyTest {
  private static final int THREADS = 8;
  private static final int ROUNDS = 2;
  private static final int LOOP_CALLS = 1000;
  private static final long PROBE_TIMEOUT_SECONDS = 120;

  @TempDir Path dir;

  /** Everything one round of detection, enhancement and rectification gives. */
  private static final class Results {
    Line[][] sides;
    Method enhanced;
    byte[] enhancedFile;
    Method rectified;
    byte[] page;
  }

  private static Results round(Path out) throws Exception {
    Results r = new Results();
    Quadrilateral q = QuadDetector.extractQuads(ImageData.fromNv21(DetectionTest.frameBytes(), 640, 480));
    r.sides = new Line[][] {q.getTopLines(), q.getRightLines(), q.getBottomLines(), q.getLeftLines()};
    r.enhanced = ImageEnhancement.enhanceFile(Fixtures.path("photo.jpg"), out.toString(), Method.AUTO);
    r.enhancedFile = Files.readAllBytes(out);
    Fixtures.Photo tilted = Fixtures.photo("tilted");
    ImageData page = tilted.trueQuad().rectifyDownsampledJpeg(tilted.path, 2, Method.OPTIMIZE_FOR_BW);
    r.rectified = page.getEnhancementMethod();
    r.page = page.getData();
    return r;
  }

  @Test
  void eightThreadsAtOnceGiveWhatOneThreadGives() throws Exception {
    Results expected = round(dir.resolve("single.jpg"));
    ExecutorService pool = Executors.newFixedThreadPool(THREADS);
    try {
      CountDownLatch start = new CountDownLatch(1);
      List<Future<List<Results>>> futures = new ArrayList<>();
      for (int t = 0; t < THREADS; t++) {
        Path out = dir.resolve("thread" + t + ".jpg");
        futures.add(
            pool.submit(
                () -> {
                  start.await();
                  List<Results> results = new ArrayList<>();
                  for (int i = 0; i < ROUNDS; i++) {
                    results.add(round(out));
                  }
                  return results;
                }));
      }
      start.countDown();
      for (Future<List<Results>> f : futures) {
        for (Results r : f.get(120, TimeUnit.SECONDS)) {
          for (int s = 0; s < 4; s++) {
            assertArrayEquals(expected.sides[s], r.sides[s]);
          }
          assertEquals(expected.enhanced, r.enhanced);
          assertArrayEquals(expected.enhancedFile, r.enhancedFile);
          assertEquals(expected.rectified, r.rectified);
          assertArrayEquals(expected.page, r.page);
        }
      }
    } finally {
      pool.shutdownNow();
    }
  }

  // Each call's local references must be gone when it returns, on the failing paths too:
  // -Xcheck:jni reports any that pile up, and the test registration fails on its warnings.
  @Test
  void aThousandCallsInALoop() throws Exception {
    byte[] frame = DetectionTest.frameBytes();
    // A small frame keeps a thousand detections quick.
    ImageData small = ImageData.fromNv21(frame, 16, 12);
    Quadrilateral q = Fixtures.photo("photo").trueQuad();
    String photo = Fixtures.path("photo.jpg");
    String missing = dir.resolve("missing.jpg").toString();
    String out = dir.resolve("out.jpg").toString();
    // One call per turn, taking the natives and their failing paths in turn.
    for (int i = 0; i < LOOP_CALLS; i++) {
      switch (i % 7) {
        case 0:
          assertEquals(16, QuadDetector.extractQuads(small).getRefWidth());
          break;
        case 1:
          assertTrue(q.rectifyDownsampledJpeg(photo, 8, Method.NONE).getWidth() > 0);
          break;
        case 2:
          assertNull(q.rectifyJpeg(missing, out, Method.AUTO, 90));
          break;
        case 3:
          assertNull(ImageEnhancement.enhanceFile(missing, out, Method.NONE));
          break;
        case 4:
          assertNull(QuadDetector.extractQuadsInFile(missing, 8));
          break;
        case 5:
          assertThrows(NullPointerException.class, () -> q.rectifyDownsampledJpeg(photo, 8, null));
          break;
        default:
          assertThrows(IllegalArgumentException.class, () -> QuadDetector.extractQuadsInFile(photo, 0));
          break;
      }
    }
  }

  @Test
  void smallJavaHeapEndsTheFullSizePageInAnOutOfMemoryError() throws Exception {
    List<String> command =
        List.of(
            System.getProperty("java.home") + "/bin/java",
            "-Xmx32m",
            "-Xcheck:jni",
            "-XX:-CreateCoredumpOnCrash",
            "-Djava.library.path=" + System.getProperty("java.library.path"),
            "-cp",
            System.getProperty("java.class.path"),
            OutOfMemoryProbe.class.getName(),
            Fixtures.path("big.jpg"));
    Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
    String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(process.waitFor(PROBE_TIMEOUT_SECONDS, TimeUnit.SECONDS), "probe hangs");
    assertEquals(OutOfMemoryProbe.RAN_OUT, process.exitValue(), output);
    assertTrue(output.contains("out of memory") && output.contains("recovered"), output);
    assertTrue(!output.contains("WARNING in native method"), output);
  }
}
