package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.PointF;
import java.awt.image.BufferedImage;
import java.io.IOException;
import java.lang.reflect.Field;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/** The fixture photos that CTest makes before the Java tests, and helpers to look at results. */
final class Fixtures {
  private Fixtures() {}

  static Path dir() {
    return Paths.get(System.getProperty("rectifier.test.fixtureDir"));
  }

  static String path(String file) {
    return dir().resolve(file).toString();
  }

  /** The bundled sample photo, 2000 x 1500. */
  static String samplePath() {
    return System.getProperty("rectifier.test.samplePhoto");
  }

  /** A photo of fixtures.txt: its size and true page corners (TL, TR, BR, BL). */
  static final class Photo {
    final String path;
    final int width;
    final int height;
    final PointF[] corners;

    Photo(String path, int width, int height, PointF[] corners) {
      this.path = path;
      this.width = width;
      this.height = height;
      this.corners = corners;
    }

    Quadrilateral trueQuad() {
      return new Quadrilateral(corners, width, height);
    }
  }

  private static final float[] SAMPLE_CORNERS = {
    683.9f, 134.8f, 1492.3f, 269.9f, 1263.3f, 1262.2f, 559.8f, 1179.3f
  };

  static Photo sample() {
    return new Photo(samplePath(), 2000, 1500, points(SAMPLE_CORNERS, 1));
  }

  /** "photo" (640 x 480), "tilted" (1200 x 900) or "big" (4000 x 3000). */
  static Photo photo(String name) throws IOException {
    for (String line : Files.readAllLines(dir().resolve("fixtures.txt"))) {
      String[] f = line.trim().split("\\s+");
      if (!f[0].equals(name)) {
        continue;
      }
      float[] c = new float[8];
      for (int i = 0; i < 8; i++) {
        c[i] = Float.parseFloat(f[3 + i]);
      }
      return new Photo(
          path(name + ".jpg"), Integer.parseInt(f[1]), Integer.parseInt(f[2]), points(c, 1));
    }
    throw new IllegalArgumentException("no fixture " + name);
  }

  static PointF[] points(float[] xy, float divisor) {
    PointF[] p = new PointF[xy.length / 2];
    for (int i = 0; i < p.length; i++) {
      p[i] = new PointF(xy[2 * i] / divisor, xy[2 * i + 1] / divisor);
    }
    return p;
  }

  static PointF[] scaled(PointF[] points, float divisor) {
    PointF[] p = new PointF[points.length];
    for (int i = 0; i < p.length; i++) {
      p[i] = new PointF(points[i].x / divisor, points[i].y / divisor);
    }
    return p;
  }

  static Quadrilateral fullFrame(int width, int height) {
    return new Quadrilateral(
        new PointF[] {
          new PointF(0, 0), new PointF(width, 0), new PointF(width, height), new PointF(0, height)
        },
        width,
        height);
  }

  /** The four side lists that the generator wrote, each line as (px, py, dx, dy). */
  static List<List<Line>> nativeLines(String file) throws IOException {
    List<List<Line>> sides = new ArrayList<>();
    for (String text : Files.readAllLines(dir().resolve(file))) {
      String[] f = text.trim().split("\\s+");
      int count = Integer.parseInt(f[0]);
      List<Line> side = new ArrayList<>();
      for (int j = 0; j < count; j++) {
        side.add(
            new Line(
                Float.parseFloat(f[1 + 4 * j]),
                Float.parseFloat(f[2 + 4 * j]),
                Float.parseFloat(f[3 + 4 * j]),
                Float.parseFloat(f[4 + 4 * j])));
      }
      sides.add(side);
    }
    return sides;
  }

  static void assertSides(List<List<Line>> expected, Quadrilateral q) {
    Line[][] actual = {q.getTopLines(), q.getRightLines(), q.getBottomLines(), q.getLeftLines()};
    assertEquals(4, expected.size());
    for (int i = 0; i < 4; i++) {
      assertEquals(expected.get(i), List.of(actual[i]), "side " + i);
    }
  }

  static void assertVerticesNear(PointF[] expected, Quadrilateral q, float tolerance) {
    PointF[] v = q.getVertices();
    for (int i = 0; i < 4; i++) {
      double d = Math.hypot(v[i].x - expected[i].x, v[i].y - expected[i].y);
      assertTrue(d <= tolerance, "vertex " + i + " " + v[i] + " vs " + expected[i] + " in " + q);
    }
  }

