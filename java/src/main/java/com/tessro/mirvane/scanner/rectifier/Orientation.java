package com.tessro.mirvane.scanner.rectifier;

/**
 * How a picture is turned for display, as the EXIF orientation codes say it (the codes of {@link
 * JpegInfo#getOrientation()} and {@link Quadrilateral#toDisplayed(int)}), and the code of a
 * camera frame's rotation in degrees.
 */
public final class Orientation {
  /** 1: shown as stored. */
  public static final int NORMAL = 1;

  /** 2: mirrored left to right. */
  public static final int FLIP_HORIZONTAL = 2;

  /** 3: turned half round. */
  public static final int ROTATE_180 = 3;

  /** 4: mirrored top to bottom. */
  public static final int FLIP_VERTICAL = 4;

  /** 5: mirrored across the diagonal from top left to bottom right. */
  public static final int TRANSPOSE = 5;

  /** 6: turned a quarter clockwise. */
  public static final int ROTATE_90 = 6;

  /** 7: mirrored across the diagonal from top right to bottom left. */
  public static final int TRANSVERSE = 7;

  /** 8: turned a quarter anticlockwise (three quarters clockwise). */
  public static final int ROTATE_270 = 8;

  private Orientation() {}

  /**
   * Returns the orientation code of a frame that must be turned clockwise by {@code degrees} to
   * be upright, as a camera reports it (for instance {@code ImageProxy.getImageInfo()
   * .getRotationDegrees()}): 0 gives {@link #NORMAL}, 90 {@link #ROTATE_90}, 180 {@link
   * #ROTATE_180}, 270 {@link #ROTATE_270}. Other multiples of 90 (-90, 360, ...) are taken
   * modulo 360.
   *
   * @param degrees the clockwise rotation, a multiple of 90
   * @return the orientation code, 1, 3, 6 or 8
   * @throws IllegalArgumentException if {@code degrees} is not a multiple of 90
   */
  public static int fromRotationDegrees(int degrees) {
    if (degrees % 90 != 0) {
      throw new IllegalArgumentException(
          "rotation of " + degrees + " degrees is not a multiple of 90");
    }
    switch (Math.floorMod(degrees, 360)) {
      case 90:
        return ROTATE_90;
      case 180:
        return ROTATE_180;
      case 270:
        return ROTATE_270;
      default:
        return NORMAL;
    }
  }

  /**
   * Returns the clockwise rotation of an orientation code that only turns, the inverse of {@link
   * #fromRotationDegrees(int)}.
   *
   * @param orientation 1, 3, 6 or 8
   * @return 0, 180, 90 or 270
   * @throws IllegalArgumentException for a code that mirrors (2, 4, 5, 7) or is not 1 ... 8
   */
  public static int toRotationDegrees(int orientation) {
    switch (check(orientation)) {
      case NORMAL:
        return 0;
      case ROTATE_90:
        return 90;
      case ROTATE_180:
        return 180;
      case ROTATE_270:
        return 270;
      default:
        throw new IllegalArgumentException("orientation " + orientation + " mirrors");
    }
  }

  /**
   * Tells whether the displayed frame swaps the stored raster's width and height.
   *
   * @param orientation 1 ... 8
   * @return true for 5 ... 8
   * @throws IllegalArgumentException if {@code orientation} is not 1 ... 8
   */
  public static boolean swapsAxes(int orientation) {
    return check(orientation) >= TRANSPOSE;
  }

  /**
   * Checks an orientation code.
   *
   * @param orientation the code to check
   * @return {@code orientation}
   * @throws IllegalArgumentException if it is not 1 ... 8 (a rotation in degrees, say: see
   *     {@link #fromRotationDegrees(int)})
   */
  static int check(int orientation) {
    if (orientation < NORMAL || orientation > ROTATE_270) {
      throw new IllegalArgumentException(
          "orientation " + orientation + " is not an EXIF orientation code 1 ... 8"
              + (orientation % 90 == 0 && orientation != 0
                  ? "; for degrees use Orientation.fromRotationDegrees" : ""));
    }
    return orientation;
  }
}
