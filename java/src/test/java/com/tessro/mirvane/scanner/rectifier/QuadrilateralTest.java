package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import android.graphics.PointF;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class QuadrilateralTest {
  private static final float TOLERANCE = 1e-3f;
  private static final Line[] NONE = new Line[0];

  /** A unit-direction line from (x0, y0) towards (x1, y1), as the detector returns them. */
  private static Line through(float x0, float y0, float x1, float y1) {
    float length = (float) Math.hypot(x1 - x0, y1 - y0);
    return new Line(x0, y0, (x1 - x0) / length, (y1 - y0) / length);
  }

  /** {x0, y0, x1, y1, x2, y2, x3, y3} of the quadrilateral's vertices. */
  private static float[] coordinates(Quadrilateral q) {
    float[] c = new float[8];
    PointF[] vertices = q.getVertices();
    assertEquals(4, vertices.length);
    for (int i = 0; i < 4; i++) {
      c[2 * i] = vertices[i].x;
      c[2 * i + 1] = vertices[i].y;
    }
    return c;
  }

  // A perspective outline, its sides given by lines that start at other points than the
  // corners: each vertex must be the crossing of the right two sides.
  @Test
  void verticesAreWhereTheFirstLinesOfAdjacentSidesCross() {
    float[] tl = {52, 41};
    float[] tr = {431, 63};
    float[] br = {460, 602};
    float[] bl = {20, 571};
    Line top = through(tl[0] - 30, tl[1] - 30 * (tr[1] - tl[1]) / (tr[0] - tl[0]), tr[0], tr[1]);
    Line right = through(br[0], br[1], tr[0], tr[1]);
    Line bottom = through(bl[0], bl[1], br[0], br[1]);
    Line left = through(tl[0], tl[1], bl[0], bl[1]);
    Line decoy = new Line(0, 300, 1, 0);
    Quadrilateral q =
        new Quadrilateral(
            new Line[] {top, decoy},
            new Line[] {right, decoy},
            new Line[] {bottom},
            new Line[] {left, decoy, decoy},
            480,
            640);
    assertArrayEquals(
        new float[] {tl[0], tl[1], tr[0], tr[1], br[0], br[1], bl[0], bl[1]},
        coordinates(q),
        TOLERANCE);
    assertEquals(480, q.getRefWidth());
    assertEquals(640, q.getRefHeight());
    assertEquals(2, q.getTopLines().length);
    assertEquals(decoy, q.getLeftLines()[2]);
  }

  static Stream<Arguments> sidesStandingForTheFrame() {
    Line top = new Line(0, 10, 1, 0);
    Line right = new Line(90, 0, 0, 1);
    Line bottom = new Line(0, 70, 1, 0);
    Line left = new Line(5, 0, 0, 1);
    Line[] t = {top};
    Line[] r = {right};
    Line[] b = {bottom};
    Line[] l = {left};
    return Stream.of(
        Arguments.of("all four sides", t, r, b, l, new float[] {5, 10, 90, 10, 90, 70, 5, 70}),
        Arguments.of("no lines at all", NONE, NONE, NONE, NONE,
            new float[] {0, 0, 100, 0, 100, 80, 0, 80}),
        Arguments.of("no top", NONE, r, b, l, new float[] {5, 0, 90, 0, 90, 70, 5, 70}),
        Arguments.of("no right", t, NONE, b, l, new float[] {5, 10, 100, 10, 100, 70, 5, 70}),
        // Left is parallel to top: they meet nowhere, so top-left is the frame's corner.
        Arguments.of("top and left parallel", t, r, b, new Line[] {new Line(0, 50, 1, 0)},
            new float[] {0, 0, 90, 10, 90, 70, 0, 80}));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("sidesStandingForTheFrame")
  void missingOrParallelSidesFallBackToTheReferenceFrame(
      String name, Line[] top, Line[] right, Line[] bottom, Line[] left, float[] expected) {
    assertArrayEquals(
        expected, coordinates(new Quadrilateral(top, right, bottom, left, 100, 80)), TOLERANCE);
  }

  @Test
  void isNotChangedThroughArraysOrPointsItWasGivenOrGave() {
    Line[] top = {new Line(0, 10, 1, 0)};
    Quadrilateral q = new Quadrilateral(top, NONE, NONE, NONE, 100, 80);
    top[0] = new Line(0, 20, 1, 0);
    q.getTopLines()[0] = new Line(0, 30, 1, 0);
    q.getVertices()[0].set(-1, -1);
    q.getVertex(Quadrilateral.TOP_LEFT).set(-1, -1);
    assertArrayEquals(new float[] {0, 10, 100, 10, 100, 80, 0, 80}, coordinates(q), TOLERANCE);
    assertEquals(new Line(0, 10, 1, 0), q.getTopLines()[0]);

    PointF[] vertices = {new PointF(1, 2), new PointF(3, 4), new PointF(5, 6), new PointF(7, 8)};
    Quadrilateral byHand = new Quadrilateral(vertices, 10, 10);
    vertices[0].set(-1, -1);
    assertArrayEquals(new float[] {1, 2, 3, 4, 5, 6, 7, 8}, coordinates(byHand), 0);
  }

  @Test
  void movingAVertexLeavesTheOthersAndTheLines() {
    Quadrilateral q = new Quadrilateral(NONE, new Line[] {new Line(90, 0, 0, 1)}, NONE, NONE,
        100, 80);
    q.setVertex(Quadrilateral.BOTTOM_RIGHT, 77.5f, 66.25f);
    assertArrayEquals(new float[] {0, 0, 90, 0, 77.5f, 66.25f, 0, 80}, coordinates(q), 0);
    PointF moved = q.getVertex(Quadrilateral.BOTTOM_RIGHT);
    assertEquals(77.5f, moved.x);
    assertEquals(66.25f, moved.y);
    assertEquals(1, q.getRightLines().length);
    assertThrows(IndexOutOfBoundsException.class, () -> q.setVertex(4, 0, 0));
    assertThrows(IndexOutOfBoundsException.class, () -> q.getVertex(-1));
  }

  @Test
  void builtFromVerticesHasThemAndNoLines() {
    PointF[] vertices = {
      new PointF(10, 12), new PointF(300, 8), new PointF(310, 420), new PointF(4, 400)
    };
    Quadrilateral q = new Quadrilateral(vertices, 320, 480);
    assertArrayEquals(new float[] {10, 12, 300, 8, 310, 420, 4, 400}, coordinates(q), 0);
    assertEquals(320, q.getRefWidth());
    assertEquals(480, q.getRefHeight());
    assertEquals(0, q.getTopLines().length);
    assertEquals(0, q.getLeftLines().length);
  }

  @Test
  void rejectsMalformedInput() {
    PointF p = new PointF(0, 0);
    assertThrows(IllegalArgumentException.class,
        () -> new Quadrilateral(new PointF[] {p, p, p}, 10, 10));
    assertThrows(NullPointerException.class,
        () -> new Quadrilateral(new PointF[] {p, p, null, p}, 10, 10));
    assertThrows(NullPointerException.class, () -> new Quadrilateral(null, 10, 10));
    assertThrows(IllegalArgumentException.class,
        () -> new Quadrilateral(new PointF[] {p, p, p, p}, -1, 10));
    assertThrows(IllegalArgumentException.class,
        () -> new Quadrilateral(NONE, NONE, NONE, NONE, 10, -1));
    // Vertices the natives cannot rectify: no reference size, non-finite coordinates.
    PointF q = new PointF(5, 5);
    for (int[] ref : new int[][] {{0, 10}, {10, 0}, {0, 0}, {-3, 10}}) {
      assertThrows(IllegalArgumentException.class,
          () -> new Quadrilateral(new PointF[] {p, q, q, q}, ref[0], ref[1]), ref[0] + " x " + ref[1]);
    }
    for (float bad : new float[] {Float.NaN, Float.POSITIVE_INFINITY, Float.NEGATIVE_INFINITY}) {
      assertThrows(IllegalArgumentException.class,
          () -> new Quadrilateral(new PointF[] {p, q, new PointF(bad, 1), q}, 10, 10), "x " + bad);
      assertThrows(IllegalArgumentException.class,
          () -> new Quadrilateral(new PointF[] {p, q, q, new PointF(1, bad)}, 10, 10), "y " + bad);
    }
    assertThrows(NullPointerException.class,
        () -> new Quadrilateral(NONE, null, NONE, NONE, 10, 10));
    assertThrows(NullPointerException.class,
        () -> new Quadrilateral(NONE, NONE, new Line[] {null}, NONE, 10, 10));
  }

  static Stream<Arguments> outlines() {
    return Stream.of(
        Arguments.of("clockwise square", new float[] {0, 0, 10, 0, 10, 10, 0, 10}, true),
        Arguments.of("perspective", new float[] {52, 41, 431, 63, 460, 602, 20, 571}, true),
        Arguments.of("counter-clockwise", new float[] {0, 0, 0, 10, 10, 10, 10, 0}, false),
        Arguments.of("crossing sides", new float[] {0, 0, 10, 10, 10, 0, 0, 10}, false),
        Arguments.of("reflex vertex", new float[] {0, 0, 10, 0, 3, 3, 0, 10}, false),
        Arguments.of("collinear vertex", new float[] {0, 0, 5, 0, 10, 0, 0, 10}, false),
        Arguments.of("coincident vertices", new float[] {0, 0, 0, 0, 10, 10, 0, 10}, false),
        Arguments.of("not a number", new float[] {0, 0, Float.NaN, 0, 10, 10, 0, 10}, false));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("outlines")
  void isConvexOnlyForClockwiseConvexOutlines(String name, float[] c, boolean convex) {
    // Moved into place rather than built: the constructor refuses non-finite vertices, which a
    // corner edit can still make.
    Quadrilateral q = Fixtures.fullFrame(100, 100);
    for (int i = 0; i < 4; i++) {
      q.setVertex(i, c[2 * i], c[2 * i + 1]);
    }
    assertEquals(convex, q.isConvex());
  }
}
