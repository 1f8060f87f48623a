package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class DetectionTest {
  private static final int FRAME_WIDTH = 640;
  private static final int FRAME_HEIGHT = 480;

  static byte[] frameBytes() throws Exception {
    return Files.readAllBytes(Fixtures.dir().resolve("frame.nv21"));
  }

  @Test
  void nv21FrameGivesTheNativeSidesInTheFramesPixels() throws Exception {
    Quadrilateral q =
        QuadDetector.extractQuads(ImageData.fromNv21(frameBytes(), FRAME_WIDTH, FRAME_HEIGHT));
    assertNotNull(q);
    assertEquals(FRAME_WIDTH, q.getRefWidth());
    assertEquals(FRAME_HEIGHT, q.getRefHeight());
    // Same lengths, same lines in the same order, each made as (px, py, dx, dy).
    Fixtures.assertSides(Fixtures.nativeLines("frame.lines"), q);
    Fixtures.assertVerticesNear(Fixtures.photo("photo").corners, q, 4);
  }

  @Test
  void onlyTheLuminancePlaneIsRead() throws Exception {
    byte[] frame = frameBytes();
    byte[] noisyChroma = frame.clone();
    Random random = new Random(1);
    for (int i = FRAME_WIDTH * FRAME_HEIGHT; i < noisyChroma.length; i++) {
      noisyChroma[i] = (byte) random.nextInt();
    }
    byte[] lumaOnly = Arrays.copyOf(frame, FRAME_WIDTH * FRAME_HEIGHT);
    Quadrilateral expected =
        QuadDetector.extractQuads(ImageData.fromNv21(frame, FRAME_WIDTH, FRAME_HEIGHT));
    for (byte[] bytes : new byte[][] {noisyChroma, lumaOnly}) {
      Quadrilateral q =
          QuadDetector.extractQuads(ImageData.fromNv21(bytes, FRAME_WIDTH, FRAME_HEIGHT));
      assertArrayEquals(expected.getTopLines(), q.getTopLines());
      assertArrayEquals(expected.getLeftLines(), q.getLeftLines());
    }
  }

  @Test
  void aPhotoIsAFoundDocumentWithItsScore() throws Exception {
    Quadrilateral frame =
        QuadDetector.extractQuads(ImageData.fromNv21(frameBytes(), FRAME_WIDTH, FRAME_HEIGHT));
    Quadrilateral file = QuadDetector.extractQuadsInFile(Fixtures.path("big.jpg"), 8);
    for (Quadrilateral q : new Quadrilateral[] {frame, file}) {
      assertTrue(q.isDocumentFound());
      assertTrue(q.getScore() >= 0.2f && q.getScore() <= 1, "score " + q.getScore());
      assertTrue(q.getConfidence() >= 0.5f && q.getConfidence() <= 1, "confidence " + q.getConfidence());
    }
    // Editing the outline keeps the detector's verdict.
    float confidence = frame.getConfidence();
    frame.setVertex(Quadrilateral.TOP_LEFT, 1, 1);
    assertTrue(frame.isDocumentFound());
    assertEquals(confidence, frame.getConfidence());
  }

  // Pictures without a page's edges still get lines (the sides are what they always were), but
  // no document.
  @ParameterizedTest
  @CsvSource({"uniform, 0", "noise, 2", "noise, 40", "empty, 0"})
  void noPageNoDocument(String kind, int noise) {
    int w = kind.equals("empty") ? 0 : FRAME_WIDTH;
    int h = kind.equals("empty") ? 0 : FRAME_HEIGHT;
    byte[] frame = new byte[w * h * 3 / 2];
    Random random = new Random(3);
    for (int i = 0; i < w * h; i++) {
      frame[i] = (byte) (128 + (noise == 0 ? 0 : random.nextInt(2 * noise + 1) - noise));
    }
    Quadrilateral q = QuadDetector.extractQuads(ImageData.fromNv21(frame, w, h));
    assertNotNull(q);
    assertEquals(false, q.isDocumentFound(), kind + " " + noise);
    assertTrue(q.getConfidence() < 0.5f, kind + " " + noise + ": confidence " + q.getConfidence());
    assertTrue(q.getTopLines().length >= 1);
    if (w == 0) {
      assertEquals(0f, q.getScore());
    }
  }

  // The default mode of the overloads is the plain native, line for line.
  @Test
  void defaultDetectorOverloadsGiveTheSameQuadrilateral() throws Exception {
    ImageData frame = ImageData.fromNv21(frameBytes(), FRAME_WIDTH, FRAME_HEIGHT);
    Quadrilateral plain = QuadDetector.extractQuads(frame);
    Quadrilateral mode = QuadDetector.extractQuads(frame, QuadDetector.DETECTOR_DEFAULT);
    Quadrilateral file = QuadDetector.extractQuadsInFile(Fixtures.path("big.jpg"), 8);
    Quadrilateral fileMode =
        QuadDetector.extractQuadsInFile(Fixtures.path("big.jpg"), 8, QuadDetector.DETECTOR_DEFAULT);
    for (Quadrilateral[] pair : new Quadrilateral[][] {{plain, mode}, {file, fileMode}}) {
      assertArrayEquals(pair[0].getTopLines(), pair[1].getTopLines());
      assertArrayEquals(pair[0].getRightLines(), pair[1].getRightLines());
      assertArrayEquals(pair[0].getBottomLines(), pair[1].getBottomLines());
      assertArrayEquals(pair[0].getLeftLines(), pair[1].getLeftLines());
      assertEquals(pair[0].getScore(), pair[1].getScore());
    }
    assertThrows(IllegalArgumentException.class, () -> QuadDetector.extractQuads(frame, 2));
    assertThrows(
        IllegalArgumentException.class,
        () -> QuadDetector.extractQuadsInFile(Fixtures.path("big.jpg"), 8, -1));
  }

  // A page that differs from its desk in colour only: the accurate detector finds it in the
  // NV21 frame's chroma and in the JPEG's colour, the default one sees no edges.
  @Test
  void accurateDetectorFindsAColourOnlyPage() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("colour");
    byte[] bytes = Files.readAllBytes(Fixtures.dir().resolve("colour.nv21"));
    ImageData frame = ImageData.fromNv21(bytes, photo.width, photo.height);
    Quadrilateral fromFrame = QuadDetector.extractQuads(frame, QuadDetector.DETECTOR_ACCURATE);
    Quadrilateral fromFile =
        QuadDetector.extractQuadsInFile(photo.path, 1, QuadDetector.DETECTOR_ACCURATE);
    float tolerance = 0.02f * (float) Math.hypot(photo.width, photo.height);
    for (Quadrilateral q : new Quadrilateral[] {fromFrame, fromFile}) {
      assertTrue(q.isDocumentFound());
      assertTrue(q.getConfidence() >= 0.5f, "confidence " + q.getConfidence());
      assertEquals(photo.width, q.getRefWidth());
      Fixtures.assertVerticesNear(photo.corners, q, tolerance);
    }
    // Luminance alone (no chroma in a luminance frame, or the default detector) is not enough.
    Quadrilateral plain = QuadDetector.extractQuads(frame);
    assertEquals(false, plain.isDocumentFound() && near(plain, photo, tolerance));
  }

  private static boolean near(Quadrilateral q, Fixtures.Photo photo, float tolerance) {
    for (int i = 0; i < 4; i++) {
      if (Math.hypot(q.getVertex(i).x - photo.corners[i].x, q.getVertex(i).y - photo.corners[i].y)
          > tolerance) {
        return false;
      }
    }
    return true;
  }

  @Test
  void constructedQuadrilateralsAreNoDetection() throws Exception {
    Quadrilateral q = Fixtures.photo("photo").trueQuad();
    assertEquals(false, q.isDocumentFound());
    assertEquals(0f, q.getScore());
    assertEquals(0f, q.getConfidence());
    Line[] none = new Line[0];
    Quadrilateral fromLines = new Quadrilateral(none, none, none, none, 10, 10);
    assertEquals(false, fromLines.isDocumentFound());
  }

  @ParameterizedTest
  @ValueSource(ints = {ImageData.FORMAT_RGBA_8888, 0, 16, 842094169})
  void otherFormatsGiveNull(int format) throws Exception {
    byte[] data = new byte[4 * FRAME_WIDTH * FRAME_HEIGHT];
    assertNull(
        QuadDetector.extractQuads(new ImageData(data, format, FRAME_WIDTH, FRAME_HEIGHT, null)));
  }

  @Test
  void jpegAtScaleEightGivesTheReducedFrame() throws Exception {
    Quadrilateral q = QuadDetector.extractQuadsInFile(Fixtures.path("big.jpg"), 8);
    assertEquals(500, q.getRefWidth());
    assertEquals(375, q.getRefHeight());
    Fixtures.assertSides(Fixtures.nativeLines("big8.lines"), q);
    Fixtures.assertVerticesNear(
        Fixtures.scaled(Fixtures.photo("big").corners, 8), q, 3);
  }


  // Scales beyond the readers' 16 bits are the largest reduction (1/8), not wrapped: 65537
  // would wrap to 1, the full 4000 x 3000.
  @ParameterizedTest
  @CsvSource({"1, 4000", "2, 2000", "8, 500", "32767, 500", "32768, 500", "65537, 500"})
  void scaleSetsTheReferenceSize(int scale, int refWidth) {
    Quadrilateral q = QuadDetector.extractQuadsInFile(Fixtures.path("big.jpg"), scale);
    assertEquals(refWidth, q.getRefWidth());
    assertEquals(refWidth * 3 / 4, q.getRefHeight());
  }

  @ParameterizedTest
  @ValueSource(ints = {0, -1, Integer.MIN_VALUE})
  void scaleBelowOneIsRefused(int scale) {
    IllegalArgumentException e =
        assertThrows(
            IllegalArgumentException.class,
            () -> QuadDetector.extractQuadsInFile(Fixtures.path("photo.jpg"), scale));
    assertTrue(e.getMessage().contains("scale"), e.getMessage());
  }

  @Test
  void unreadableFilesGiveNull(@TempDir Path dir) throws Exception {
    Path garbage = dir.resolve("garbage.jpg");
    Files.write(garbage, "not a JPEG at all".getBytes("UTF-8"));
    Path cut = dir.resolve("cut.jpg");
    byte[] photo = Files.readAllBytes(Fixtures.dir().resolve("photo.jpg"));
    Files.write(cut, Arrays.copyOf(photo, 100));
    for (Path p : new Path[] {dir.resolve("missing.jpg"), garbage, cut}) {
      assertNull(QuadDetector.extractQuadsInFile(p.toString(), 1), p.toString());
    }
  }

  @Test
  void nullArgumentsThrowNullPointerExceptionsNamingThem() throws Exception {
    assertNpe("path", () -> QuadDetector.extractQuadsInFile(null, 8));
    assertNpe("frame", () -> QuadDetector.extractQuads(null));
    ImageData noData =
        Fixtures.withField(ImageData.fromNv21(frameBytes(), FRAME_WIDTH, FRAME_HEIGHT),
            "data", null);
    assertNpe("frame.data", () -> QuadDetector.extractQuads(noData));
  }

  static void assertNpe(String name, org.junit.jupiter.api.function.Executable call) {
    NullPointerException e = assertThrows(NullPointerException.class, call);
    assertEquals(name + " is null", e.getMessage());
  }

  // Frames that the constructor refuses, made by hand: the native side must not read past the
  // array, nor trust a size whose product overflows an int.
  @ParameterizedTest
  @CsvSource({
    "640, 480, 307199",
    "-640, 480, 307200",
    "640, -480, 307200",
    "-1, -1, 16",
    "65536, 65536, 16",
    "2147483647, 2, 16",
  })
  void framesThatDoNotFitTheirBytesGiveNull(int width, int height, int length) throws Exception {
    ImageData frame = ImageData.fromNv21(new byte[16], 4, 4);
    Fixtures.withField(frame, "data", new byte[length]);
    Fixtures.withField(frame, "width", width);
    Fixtures.withField(frame, "height", height);
    assertNull(QuadDetector.extractQuads(frame));
  }

  @Test
  void emptyFrameGivesTheBordersOfAnEmptyPicture() {
    Quadrilateral q = QuadDetector.extractQuads(ImageData.fromNv21(new byte[0], 0, 0));
    assertNotNull(q);
    assertEquals(0, q.getRefWidth());
    assertEquals(0, q.getRefHeight());
  }

  // What the javadoc says of scale: the codec's M/8 with M = ceil(8 / scale), sides rounded up.
  @ParameterizedTest(name = "scale {0}")
  @CsvSource({"1, 1200, 900", "2, 600, 450", "3, 450, 338", "4, 300, 225", "5, 300, 225",
              "7, 300, 225", "8, 150, 113", "9, 150, 113", "40000, 150, 113"})
  void scaleDecodesAtTheCodecsEighths(int scale, int width, int height) throws Exception {
    Quadrilateral q = QuadDetector.extractQuadsInFile(Fixtures.photo("tilted").path, scale);
    assertEquals(width, q.getRefWidth());
    assertEquals(height, q.getRefHeight());
  }
}
