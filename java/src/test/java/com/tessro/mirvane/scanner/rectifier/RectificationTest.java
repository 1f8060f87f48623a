package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.PointF;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.ValueSource;

class RectificationTest {
  private static final double PAGE_ASPECT = 297.0 / 210.0;
  // Layout correlation of a page rectified to good corners with the flat page it shows; a
  // mirrored or misplaced page scores far lower.
  private static final double SAME_PAGE = 0.8;

  @TempDir Path dir;

  static Fixtures.Photo photo() throws Exception {
    return Fixtures.photo("photo");
  }

  // Each row: method, the constant returned, the output's component count.
  @ParameterizedTest
  @CsvSource({
    "NONE, NONE, 3",
    "OPTIMIZE_FOR_COLOR, OPTIMIZE_FOR_COLOR, 3",
    "OPTIMIZE_FOR_BW, OPTIMIZE_FOR_BW, 1",
    "OPTIMIZE_FOR_COLOR_DRAWING, OPTIMIZE_FOR_COLOR_DRAWING, 3",
  })
  void rectifyJpegWritesTheKindOfJpegOfTheMethod(Method method, Method expected, int components)
      throws Exception {
    Path out = dir.resolve("page.jpg");
    Method applied = photo().trueQuad().rectifyJpeg(photo().path, out.toString(), method, 90);
    assertSame(expected, applied);
    int[] info = Fixtures.jpegInfo(out);
    assertEquals(components, info[2]);
    assertEquals(PAGE_ASPECT, (double) info[1] / info[0], 0.03);
  }

  @Test
  void rectifyJpegWithAutoWritesWhatTheChosenMethodWrites() throws Exception {
    Path out = dir.resolve("page.jpg");
    Method applied = photo().trueQuad().rectifyJpeg(photo().path, out.toString(), Method.AUTO, 90);
    assertNotEquals(Method.AUTO, applied);
    assertNotEquals(Method.NONE, applied);
    assertEquals(applied == Method.OPTIMIZE_FOR_BW ? 1 : 3, Fixtures.jpegInfo(out)[2]);
  }

  @ParameterizedTest
  @EnumSource(Method.class)
  void downsampledPageIsRgbaOfThePagesSize(Method method) throws Exception {
    ImageData page = photo().trueQuad().rectifyDownsampledJpeg(photo().path, 1, method);
    assertEquals(ImageData.FORMAT_RGBA_8888, page.getFormat());
    assertEquals(4L * page.getWidth() * page.getHeight(), page.getData().length);
    assertEquals(PAGE_ASPECT, (double) page.getHeight() / page.getWidth(), 0.03);
    if (method == Method.AUTO) {
      assertNotEquals(Method.AUTO, page.getEnhancementMethod());
    } else {
      assertSame(method, page.getEnhancementMethod());
    }
    boolean gray = page.getEnhancementMethod() == Method.OPTIMIZE_FOR_BW;
    byte[] d = page.getData();
    boolean anyColour = false;
    for (int i = 0; i < d.length; i += 4) {
      assertEquals((byte) 255, d[i + 3], "alpha");
      boolean grayPixel = d[i] == d[i + 1] && d[i + 1] == d[i + 2];
      if (gray) {
        assertTrue(grayPixel, "pixel " + i / 4);
      }
      anyColour |= !grayPixel;
    }
    assertEquals(!gray, anyColour);
  }

  @Test
  void scaleTwoGivesAboutHalfThePage() throws Exception {
    Quadrilateral q = photo().trueQuad();
    ImageData full = q.rectifyDownsampledJpeg(photo().path, 1, Method.NONE);
    ImageData half = q.rectifyDownsampledJpeg(photo().path, 2, Method.NONE);
    assertEquals(full.getWidth() / 2.0, half.getWidth(), 2);
    assertEquals(full.getHeight() / 2.0, half.getHeight(), 2);
  }

