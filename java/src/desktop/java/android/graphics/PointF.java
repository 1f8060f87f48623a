package android.graphics;

/**
 * Desktop stand-in for the platform's {@code PointF}, so that the library's Java classes
 * compile and run on a desktop JVM. It has only the members that the library and its
 * tests use, and is never packaged for Android, where the platform class is used.
 */
public class PointF {
  /** The x coordinate. */
  public float x;

  /** The y coordinate. */
  public float y;

  /** Creates the point (0, 0). */
  public PointF() {}

  /**
   * Creates the point ({@code x}, {@code y}).
   *
   * @param x the x coordinate
   * @param y the y coordinate
   */
  public PointF(float x, float y) {
    this.x = x;
    this.y = y;
  }

  /**
   * Sets both coordinates.
   *
   * @param x the new x coordinate
   * @param y the new y coordinate
   */
  public final void set(float x, float y) {
    this.x = x;
    this.y = y;
  }

  @Override
  public String toString() {
    return "PointF(" + x + ", " + y + ")";
  }
}
