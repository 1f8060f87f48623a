package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;

import android.graphics.PointF;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class LineTest {
  @Test
  void keepsPointAndDirectionInConstructorOrder() {
    Line line = new Line(120.5f, 40f, 0.6f, 0.8f);
    assertEquals(120.5f, line.getPointX());
    assertEquals(40f, line.getPointY());
    assertEquals(0.6f, line.getDirectionX());
    assertEquals(0.8f, line.getDirectionY());
  }

  // Each row: line a (px, py, dx, dy), line b, expected crossing.
  @ParameterizedTest
  @CsvSource({
    "0, 10, 1, 0,    5, 0, 0, 1,    5, 10",
    "0, 10, 1, 0,    5, 0, 0, -3,   5, 10", // Direction length and sign do not matter.
    "0, 0, 0.6, 0.8, 10, 0, -0.6, 0.8, 5, 6.6666665",
    "100, 100, 1, 1, 0, 200, 1, -1, 100, 100",
    "100, 100, 1, 1, 0, 300, 1, -1, 150, 150",
  })
  void intersectsWhereBothLinesPass(
      float apx, float apy, float adx, float ady,
      float bpx, float bpy, float bdx, float bdy,
      float x, float y) {
    Line a = new Line(apx, apy, adx, ady);
    Line b = new Line(bpx, bpy, bdx, bdy);
    for (PointF p : new PointF[] {a.intersect(b), b.intersect(a)}) {
      assertNotNull(p);
      assertEquals(x, p.x, 1e-4f);
      assertEquals(y, p.y, 1e-4f);
    }
  }

  @ParameterizedTest
  @CsvSource({
    "0, 0, 1, 0,  0, 5, -2, 0", // Parallel.
    "0, 0, 1, 0,  0, 0, 1, 0", // The same line.
    "0, 0, 0, 0,  0, 5, 0, 1", // No direction.
    "0, 0, 1, 0,  0, 1, 1, 1e-39", // Meets beyond the float range.
  })
  void hasNoCrossingForParallelOrDegenerateLines(
      float apx, float apy, float adx, float ady, float bpx, float bpy, float bdx, float bdy) {
    assertNull(new Line(apx, apy, adx, ady).intersect(new Line(bpx, bpy, bdx, bdy)));
  }

  @Test
  void equalsComparesAllFourValues() {
    Line line = new Line(1, 2, 3, 4);
    assertEquals(line, new Line(1, 2, 3, 4));
    assertEquals(line.hashCode(), new Line(1, 2, 3, 4).hashCode());
    assertNotEquals(line, new Line(1, 2, 3, 5));
    assertNotEquals(line, new Line(2, 1, 3, 4));
  }
}
