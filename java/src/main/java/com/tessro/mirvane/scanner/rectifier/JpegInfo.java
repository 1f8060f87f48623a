package com.tessro.mirvane.scanner.rectifier;

import androidx.annotation.NonNull;

/**
 * What a JPEG file's header says about showing the photo and about its camera, read by {@link
 * QuadDetector#readJpegInfo(String)} without decoding the picture.
 *
 * <p>Phones often store the sensor's raster as it was and an EXIF orientation that says how to
 * turn it for display. The detector and the rectification natives work in the stored raster; an
 * app shows and edits the outline in the displayed frame with {@link
 * Quadrilateral#toDisplayed(int)} and turns it back with {@link Quadrilateral#toRaster(int)}
 * before rectifying, which then gives an upright page.
 */
public final class JpegInfo {
  /** The orientation of a raster shown as it is stored. */
  public static final int ORIENTATION_NORMAL = 1;

  private final int width;
  private final int height;
  private final int orientation;
  private final float fieldOfView;

  JpegInfo(int width, int height, int orientation, float fieldOfView) {
    this.width = width;
    this.height = height;
    this.orientation = orientation;
    this.fieldOfView = fieldOfView;
  }

  /** @return the stored raster's width in pixels */
  public int getWidth() {
    return width;
  }

  /** @return the stored raster's height in pixels */
  public int getHeight() {
    return height;
  }

  /**
   * Returns the EXIF orientation: 1 shows the raster as stored, 2 mirrors it left to right, 3
   * turns it half round, 4 mirrors it top to bottom, 5 transposes it, 6 turns it a quarter
   * clockwise, 7 transposes it across the other diagonal, 8 turns it a quarter anticlockwise.
   *
   * @return 1 ... 8; 1 when the file states none or its EXIF block is malformed
   */
  public int getOrientation() {
    return orientation;
  }

  /** @return whether the displayed frame swaps the raster's width and height (5 ... 8) */
  public boolean swapsAxes() {
    return orientation >= 5;
  }

  /** @return the width of the photo as it is shown */
  public int getDisplayedWidth() {
    return swapsAxes() ? height : width;
  }

  /** @return the height of the photo as it is shown */
  public int getDisplayedHeight() {
    return swapsAxes() ? width : height;
  }

  /**
   * Returns the angle that the photo's diagonal subtends at the camera, from the focal length the
   * file states. Pass it to {@link Quadrilateral#setFieldOfView(float)} for truer page
   * proportions where two of the page's sides are parallel in the photo.
   *
   * @return the angle in radians; 0 when the file does not state a focal length
   */
  public float getFieldOfView() {
    return fieldOfView;
  }

  @Override
  public @NonNull String toString() {
    return "JpegInfo[" + width + " x " + height + ", orientation " + orientation
        + ", field of view " + fieldOfView + "]";
  }
}