  @ParameterizedTest
  @CsvSource({"1, 640, 480", "2, 320, 240", "8, 80, 60"})
  void fullFrameGivesThePhotoItself(int scale, int width, int height) throws Exception {
    ImageData page =
        Fixtures.fullFrame(640, 480).rectifyDownsampledJpeg(photo().path, scale, Method.NONE);
    assertEquals(width, page.getWidth());
    assertEquals(height, page.getHeight());
    if (scale == 1) {
      BufferedImage photo = Fixtures.readPpm("photo.ppm");
      int[] expected = photo.getRGB(0, 0, width, height, null, 0, width);
      int[] actual = page.toArgbPixels();
      long diff = 0;
      for (int i = 0; i < expected.length; i++) {
        for (int shift = 0; shift < 24; shift += 8) {
          diff += Math.abs(((expected[i] >> shift) & 0xff) - ((actual[i] >> shift) & 0xff));
        }
      }
      double mean = diff / (3.0 * expected.length);
      assertTrue(mean < 1, "mean difference " + mean);
    }
  }

  @Test
  void counterClockwiseVerticesMirrorThePageAboutItsDiagonal() throws Exception {
    PointF[] c = photo().corners;
    Quadrilateral clockwise = photo().trueQuad();
    Quadrilateral mirrored = new Quadrilateral(new PointF[] {c[0], c[3], c[2], c[1]}, 640, 480);
    ImageData a = clockwise.rectifyDownsampledJpeg(photo().path, 1, Method.NONE);
    ImageData b = mirrored.rectifyDownsampledJpeg(photo().path, 1, Method.NONE);
    assertEquals(a.getWidth(), b.getHeight(), 1);
    assertEquals(a.getHeight(), b.getWidth(), 1);
    BufferedImage pa = Fixtures.toImage(a);
    BufferedImage pb = Fixtures.toImage(b);
    BufferedImage transposed = new BufferedImage(pb.getHeight(), pb.getWidth(), pb.getType());
    for (int y = 0; y < pb.getHeight(); y++) {
      for (int x = 0; x < pb.getWidth(); x++) {
        transposed.setRGB(y, x, pb.getRGB(x, y));
      }
    }
    BufferedImage flat = Fixtures.readPpm("photo_page.ppm");
    assertTrue(Fixtures.pageCorrelation(flat, pa) > SAME_PAGE);
    assertTrue(Fixtures.pageCorrelation(flat, transposed) > SAME_PAGE);
    assertTrue(Fixtures.pageCorrelation(pa, transposed) > 0.95);
  }

  @Test
  void unreadablePhotoGivesNullOrAnEmptyPage() throws Exception {
    Path garbage = dir.resolve("garbage.jpg");
    Files.write(garbage, "GIF89a".getBytes("UTF-8"));
    Quadrilateral q = photo().trueQuad();
    for (Path in : new Path[] {dir.resolve("missing.jpg"), garbage}) {
      Path out = dir.resolve("page.jpg");
      assertNull(q.rectifyJpeg(in.toString(), out.toString(), Method.NONE, 90));
      assertFalse(Files.exists(out));
      ImageData page = q.rectifyDownsampledJpeg(in.toString(), 2, Method.OPTIMIZE_FOR_BW);
      assertEquals(0, page.getWidth());
      assertEquals(0, page.getHeight());
      assertEquals(0, page.getData().length);
    }
  }

  @Test
  void outputThatCannotBeWrittenGivesNull() throws Exception {
    Path out = dir.resolve("missing/page.jpg");
    assertNull(photo().trueQuad().rectifyJpeg(photo().path, out.toString(), Method.NONE, 90));
    Path existing = Files.createDirectories(dir.resolve("a directory"));
    assertNull(photo().trueQuad().rectifyJpeg(photo().path, existing.toString(), Method.NONE, 90));
    assertTrue(Files.isDirectory(existing));
    try (var files = Files.list(dir)) {
      assertEquals(1, files.count(), "no temporary file left");
    }
  }

  @Test
  void nullArgumentsThrowAndWriteNothing() throws Exception {
    Quadrilateral q = photo().trueQuad();
    String in = photo().path;
    String out = dir.resolve("page.jpg").toString();
    DetectionTest.assertNpe("inputPath", () -> q.rectifyJpeg(null, out, Method.NONE, 90));
    DetectionTest.assertNpe("outputPath", () -> q.rectifyJpeg(in, null, Method.NONE, 90));
    DetectionTest.assertNpe("method", () -> q.rectifyJpeg(in, out, null, 90));
    DetectionTest.assertNpe("inputPath", () -> q.rectifyDownsampledJpeg(null, 1, Method.NONE));
    DetectionTest.assertNpe("method", () -> q.rectifyDownsampledJpeg(in, 1, null));
    assertFalse(Files.exists(dir.resolve("page.jpg")));
  }

