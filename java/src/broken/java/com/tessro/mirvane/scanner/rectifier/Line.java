package com.tessro.mirvane.scanner.rectifier;

/**
 * A deliberately incomplete Line, for the test that the library refuses to load when a class it
 * needs lacks a member: it has no (float, float, float, float) constructor.
 */
public final class Line {
  /**
   * Not the constructor that the library looks for.
   *
   * @param pointX unused
   * @param pointY unused
   */
  public Line(float pointX, float pointY) {}
}