  /** Width, height and component count of a baseline JPEG, from its frame header. */
  static int[] jpegInfo(Path file) throws IOException {
    byte[] b = Files.readAllBytes(file);
    for (int i = 2; i + 9 < b.length; ) {
      if ((b[i] & 0xff) != 0xff) {
        throw new IOException("no marker at " + i);
      }
      int marker = b[i + 1] & 0xff;
      int length = ((b[i + 2] & 0xff) << 8) | (b[i + 3] & 0xff);
      if (marker == 0xc0) {
        int height = ((b[i + 5] & 0xff) << 8) | (b[i + 6] & 0xff);
        int width = ((b[i + 7] & 0xff) << 8) | (b[i + 8] & 0xff);
        return new int[] {width, height, b[i + 9] & 0xff};
      }
      i += 2 + length;
    }
    throw new IOException("no baseline frame header in " + file);
  }

  /**
   * A binary PPM of the fixtures. (The JDK's own JPEG decoder is not used: its native code
   * trips -Xcheck:jni's local reference warnings.)
   */
  static BufferedImage readPpm(String file) throws IOException {
    byte[] b = Files.readAllBytes(dir().resolve(file));
    int[] header = new int[3];
    int pos = 2;
    for (int k = 0; k < 3; k++) {
      while (Character.isWhitespace(b[pos])) {
        pos++;
      }
      int v = 0;
      while (!Character.isWhitespace(b[pos])) {
        v = 10 * v + (b[pos++] - '0');
      }
      header[k] = v;
    }
    pos++;
    BufferedImage image = new BufferedImage(header[0], header[1], BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < header[1]; y++) {
      for (int x = 0; x < header[0]; x++, pos += 3) {
        image.setRGB(x, y, ((b[pos] & 0xff) << 16) | ((b[pos + 1] & 0xff) << 8) | (b[pos + 2] & 0xff));
      }
    }
    return image;
  }

  static BufferedImage toImage(ImageData page) {
    BufferedImage image =
        new BufferedImage(page.getWidth(), page.getHeight(), BufferedImage.TYPE_INT_ARGB);
    image.setRGB(
        0, 0, page.getWidth(), page.getHeight(), page.toArgbPixels(), 0, page.getWidth());
    return image;
  }

  /**
   * Correlation of the mean luminance of two pictures of one page over a grid of cells inside a
   * margin (where a rectified page may show a sliver of desk): it follows the page's layout of
   * heading, text lines and mark, and does not care for lighting, contrast or a pixel's shift.
   */
  static double pageCorrelation(BufferedImage a, BufferedImage b) {
    final int grid = 24;
    final double margin = 0.05;
    double sa = 0;
    double sb = 0;
    double saa = 0;
    double sbb = 0;
    double sab = 0;
    int n = grid * grid;
    for (int i = 0; i < grid; i++) {
      for (int j = 0; j < grid; j++) {
        double u0 = margin + (1 - 2 * margin) * i / grid;
        double v0 = margin + (1 - 2 * margin) * j / grid;
        double u1 = margin + (1 - 2 * margin) * (i + 1) / grid;
        double v1 = margin + (1 - 2 * margin) * (j + 1) / grid;
        double la = cellLuma(a, u0, v0, u1, v1);
        double lb = cellLuma(b, u0, v0, u1, v1);
        sa += la;
        sb += lb;
        saa += la * la;
        sbb += lb * lb;
        sab += la * lb;
      }
    }
    double cov = sab / n - (sa / n) * (sb / n);
    double va = saa / n - (sa / n) * (sa / n);
    double vb = sbb / n - (sb / n) * (sb / n);
    return cov / Math.sqrt(va * vb);
  }

  private static double cellLuma(BufferedImage image, double u0, double v0, double u1, double v1) {
    int x0 = (int) (u0 * image.getWidth());
    int x1 = Math.max(x0 + 1, (int) (u1 * image.getWidth()));
    int y0 = (int) (v0 * image.getHeight());
    int y1 = Math.max(y0 + 1, (int) (v1 * image.getHeight()));
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y1; y++) {
      for (int x = x0; x < x1; x++) {
        int p = image.getRGB(x, y);
        sum += 0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff);
        count++;
      }
    }
    return sum / count;
  }

  /** Sets a private field, to give the natives objects that the public API refuses to make. */
  static <T> T withField(T object, String name, Object value) throws ReflectiveOperationException {
    Field field = object.getClass().getDeclaredField(name);
    field.setAccessible(true);
    field.set(object, value);
    return object;
  }
}