  @ParameterizedTest
  @ValueSource(ints = {0, -2, Integer.MIN_VALUE})
  void scaleBelowOneIsRefused(int scale) throws Exception {
    assertThrows(
        IllegalArgumentException.class,
        () -> photo().trueQuad().rectifyDownsampledJpeg(photo().path, scale, Method.NONE));
  }

  @Test
  void hugeScaleIsTheLargestReduction() throws Exception {
    Quadrilateral q = photo().trueQuad();
    ImageData eighth = q.rectifyDownsampledJpeg(photo().path, 8, Method.NONE);
    for (int scale : new int[] {32767, 65537, Integer.MAX_VALUE}) {
      ImageData page = q.rectifyDownsampledJpeg(photo().path, scale, Method.NONE);
      assertEquals(eighth.getWidth(), page.getWidth(), "scale " + scale);
      assertArrayEquals(eighth.getData(), page.getData(), "scale " + scale);
    }
  }

  @Test
  void quadrilateralWithoutAReferenceSizeGivesNullAndNoFile() throws Exception {
    Path out = dir.resolve("page.jpg");
    for (int[] ref : new int[][] {{0, 480}, {640, 0}, {0, 0}}) {
      // The public constructor refuses these sizes; the natives must still cope with them.
      Quadrilateral q = photo().trueQuad();
      Fixtures.withField(q, "refWidth", ref[0]);
      Fixtures.withField(q, "refHeight", ref[1]);
      assertNull(q.rectifyJpeg(photo().path, out.toString(), Method.NONE, 90));
      assertNull(q.rectifyDownsampledJpeg(photo().path, 1, Method.NONE));
    }
    assertFalse(Files.exists(out));
  }

  @Test
  void degenerateVerticesGiveNoFileAndAnEmptyPage() throws Exception {
    PointF p = new PointF(100, 100);
    Path out = dir.resolve("page.jpg");
    PointF nan = new PointF(Float.NaN, 3);
    for (PointF[] vertices :
        new PointF[][] {{p, p, p, p}, {nan, nan, nan, nan}, {p, new PointF(200, 100), new PointF(300, 100), p}}) {
      // Moved into place: the constructor refuses non-finite vertices.
      Quadrilateral q = photo().trueQuad();
      for (int i = 0; i < 4; i++) {
        q.setVertex(i, vertices[i].x, vertices[i].y);
      }
      assertNull(q.rectifyJpeg(photo().path, out.toString(), Method.AUTO, 90));
      ImageData page = q.rectifyDownsampledJpeg(photo().path, 1, Method.AUTO);
      assertEquals(0, page.getData().length);
    }
    assertFalse(Files.exists(out));
  }

  @Test
  void quadrilateralWhoseGetVerticesThrowsPassesTheExceptionOn() throws Exception {
    // A broken object from the app's side: getVertices() runs past its coordinate arrays.
    Quadrilateral q = Fixtures.withField(photo().trueQuad(), "xs", new float[2]);
    Path out = dir.resolve("page.jpg");
    assertThrows(
        ArrayIndexOutOfBoundsException.class,
        () -> q.rectifyJpeg(photo().path, out.toString(), Method.NONE, 90));
    assertThrows(
        ArrayIndexOutOfBoundsException.class,
        () -> q.rectifyDownsampledJpeg(photo().path, 1, Method.NONE));
    assertFalse(Files.exists(out));
  }

