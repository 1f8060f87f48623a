package com.tessro.mirvane.scanner.rectifier;

/** The first Java side's line: point and direction, made by the library. */
public final class Line {
  final float px;
  final float py;
  final float dx;
  final float dy;

  public Line(float px, float py, float dx, float dy) {
    this.px = px;
    this.py = py;
    this.dx = dx;
    this.dy = dy;
  }

  @Override
  public String toString() {
    return px + " " + py + " " + dx + " " + dy;
  }
}
