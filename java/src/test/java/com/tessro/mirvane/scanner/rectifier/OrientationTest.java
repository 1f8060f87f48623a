package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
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
import org.junit.jupiter.params.provider.ValueSource;

/** Phone photos stored turned, with an EXIF orientation: the app's path to an upright page. */
class OrientationTest {
  private static final double SAME_PAGE = 0.9;
  private static final double PAGE_ASPECT = 297.0 / 210.0;

  @TempDir Path dir;

  // Detect in the raster, show and edit in the displayed frame, rectify upright.
  @ParameterizedTest
  @ValueSource(ints = {1, 2, 3, 4, 5, 6, 7, 8})
  void everyOrientationGivesAnUprightPage(int orientation) throws Exception {
    Fixtures.Photo photo = Fixtures.photo("phone_" + orientation);
    JpegInfo info = QuadDetector.readJpegInfo(photo.path);
    assertNotNull(info);
    assertEquals(orientation, info.getOrientation());
    assertEquals(900, info.getDisplayedWidth());
    assertEquals(1200, info.getDisplayedHeight());
    assertEquals(1.4, info.getFieldOfView(), 1e-3);

    Quadrilateral raster = QuadDetector.extractQuadsInFile(photo.path, 2);
    assertTrue(raster.isDocumentFound());
    Quadrilateral shown = raster.toDisplayed(orientation);
    assertEquals(450, shown.getRefWidth());
    assertEquals(600, shown.getRefHeight());
    assertTrue(shown.isDocumentFound());
    assertTrue(shown.isConvex());
    // The displayed vertices are where the page's corners show, top-left first.
    Fixtures.assertVerticesNear(Fixtures.scaled(photo.corners, 2), shown, 8);
    // The user moves a corner in the displayed frame; the page follows.
    shown.setVertex(Quadrilateral.TOP_LEFT, photo.corners[0].x / 2, photo.corners[0].y / 2);
    shown.setFieldOfView(info.getFieldOfView());

    Quadrilateral back = shown.toRaster(orientation);
    assertEquals(info.getWidth() / 2, back.getRefWidth());
    ImageData page = back.rectifyDownsampledJpeg(photo.path, 2, Method.NONE);
    assertEquals(PAGE_ASPECT, (double) page.getHeight() / page.getWidth(), 0.015);
    BufferedImage flat = Fixtures.readPpm("phone_page.ppm");
    double r = Fixtures.pageCorrelation(flat, Fixtures.toImage(page));
    assertTrue(r > SAME_PAGE, "correlation " + r);

    // To a file, at full size.
    Path out = dir.resolve("page.jpg");
    Method applied = back.rectifyJpeg(photo.path, out.toString(), Method.OPTIMIZE_FOR_COLOR, 90);
    assertEquals(Method.OPTIMIZE_FOR_COLOR, applied);
    int[] size = Fixtures.jpegInfo(out);
    assertTrue(size[1] > size[0], "upright: " + size[0] + " x " + size[1]);
  }