  // End to end, as an app does it: detect, let the user move a corner, rectify.
  @ParameterizedTest
  @CsvSource({"sample, 4, 2", "tilted, 2, 1", "photo, 1, 1"})
  void detectEditAndRectifyGivesThePage(String name, int detectScale, int rectifyScale)
      throws Exception {
    Fixtures.Photo photo = name.equals("sample") ? Fixtures.sample() : Fixtures.photo(name);
    Quadrilateral q = QuadDetector.extractQuadsInFile(photo.path, detectScale);
    assertNotNull(q);
    assertEquals(photo.width / detectScale, q.getRefWidth());
    float tolerance = 0.01f * (float) Math.hypot(q.getRefWidth(), q.getRefHeight());
    Fixtures.assertVerticesNear(Fixtures.scaled(photo.corners, detectScale), q, tolerance);
    // The user drags the top-left corner to where it really is.
    q.setVertex(
        Quadrilateral.TOP_LEFT,
        photo.corners[0].x / detectScale,
        photo.corners[0].y / detectScale);
    BufferedImage flat = Fixtures.readPpm(name + "_page.ppm");
    for (Method method : Method.values()) {
      ImageData page = q.rectifyDownsampledJpeg(photo.path, rectifyScale, method);
      assertEquals(PAGE_ASPECT, (double) page.getHeight() / page.getWidth(), 0.04, method.name());
      double r = Fixtures.pageCorrelation(flat, Fixtures.toImage(page));
      assertTrue(r > SAME_PAGE, method + ": correlation " + r);
    }
  }


  @Test
  void sampleRectifiesAtFullSizeWithAuto() throws Exception {
    Fixtures.Photo sample = Fixtures.sample();
    Path out = dir.resolve("sample_page.jpg");
    Method applied = sample.trueQuad().rectifyJpeg(sample.path, out.toString(), Method.AUTO, 85);
    assertNotEquals(Method.AUTO, applied);
    int[] info = Fixtures.jpegInfo(out);
    assertEquals(applied == Method.OPTIMIZE_FOR_BW ? 1 : 3, info[2]);
    assertEquals(PAGE_ASPECT, (double) info[1] / info[0], 0.03);
    // The page spans about the true corners' extent: around 800 pixels wide.
    assertTrue(info[0] > 700 && info[0] < 1100, "width " + info[0]);
    // Read back through the library itself: a full-frame NONE rectification is the identity.
    ImageData page =
        Fixtures.fullFrame(info[0], info[1]).rectifyDownsampledJpeg(out.toString(), 1, Method.NONE);
    assertTrue(
        Fixtures.pageCorrelation(Fixtures.readPpm("sample_page.ppm"), Fixtures.toImage(page))
            > SAME_PAGE);
  }

  // What the javadoc says of quality: clamped to 1 ... 100.
  @ParameterizedTest(name = "quality {0} as {1}")
  @CsvSource({"0, 1", "-5, 1", "101, 100", "1000, 100"})
  void qualityOutsideOneToHundredIsClamped(int quality, int clamped) throws Exception {
    Fixtures.Photo photo = Fixtures.photo("photo");
    Path given = dir.resolve("given.jpg");
    Path expected = dir.resolve("expected.jpg");
    assertNotNull(photo.trueQuad().rectifyJpeg(photo.path, given.toString(), Method.NONE, quality));
    assertNotNull(
        photo.trueQuad().rectifyJpeg(photo.path, expected.toString(), Method.NONE, clamped));
    assertArrayEquals(Files.readAllBytes(expected), Files.readAllBytes(given));
  }

  // A page less than a pixel across has no pixels but keeps its other side.
  @ParameterizedTest(name = "{0}")
  @CsvSource({
    "vertical sliver, 100, 100, 100.2, 100, 100.2, 300, 100, 300, 0, 200",
    "horizontal sliver, 100, 100, 300, 100, 300, 100.2, 100, 100.2, 200, 0",
  })
  void aSliverOfAPageKeepsItsOtherSide(String name, float x0, float y0, float x1, float y1,
      float x2, float y2, float x3, float y3, int width, int height) throws Exception {
    Fixtures.Photo photo = Fixtures.photo("photo");
    Quadrilateral q = new Quadrilateral(new PointF[] {
      new PointF(x0, y0), new PointF(x1, y1), new PointF(x2, y2), new PointF(x3, y3)
    }, photo.width, photo.height);
    ImageData page = q.rectifyDownsampledJpeg(photo.path, 1, Method.NONE);
    assertEquals(width, page.getWidth());
    assertEquals(height, page.getHeight());
    assertEquals(0, page.getData().length);
    assertTrue(page.isEmpty());
    RectifiedPage into = q.rectifyDownsampledJpegInto(photo.path, 1, Method.NONE,
        java.nio.ByteBuffer.allocateDirect(16), null);
    assertEquals(width, into.getWidth());
    assertEquals(height, into.getHeight());
    assertTrue(into.isWritten());
    assertTrue(into.isEmpty());
  }
}
