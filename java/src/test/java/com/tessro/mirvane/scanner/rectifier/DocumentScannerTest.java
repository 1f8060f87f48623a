package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import android.graphics.PointF;
import android.os.CancellationSignal;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** The one call that scans, and the one that finds the page in a camera frame. */
class DocumentScannerTest {
  private static final double PAGE_ASPECT = 297.0 / 210.0;

  @TempDir Path dir;

  /** A JPEG of one gray: no page's edges anywhere. */
  static Path blankPhoto(Path dir) throws Exception {
    BufferedImage image = new BufferedImage(640, 480, BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) {
        image.setRGB(x, y, 0x808080);
      }
    }
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    ImageIO.write(image, "jpg", bytes);
    Path path = dir.resolve("blank.jpg");
    Files.write(path, bytes.toByteArray());
    return path;
  }

  // Phones store portrait photos turned, with an EXIF orientation: the page comes out upright.
  @ParameterizedTest
  @ValueSource(ints = {1, 3, 6, 8})
  void aTurnedPhoneShotGivesTheUprightPage(int orientation) throws Exception {
    Fixtures.Photo photo = Fixtures.photo("phone_" + orientation);
    Path out = dir.resolve("page.jpg");
    ScanResult r = DocumentScanner.scan(photo.path,
        new ScanOptions.Builder().setOutputFile(out.toString()).setMethod(Method.NONE).build());
    assertTrue(r.isDocumentFound(), r.toString());
    assertTrue(r.getConfidence() >= 0.5f && r.getConfidence() <= 1, r.toString());
    assertEquals(orientation, r.getOrientation());
    assertEquals(900, r.getPhotoWidth());
    assertEquals(1200, r.getPhotoHeight());
    assertEquals(Method.NONE, r.getEnhancementMethod());
    assertTrue(r.isPageWritten());
    assertTrue(r.getWarnings().isEmpty(), r.getWarnings().toString());
    // Upright, A4 proportions from the stated lens, and the file is the page the result tells.
    int[] size = Fixtures.jpegInfo(out);
    assertEquals(r.getPageWidth(), size[0]);
    assertEquals(r.getPageHeight(), size[1]);
    assertEquals(PAGE_ASPECT, (double) size[1] / size[0], 0.015);
    // The outline is where the page's corners show.
    Quadrilateral outline = r.getOutline();
    assertNotNull(outline);
    assertEquals(900, outline.getRefWidth());
    assertEquals(1200, outline.getRefHeight());
    Fixtures.assertVerticesNear(photo.corners, outline, 8);
  }

  @Test
  void thePageIsTheOneTheSixCallRecipeMakes() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("phone_6");
    ByteBuffer buffer = ByteBuffer.allocateDirect(4 * 1200 * 1200);
    ScanResult r = DocumentScanner.scan(photo.path,
        new ScanOptions.Builder().setOutputBuffer(buffer).setScale(2).build());
    assertTrue(r.isPageWritten());

    // The same by hand: detect at the job's scale, turn, take the stated lens, rectify.
    JpegInfo info = QuadDetector.readJpegInfo(photo.path);
    Quadrilateral shown = r.getOutline();
    shown.setFieldOfView(info.getFieldOfView());
    ByteBuffer byHand = ByteBuffer.allocateDirect(buffer.capacity());
    RectifiedPage page = shown.toRaster(info.getOrientation())
        .rectifyDownsampledJpegInto(photo.path, 2, Method.AUTO, byHand, null);
    assertEquals(r.getPageWidth(), page.getWidth());
    assertEquals(r.getPageHeight(), page.getHeight());
    assertEquals(page.getEnhancementMethod(), r.getEnhancementMethod());
    byte[] a = new byte[(int) r.getByteCount()];
    byte[] b = new byte[a.length];
    buffer.get(0, a);
    byHand.get(0, b);
    assertArrayEquals(b, a);
  }

  @Test
  void aPhotoWithoutAPageSaysSoAndWritesNothing() throws Exception {
    Path blank = blankPhoto(dir);
    Path out = dir.resolve("page.jpg");
    ScanResult r = DocumentScanner.scan(blank.toString(), ScanOptions.toFile(out.toString()));
    assertFalse(r.isDocumentFound());
    assertTrue(r.getConfidence() < 0.5f, r.toString());
    assertFalse(r.hasPage());
    assertFalse(r.isPageWritten());
    assertNull(r.getOutline());
    assertNull(r.getEnhancementMethod());
    assertFalse(Files.exists(out));

    // Unless asked for the whole photo.
    ScanResult whole = DocumentScanner.scan(blank.toString(),
        new ScanOptions.Builder().setOutputFile(out.toString()).setWholePhotoIfNoPage(true)
            .build());
    assertFalse(whole.isDocumentFound());
    assertTrue(whole.isWholePhoto());
    assertTrue(whole.isPageWritten());
    assertEquals(640, whole.getPageWidth());
    assertEquals(480, whole.getPageHeight());
    assertArrayEquals(new int[] {640, 480}, java.util.Arrays.copyOf(Fixtures.jpegInfo(out), 2));
  }

  @Test
  void cornersTheUserPlacedAreCutAsGiven() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("tilted");
    ByteBuffer scanned = ByteBuffer.allocateDirect(4 * 1200 * 900);
    ScanResult r = DocumentScanner.scan(photo.path,
        new ScanOptions.Builder().setOutputBuffer(scanned).setOutline(photo.trueQuad())
            .setMethod(Method.OPTIMIZE_FOR_BW).build());
    assertTrue(r.isDocumentFound());
    assertEquals(0, r.getScore());
    assertTrue(Float.isNaN(r.getConfidence()));
    assertTrue(Float.isNaN(r.getOutline().getConfidence()));
    ByteBuffer direct = ByteBuffer.allocateDirect(scanned.capacity());
    RectifiedPage page = photo.trueQuad()
        .rectifyDownsampledJpegInto(photo.path, 1, Method.OPTIMIZE_FOR_BW, direct, null);
    assertEquals(page.getWidth(), r.getPageWidth());
    byte[] a = new byte[(int) r.getByteCount()];
    byte[] b = new byte[a.length];
    scanned.get(0, a);
    direct.get(0, b);
    assertArrayEquals(b, a);

    // A buffer too small is left alone and the result tells what it needs.
    ByteBuffer small = ByteBuffer.allocateDirect(16);
    ScanResult tooSmall = DocumentScanner.scan(photo.path,
        new ScanOptions.Builder().setOutputBuffer(small).setOutline(photo.trueQuad()).build());
    assertFalse(tooSmall.isPageWritten());
    assertTrue(tooSmall.hasPage());
    assertEquals(r.getByteCount(), tooSmall.getByteCount());
    assertNull(tooSmall.getEnhancementMethod());
    for (int i = 0; i < 16; i++) {
      assertEquals(0, small.get(i));
    }
  }

  @Test
  void aTruncatedPhotoGivesItsPageWithTheDamageSaid() throws Exception {
    byte[] jpeg = Files.readAllBytes(Path.of(Fixtures.photo("tilted").path));
    Path cut = dir.resolve("cut.jpg");
    Files.write(cut, java.util.Arrays.copyOf(jpeg, jpeg.length * 2 / 3));
    Path out = dir.resolve("page.jpg");
    ScanResult r = DocumentScanner.scan(cut.toString(), ScanOptions.toFile(out.toString()));
    assertFalse(r.getWarnings().isEmpty(), r.toString());
    assertTrue(r.getWarnings().get(0).contains("premature end of data"), r.getWarnings().get(0));
    assertThrows(UnsupportedOperationException.class, () -> r.getWarnings().add("x"));
  }

  @Test
  void optionsOutOfRangeAreRefusedWhenSet() {
    ScanOptions.Builder b = new ScanOptions.Builder();
    assertThrows(IllegalArgumentException.class, () -> b.setQuality(0));
    assertThrows(IllegalArgumentException.class, () -> b.setQuality(101));
    assertThrows(IllegalArgumentException.class, () -> b.setScale(3));
    assertThrows(IllegalArgumentException.class, () -> b.setScale(0));
    assertThrows(IllegalArgumentException.class, () -> b.setOutputFile(""));
    assertThrows(IllegalArgumentException.class, () -> b.setOutputBuffer(ByteBuffer.allocate(4)));
    assertThrows(IllegalArgumentException.class,
        () -> b.setOutputBuffer(ByteBuffer.allocateDirect(4).asReadOnlyBuffer()));
    assertThrows(NullPointerException.class, () -> b.setMethod(null));
    assertThrows(IllegalStateException.class, b::build);
    assertThrows(NullPointerException.class,
        () -> DocumentScanner.scan(null, ScanOptions.toFile("x.jpg")));
  }

  @Test
  void aCanceledSignalStopsTheScanBeforeItStarts() throws Exception {
    CancellationSignal signal = new CancellationSignal();
    signal.cancel();
    Path out = dir.resolve("page.jpg");
    assertThrows(android.os.OperationCanceledException.class,
        () -> DocumentScanner.scan(Fixtures.photo("tilted").path,
            new ScanOptions.Builder().setOutputFile(out.toString()).setCancellationSignal(signal)
                .build()));
    assertFalse(Files.exists(out));
  }

  // A CameraX frame: plane 0 with its strides and the rotation that shows it upright.
  @ParameterizedTest
  @ValueSource(ints = {0, 90, 180, 270})
  void aFramesOutlineComesInTheDisplayedFrame(int degrees) throws Exception {
    byte[] nv21 = DetectionTest.frameBytes();
    Quadrilateral raster = QuadDetector.extractQuads(ImageData.fromNv21(nv21, 640, 480));
    ByteBuffer plane = AppPathsTest.plane(nv21, 640, 480, 704);
    Quadrilateral shown = DocumentScanner.detect(plane, 640, 480, 704, 1, degrees,
        Detector.DEFAULT);
    Quadrilateral expected = raster.toDisplayed(Orientation.fromRotationDegrees(degrees));
    assertEquals(expected.toString(), shown.toString());
    assertEquals(degrees % 180 == 0 ? 640 : 480, shown.getRefWidth());
    assertTrue(shown.isDocumentFound());
    assertEquals(raster.getScore(), shown.getScore());

    // Pixels two bytes apart (an interleaved plane) give the same outline.
    ByteBuffer wide = ByteBuffer.allocateDirect(480 * 1280);
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) {
        wide.put(y * 1280 + 2 * x, nv21[y * 640 + x]);
      }
    }
    Quadrilateral interleaved = DocumentScanner.detect(wide, 640, 480, 1280, 2, degrees,
        Detector.DEFAULT);
    assertEquals(expected.toString(), interleaved.toString());
    assertEquals(expected.toString(),
        DocumentScanner.detect(ImageData.fromNv21(nv21, 640, 480), degrees, Detector.DEFAULT)
            .toString());
  }

  @Test
  void framesWithBadRotationsOrStridesAreRefused() {
    ByteBuffer plane = ByteBuffer.allocateDirect(100);
    assertThrows(IllegalArgumentException.class,
        () -> DocumentScanner.detect(plane, 10, 10, 10, 1, 45, Detector.DEFAULT));
    assertThrows(IllegalArgumentException.class,
        () -> DocumentScanner.detect(plane, 10, 10, 10, 0, 0, Detector.DEFAULT));
    assertThrows(IllegalArgumentException.class,
        () -> DocumentScanner.detect(plane, 10, 10, 10, 2, 0, Detector.DEFAULT));
    assertThrows(IllegalArgumentException.class,
        () -> DocumentScanner.detect(ImageData.fromNv21(new byte[100], 10, 10), 1, Detector.DEFAULT));
    assertThrows(IllegalArgumentException.class,
        () -> DocumentScanner.detect(new ImageData(new byte[4], 8888, 1, 1, null), 0,
            Detector.DEFAULT));
  }

  // The one call is the tool's scan: the same file to the byte, for its defaults and options.
  @ParameterizedTest(name = "{0} {1} {2}")
  @CsvSource({
    "phone_6, 0, default", "phone_3, 90, default", "tilted, 270, accurate", "big, 180, default",
  })
  void theFileIsTheOneRectifierScanWrites(String photo, int rotation, String detector)
      throws Exception {
    String tool = System.getProperty("rectifier.test.tool");
    assumeTrue(tool != null && !tool.isEmpty(), "the tool is not built");
    String in = Fixtures.photo(photo).path;
    Path mine = dir.resolve("mine.jpg");
    Path tools = dir.resolve("tool.jpg");
    ScanResult r = DocumentScanner.scan(in, new ScanOptions.Builder()
        .setOutputFile(mine.toString()).setRotation(rotation)
        .setDetector(detector.equals("accurate") ? Detector.ACCURATE : Detector.DEFAULT)
        .build());
    Process p = new ProcessBuilder(tool, "scan", in, tools.toString(), "--quiet",
        "--rotate", Integer.toString(rotation), "--detector", detector)
        .redirectErrorStream(true).start();
    String output = new String(p.getInputStream().readAllBytes());
    assertEquals(0, p.waitFor(), output);
    assertTrue(r.isPageWritten());
    assertArrayEquals(Files.readAllBytes(tools), Files.readAllBytes(mine));
  }

  @Test
  void aQuarterTurnSwapsThePagesSides() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("tilted");
    ScanResult upright = DocumentScanner.scan(photo.path,
        ScanOptions.toFile(dir.resolve("a.jpg").toString()));
    ScanResult turned = DocumentScanner.scan(photo.path, new ScanOptions.Builder()
        .setOutputFile(dir.resolve("b.jpg").toString()).setRotation(90).build());
    assertEquals(upright.getPageWidth(), turned.getPageHeight());
    assertEquals(upright.getPageHeight(), turned.getPageWidth());
    assertThrows(IllegalArgumentException.class, () -> new ScanOptions.Builder().setRotation(45));
    assertThrows(IllegalArgumentException.class, () -> new ScanOptions.Builder().setRotation(360));
  }
}
