package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.PointF;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * An app that ships an older copy of the classes (only the members the first natives needed):
 * the library loads beside them, and its five natives give there what they give here.
 */
class OlderJavaSideTest {
  @TempDir Path dir;

  @Test
  void theFiveNativesGiveTheSameResultsBesideTheOlderClasses() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("tilted");
    String missing = dir.resolve("missing.jpg").toString();
    Path frame = Fixtures.dir().resolve("frame.nv21");
    // The decoded size at 1/8, rounded up as the codec does.
    int refWidth = (photo.width + 7) / 8;
    int refHeight = (photo.height + 7) / 8;
    PointF[] vertices = Fixtures.scaled(photo.corners, 8);

    Path olderOut = Files.createDirectory(dir.resolve("older"));
    List<String> command = new ArrayList<>(List.of(
        System.getProperty("java.home") + "/bin/java", "-Xcheck:jni",
        "-XX:-CreateCoredumpOnCrash",
        "-Djava.library.path=" + System.getProperty("java.library.path"),
        "-cp", System.getProperty("rectifier.test.olderClassPath"),
        OlderJavaSideTest.class.getPackageName() + ".OlderSideProbe",
        photo.path, missing, frame.toString(), "640", "480", olderOut.toString(),
        Integer.toString(refWidth), Integer.toString(refHeight)));
    for (PointF v : vertices) {
      command.add(Float.toString(v.x));
      command.add(Float.toString(v.y));
    }
    // The library's log goes to stderr, the results to stdout.
    Path log = dir.resolve("probe.log");
    Process process = new ProcessBuilder(command).redirectError(log.toFile()).start();
    String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(process.waitFor(60, TimeUnit.SECONDS), "probe hangs");
    String errors = Files.readString(log);
    assertEquals(0, process.exitValue(), output + errors);
    assertTrue(!errors.contains("WARNING in native method"), errors);

    Map<String, String> older = new LinkedHashMap<>();
    for (String line : output.split("\n")) {
      int colon = line.indexOf(": ");
      older.put(line.substring(0, colon), line.substring(colon + 2));
    }

    Path out = Files.createDirectory(dir.resolve("full"));
    Map<String, String> full = new LinkedHashMap<>();
    byte[] nv21 = Files.readAllBytes(frame);
    full.put("extractQuads nv21", describe(QuadDetector.extractQuads(
        new ImageData(nv21, ImageData.FORMAT_NV21, 640, 480, null))));
    // A luminance frame made from bytes, not a buffer: a format the library does not read.
    full.put("extractQuads luminance", describe(QuadDetector.extractQuads(
        new ImageData(nv21, ImageData.FORMAT_LUMINANCE, 640, 480, null))));
    full.put("extractQuadsInFile", describe(QuadDetector.extractQuadsInFile(photo.path, 8)));
    full.put("extractQuadsInFile missing", describe(QuadDetector.extractQuadsInFile(missing, 8)));
    for (Method m : new Method[] {Method.AUTO, Method.OPTIMIZE_FOR_BW}) {
      Path enhanced = out.resolve("enhanced_" + m + ".jpg");
      full.put("enhanceFile " + m,
          ImageEnhancement.enhanceFile(photo.path, enhanced.toString(), m) + " "
              + digestOf(enhanced));
    }
    String unwritten = out.resolve("never.jpg").toString();
    full.put("enhanceFile missing",
        ImageEnhancement.enhanceFile(missing, unwritten, Method.AUTO) + " "
            + new File(unwritten).exists());
    Quadrilateral quad = new Quadrilateral(vertices, refWidth, refHeight);
    for (Method m : new Method[] {Method.AUTO, Method.OPTIMIZE_FOR_BW}) {
      Path page = out.resolve("page_" + m + ".jpg");
      full.put("rectifyJpeg " + m,
          quad.rectifyJpeg(photo.path, page.toString(), m, 90) + " " + digestOf(page));
      full.put("rectifyDownsampledJpeg " + m,
          describe(quad.rectifyDownsampledJpeg(photo.path, 4, m)));
    }
    full.put("rectifyJpeg missing",
        quad.rectifyJpeg(missing, unwritten, Method.NONE, 90) + " "
            + new File(unwritten).exists());
    full.put("rectifyDownsampledJpeg missing",
        describe(quad.rectifyDownsampledJpeg(missing, 4, Method.NONE)));

    assertEquals(full, older, output);
    // What the results are, beyond being the same: the frame's and the decoded photo's sizes as
    // reference frames, null for a format not read, the applied method and 4 bytes a pixel.
    assertTrue(full.get("extractQuads nv21").startsWith("640 x 480 |"));
    assertEquals("null", full.get("extractQuads luminance"));
    assertTrue(full.get("extractQuadsInFile").startsWith(refWidth + " x " + refHeight + " |"));
    assertTrue(full.get("rectifyJpeg OPTIMIZE_FOR_BW").startsWith("OPTIMIZE_FOR_BW "));
    assertEquals("null false", full.get("rectifyJpeg missing"));
    assertTrue(full.get("rectifyDownsampledJpeg missing").startsWith("8888 0 x 0 NONE 0 "));
    String[] page = full.get("rectifyDownsampledJpeg OPTIMIZE_FOR_BW").split(" ");
    assertEquals(4 * Integer.parseInt(page[1]) * Integer.parseInt(page[3]),
        Integer.parseInt(page[5]));
    assertNotNull(older.get("rectifyDownsampledJpeg AUTO"));
  }

  private static String describe(Quadrilateral q) {
    if (q == null) {
      return "null";
    }
    StringBuilder s = new StringBuilder().append(q.getRefWidth()).append(" x ")
        .append(q.getRefHeight());
    for (Line[] side :
        new Line[][] {q.getTopLines(), q.getRightLines(), q.getBottomLines(), q.getLeftLines()}) {
      s.append(" |");
      for (Line l : side) {
        s.append(' ').append(l.getPointX()).append(' ').append(l.getPointY()).append(' ')
            .append(l.getDirectionX()).append(' ').append(l.getDirectionY());
      }
    }
    return s.toString();
  }

  private static String describe(ImageData image) throws Exception {
    if (image == null) {
      return "null";
    }
    return image.getFormat() + " " + image.getWidth() + " x " + image.getHeight() + " "
        + image.getEnhancementMethod() + " " + image.getData().length + " "
        + hex(MessageDigest.getInstance("SHA-256").digest(image.getData()));
  }

  private static String digestOf(Path path) throws Exception {
    if (!Files.exists(path)) {
      return "no file";
    }
    return hex(MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(path)));
  }

  private static String hex(byte[] bytes) {
    StringBuilder s = new StringBuilder();
    for (byte b : bytes) {
      s.append(String.format("%02x", b & 0xff));
    }
    return s.toString();
  }
}