  // Without the field of view, a page tilted about one axis comes out of the
  // wide phone camera's photo with the wrong proportions.
  @Test
  void theStatedFieldOfViewGivesTheProportions() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("phone_1");
    Quadrilateral q = photo.trueQuad();
    ImageData fixed = q.rectifyDownsampledJpeg(photo.path, 1, Method.NONE);
    q.setFieldOfView(QuadDetector.readJpegInfo(photo.path).getFieldOfView());
    ImageData stated = q.rectifyDownsampledJpeg(photo.path, 1, Method.NONE);
    double fixedError = Math.abs((double) fixed.getHeight() / fixed.getWidth() / PAGE_ASPECT - 1);
    double statedError =
        Math.abs((double) stated.getHeight() / stated.getWidth() / PAGE_ASPECT - 1);
    assertTrue(statedError < 0.01, "stated " + statedError);
    assertTrue(fixedError > 0.02, "fixed " + fixedError);
  }

  @Test
  void mappingThereAndBackIsTheIdentity() {
    PointF[] v = {
      new PointF(10, 20), new PointF(300, 30), new PointF(280, 200), new PointF(20, 190)
    };
    Quadrilateral q = new Quadrilateral(v, 400, 300);
    for (int o = 1; o <= 8; o++) {
      Quadrilateral back = q.toDisplayed(o).toRaster(o);
      assertEquals(400, back.getRefWidth());
      assertEquals(300, back.getRefHeight());
      // toRaster keeps the displayed labels: the same points, maybe in another order.
      float sum = 0;
      for (PointF p : back.getVertices()) {
        sum += p.x + 3 * p.y;
      }
      assertEquals(10 + 300 + 280 + 20 + 3 * (20 + 30 + 200 + 190), sum, 1e-3, "orientation " + o);
    }
    assertThrows(IllegalArgumentException.class, () -> q.setFieldOfView(-1));
    assertThrows(IllegalArgumentException.class, () -> q.setFieldOfView(Float.NaN));
    assertEquals(0f, q.getFieldOfView());
  }

  // The candidate lines travel with the outline, there and back: the same lines, on the sides
  // whose labels the displayed frame gave them.
  @ParameterizedTest
  @ValueSource(ints = {2, 5, 6, 7})
  void linesComeBackToTheRaster(int orientation) throws Exception {
    Quadrilateral raster =
        QuadDetector.extractQuadsInFile(Fixtures.photo("phone_" + orientation).path, 2);
    Quadrilateral back = raster.toDisplayed(orientation).toRaster(orientation);
    assertEquals(lineKeys(raster), lineKeys(back));
  }

  private static java.util.List<String> lineKeys(Quadrilateral q) {
    java.util.List<String> keys = new java.util.ArrayList<>();
    for (Line[] side :
        new Line[][] {q.getTopLines(), q.getRightLines(), q.getBottomLines(), q.getLeftLines()}) {
      for (Line l : side) {
        keys.add(
            String.format(
                "%.2f %.2f %.3f %.3f",
                l.getPointX(), l.getPointY(), l.getDirectionX(), l.getDirectionY()));
      }
    }
    java.util.Collections.sort(keys);
    return keys;
  }

  @Test
  void filesThatAreNotJpegsHaveNoInfo() throws Exception {
    Path junk = dir.resolve("junk.jpg");
    Files.write(junk, new byte[] {1, 2, 3});
    assertNull(QuadDetector.readJpegInfo(junk.toString()));
    assertNull(QuadDetector.readJpegInfo(dir.resolve("missing.jpg").toString()));
    assertThrows(NullPointerException.class, () -> QuadDetector.readJpegInfo(null));
    JpegInfo plain = QuadDetector.readJpegInfo(Fixtures.photo("photo").path);
    assertEquals(1, plain.getOrientation());
    assertEquals(0f, plain.getFieldOfView());
  }

  // A camera's rotation is degrees; mistaking it for a code was once silently "normal".
  @ParameterizedTest
  @ValueSource(ints = {0, 9, -1, 90, 180, 270})
  void codesOutsideOneToEightAreRefused(int orientation) {
    Quadrilateral q = Fixtures.fullFrame(40, 30);
    assertThrows(IllegalArgumentException.class, () -> q.toDisplayed(orientation));
    assertThrows(IllegalArgumentException.class, () -> q.toRaster(orientation));
    assertThrows(IllegalArgumentException.class, () -> Orientation.swapsAxes(orientation));
  }

  @ParameterizedTest(name = "{0} degrees")
  @CsvSource({"0, 1", "90, 6", "180, 3", "270, 8", "360, 1", "-90, 8", "450, 6"})
  void cameraDegreesBecomeTheCodeThatTurnsAsMuchClockwise(int degrees, int code) {
    assertEquals(code, Orientation.fromRotationDegrees(degrees));
    assertEquals(Math.floorMod(degrees, 360), Orientation.toRotationDegrees(code));
    // The raster point (1, 2) of a 40 x 30 frame goes where a clockwise turn puts it.
    PointF[] v = {new PointF(1, 2), new PointF(40, 0), new PointF(40, 30), new PointF(0, 30)};
    Quadrilateral shown = new Quadrilateral(v, 40, 30).toDisplayed(code);
    PointF expected = new PointF[] {
      new PointF(1, 2), new PointF(28, 1), new PointF(39, 28), new PointF(2, 39)
    }[Math.floorMod(degrees, 360) / 90];
    boolean found = false;
    for (PointF p : shown.getVertices()) {
      found |= p.x == expected.x && p.y == expected.y;
    }
    assertTrue(found, shown.toString());
  }

  @ParameterizedTest
  @ValueSource(ints = {1, 45, -30, 89})
  void degreesOtherThanQuarterTurnsAreRefused(int degrees) {
    assertThrows(IllegalArgumentException.class, () -> Orientation.fromRotationDegrees(degrees));
  }
}
