package com.tessro.mirvane.scanner.rectifier;

import android.graphics.PointF;

/**
 * The first Java side's outline: the lines' constructor, the three methods the library calls and
 * its two natives. The vertices are where the first lines of adjacent sides cross, or set by the
 * test program through the package-private field.
 */
public final class Quadrilateral {
  static {
    System.loadLibrary("rectifier");
  }

  final Line[][] sides;
  final int refWidth;
  final int refHeight;
  PointF[] vertices = new PointF[4];

  public Quadrilateral(
      Line[] top, Line[] right, Line[] bottom, Line[] left, int refWidth, int refHeight) {
    this.sides = new Line[][] {top, right, bottom, left};
    this.refWidth = refWidth;
    this.refHeight = refHeight;
    for (int i = 0; i < 4; i++) {
      vertices[i] = new PointF(0, 0);
    }
  }

  public PointF[] getVertices() {
    PointF[] copy = new PointF[4];
    for (int i = 0; i < 4; i++) {
      copy[i] = new PointF(vertices[i].x, vertices[i].y);
    }
    return copy;
  }

  public int getRefWidth() {
    return refWidth;
  }

  public int getRefHeight() {
    return refHeight;
  }

  public native ImageEnhancement.Method rectifyJpeg(
      String inputPath, String outputPath, ImageEnhancement.Method method, int quality);

  public native ImageData rectifyDownsampledJpeg(
      String inputPath, int scale, ImageEnhancement.Method method);
}
