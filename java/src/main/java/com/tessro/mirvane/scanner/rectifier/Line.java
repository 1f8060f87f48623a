package com.tessro.mirvane.scanner.rectifier;

import android.graphics.PointF;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

/**
 * A straight line, given by a point on it and a direction, in pixel coordinates (x to the
 * right, y downward). Immutable.
 */
public final class Line {
  private final float pointX;
  private final float pointY;
  private final float directionX;
  private final float directionY;

  /**
   * Creates the line through ({@code pointX}, {@code pointY}) with direction ({@code
   * directionX}, {@code directionY}). The direction need not be a unit vector; the lines that
   * the detector returns have unit directions.
   *
   * @param pointX x of a point on the line
   * @param pointY y of a point on the line
   * @param directionX x component of the direction
   * @param directionY y component of the direction
   */
  public Line(float pointX, float pointY, float directionX, float directionY) {
    this.pointX = pointX;
    this.pointY = pointY;
    this.directionX = directionX;
    this.directionY = directionY;
  }

  /** @return x of the point that defines the line */
  public float getPointX() {
    return pointX;
  }

  /** @return y of the point that defines the line */
  public float getPointY() {
    return pointY;
  }

  /** @return x component of the line's direction */
  public float getDirectionX() {
    return directionX;
  }

  /** @return y component of the line's direction */
  public float getDirectionY() {
    return directionY;
  }

  /**
   * Intersects this line with another.
   *
   * @param other the other line
   * @return the point where the two lines cross, or null if they are parallel, either has a zero
   *     direction, or the point lies beyond the range of a float
   */
  public @Nullable PointF intersect(@NonNull Line other) {
    // Doubles, so that nearly parallel lines still meet at a usable point.
    double cross = (double) directionX * other.directionY - (double) directionY * other.directionX;
    if (cross == 0.0) {
      return null;
    }
    double t =
        (((double) other.pointX - pointX) * other.directionY
                - ((double) other.pointY - pointY) * other.directionX)
            / cross;
    float x = (float) (pointX + t * directionX);
    float y = (float) (pointY + t * directionY);
    if (!isFinite(x) || !isFinite(y)) {
      return null;
    }
    return new PointF(x, y);
  }

  private static boolean isFinite(float v) {
    return !Float.isNaN(v) && !Float.isInfinite(v);
  }

  @Override
  public boolean equals(@Nullable Object o) {
    if (!(o instanceof Line)) {
      return false;
    }
    Line l = (Line) o;
    return Float.compare(pointX, l.pointX) == 0
        && Float.compare(pointY, l.pointY) == 0
        && Float.compare(directionX, l.directionX) == 0
        && Float.compare(directionY, l.directionY) == 0;
  }

  @Override
  public int hashCode() {
    int h = Float.floatToIntBits(pointX);
    h = 31 * h + Float.floatToIntBits(pointY);
    h = 31 * h + Float.floatToIntBits(directionX);
    return 31 * h + Float.floatToIntBits(directionY);
  }

  @Override
  public @NonNull String toString() {
    return "Line(point (" + pointX + ", " + pointY + "), direction (" + directionX + ", "
        + directionY + "))";
  }
}
