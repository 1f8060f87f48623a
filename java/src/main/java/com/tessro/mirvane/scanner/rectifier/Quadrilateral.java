package com.tessro.mirvane.scanner.rectifier;

import android.graphics.PointF;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.nio.ByteBuffer;

/**
 * The outline of a document in a picture: four vertices in the pixel coordinates of a
 * reference frame (the picture in which it was found or edited), and the candidate lines of
 * each side that the detector found. An app shows the vertices, lets the user move them, and
 * then rectifies the photograph to them; the photograph may have another size than the
 * reference frame, the vertices are scaled to it.
 *
 * <p>Vertices are numbered clockwise on screen: {@link #TOP_LEFT}, {@link #TOP_RIGHT}, {@link
 * #BOTTOM_RIGHT}, {@link #BOTTOM_LEFT}. Vertex {@code TOP_LEFT} becomes the top-left corner of
 * the rectified page, and so on; the vertices are neither reordered nor checked (see {@link
 * #isConvex()}).
 *
 * <p>Not thread-safe: do not move vertices while a rectification of the same object runs.
 */
public final class Quadrilateral {
  static {
    NativeLibrary.load();
  }

  /** Index of the top-left vertex. */
  public static final int TOP_LEFT = 0;

  /** Index of the top-right vertex. */
  public static final int TOP_RIGHT = 1;

  /** Index of the bottom-right vertex. */
  public static final int BOTTOM_RIGHT = 2;

  /** Index of the bottom-left vertex. */
  public static final int BOTTOM_LEFT = 3;

  private static final int VERTEX_COUNT = 4;
  private static final Line[] NO_LINES = new Line[0];

  private final Line[] topLines;
  private final Line[] rightLines;
  private final Line[] bottomLines;
  private final Line[] leftLines;
  private final int refWidth;
  private final int refHeight;
  private final float[] xs = new float[VERTEX_COUNT];
  private final float[] ys = new float[VERTEX_COUNT];
  // Set by the detection natives after construction.
  private boolean documentFound;
  private float score;
  private float confidence;
  // Read by the rectification natives; 0 for the fixed assumption.
  private float fieldOfView;

  /**
   * Creates a quadrilateral from the candidate lines of its four sides, each array led by the
   * best candidate, as the detector returns them. The vertices are where the first lines of
   * adjacent sides cross: top-left is top &cap; left, top-right top &cap; right, bottom-right
   * bottom &cap; right, bottom-left bottom &cap; left. A side without lines stands for the
   * border of the reference frame; two sides whose first lines are parallel meet at the
   * frame's corner.
   *
   * @param topLines candidate lines of the top side; the array is copied
   * @param rightLines candidate lines of the right side; the array is copied
   * @param bottomLines candidate lines of the bottom side; the array is copied
   * @param leftLines candidate lines of the left side; the array is copied
   * @param refWidth width of the reference frame in pixels
   * @param refHeight height of the reference frame in pixels
   * @throws NullPointerException if an array or one of its lines is null
   * @throws IllegalArgumentException if a reference dimension is negative
   */
  public Quadrilateral(
      @NonNull Line[] topLines,
      @NonNull Line[] rightLines,
      @NonNull Line[] bottomLines,
      @NonNull Line[] leftLines,
      int refWidth,
      int refHeight) {
    checkRefSize(refWidth, refHeight);
    this.topLines = copyOf(topLines, "topLines");
    this.rightLines = copyOf(rightLines, "rightLines");
    this.bottomLines = copyOf(bottomLines, "bottomLines");
    this.leftLines = copyOf(leftLines, "leftLines");
    this.refWidth = refWidth;
    this.refHeight = refHeight;

    Line top = firstOr(this.topLines, new Line(0, 0, 1, 0));
    Line right = firstOr(this.rightLines, new Line(refWidth, 0, 0, 1));
    Line bottom = firstOr(this.bottomLines, new Line(0, refHeight, 1, 0));
    Line left = firstOr(this.leftLines, new Line(0, 0, 0, 1));
    setCorner(TOP_LEFT, top, left, 0, 0);
    setCorner(TOP_RIGHT, top, right, refWidth, 0);
    setCorner(BOTTOM_RIGHT, bottom, right, refWidth, refHeight);
    setCorner(BOTTOM_LEFT, bottom, left, 0, refHeight);
  }

  /**
   * Creates a quadrilateral from its four vertices, for instance corners that the user placed by
   * hand. It has no candidate lines.
   *
   * @param vertices the vertices in the order top-left, top-right, bottom-right, bottom-left;
   *     they are copied
   * @param refWidth width of the reference frame in pixels
   * @param refHeight height of the reference frame in pixels
   * @throws NullPointerException if the array or one of its points is null
   * @throws IllegalArgumentException if there are not exactly four vertices, a vertex has a
   *     coordinate that is NaN or infinite, or a reference dimension is 0 or less (the library
   *     cannot rectify such an outline)
   */
  public Quadrilateral(@NonNull PointF[] vertices, int refWidth, int refHeight) {
    if (refWidth <= 0 || refHeight <= 0) {
      throw new IllegalArgumentException(
          "reference size " + refWidth + " x " + refHeight + " is not positive");
    }
    if (vertices == null) {
      throw new NullPointerException("vertices");
    }
    if (vertices.length != VERTEX_COUNT) {
      throw new IllegalArgumentException("need 4 vertices, got " + vertices.length);
    }
    for (int i = 0; i < VERTEX_COUNT; i++) {
      if (vertices[i] == null) {
        throw new NullPointerException("vertices[" + i + "]");
      }
      if (!isFinite(vertices[i].x) || !isFinite(vertices[i].y)) {
        throw new IllegalArgumentException("vertices[" + i + "] " + vertices[i] + " is not finite");
      }
      xs[i] = vertices[i].x;
      ys[i] = vertices[i].y;
    }
    this.topLines = NO_LINES;
    this.rightLines = NO_LINES;
    this.bottomLines = NO_LINES;
    this.leftLines = NO_LINES;
    this.refWidth = refWidth;
    this.refHeight = refHeight;
  }

  private static void checkRefSize(int refWidth, int refHeight) {
    if (refWidth < 0 || refHeight < 0) {
      throw new IllegalArgumentException(
          "negative reference size " + refWidth + " x " + refHeight);
    }
  }

  private static boolean isFinite(float v) {
    return !Float.isNaN(v) && !Float.isInfinite(v);
  }

  private static Line[] copyOf(Line[] lines, String name) {
    if (lines == null) {
      throw new NullPointerException(name);
    }
    Line[] copy = lines.clone();
    for (int i = 0; i < copy.length; i++) {
      if (copy[i] == null) {
        throw new NullPointerException(name + "[" + i + "]");
      }
    }
    return copy;
  }

  private static Line firstOr(Line[] lines, Line border) {
    return lines.length > 0 ? lines[0] : border;
  }

  private void setCorner(int index, Line a, Line b, float frameX, float frameY) {
    PointF p = a.intersect(b);
    if (p == null) {
      xs[index] = frameX;
      ys[index] = frameY;
    } else {
      xs[index] = p.x;
      ys[index] = p.y;
    }
  }

  /**
   * Returns the four vertices. The library calls this when it rectifies.
   *
   * @return new points, in the order top-left, top-right, bottom-right, bottom-left; changing
   *     them does not change this quadrilateral
   */
  public @NonNull PointF[] getVertices() {
    PointF[] vertices = new PointF[VERTEX_COUNT];
    for (int i = 0; i < VERTEX_COUNT; i++) {
      vertices[i] = new PointF(xs[i], ys[i]);
    }
    return vertices;
  }

  /**
   * Returns one vertex.
   *
   * @param index {@link #TOP_LEFT}, {@link #TOP_RIGHT}, {@link #BOTTOM_RIGHT} or {@link
   *     #BOTTOM_LEFT}
   * @return a new point
   * @throws IndexOutOfBoundsException if {@code index} is not one of the four
   */
  public @NonNull PointF getVertex(int index) {
    checkIndex(index);
    return new PointF(xs[index], ys[index]);
  }

  /**
   * Moves one vertex, for instance to where the user dragged a corner. The other vertices and
   * the candidate lines stay as they are.
   *
   * @param index {@link #TOP_LEFT}, {@link #TOP_RIGHT}, {@link #BOTTOM_RIGHT} or {@link
   *     #BOTTOM_LEFT}
   * @param x new x, in pixels of the reference frame
   * @param y new y, in pixels of the reference frame
   * @throws IndexOutOfBoundsException if {@code index} is not one of the four
   */
  public void setVertex(int index, float x, float y) {
    checkIndex(index);
    xs[index] = x;
    ys[index] = y;
  }

  private static void checkIndex(int index) {
    if (index < 0 || index >= VERTEX_COUNT) {
      throw new IndexOutOfBoundsException("vertex index " + index);
    }
  }

  /** @return the width of the frame that the vertices refer to, in pixels */
  public int getRefWidth() {
    return refWidth;
  }

  /** @return the height of the frame that the vertices refer to, in pixels */
  public int getRefHeight() {
    return refHeight;
  }

  /**
   * Tells whether the detector that made this quadrilateral found a document: false when it found
   * none and fell back to the frame's borders, and for pictures without a page's edges (a blank
   * wall, a covered lens), whose lines are then of no use. An app can show a hint instead of the
   * outline, or capture automatically only while this holds. Moving vertices does not change it.
   *
   * @return the detector's verdict; false for a quadrilateral made by a constructor
   */
  public boolean isDocumentFound() {
    return documentFound;
  }

  /**
   * Returns the detector's score for the chosen outline: how much of its sides the picture's edges
   * cover, less penalties for an implausible shape. Higher is better; the detector accepts an
   * outline from 0.2 on. It is not a probability, and only comparable between pictures of one
   * camera and scene.
   *
   * @return the score; 0 for a quadrilateral made by a constructor, or when the detector scored
   *     no outline
   */
  public float getScore() {
    return score;
  }

  /**
   * Returns how far the outline can be trusted: the share, among generated test pictures given
   * the same confidence, of those whose outline matched the page (overlap over union of at least
   * 0.9). One scale for both detectors, so that an app can set one threshold; 0.5 or more is a
   * page found. {@link #isDocumentFound()} stays the detector's own verdict. Moving vertices does
   * not change it.
   *
   * @return the confidence in [0, 1]; 0 for a quadrilateral made by a constructor; NaN from a
   *     scan with corners given
   */
  public float getConfidence() {
    return confidence;
  }

  // The verdict of the detection this outline comes from, for outlines made in Java.
  void setDetection(boolean found, float score, float confidence) {
    this.documentFound = found;
    this.score = score;
    this.confidence = confidence;
  }

  /** @return a copy of the top side's candidate lines, best first; empty if there are none */
  public @NonNull Line[] getTopLines() {
    return topLines.clone();
  }

  /** @return a copy of the right side's candidate lines, best first; empty if there are none */
  public @NonNull Line[] getRightLines() {
    return rightLines.clone();
  }

  /** @return a copy of the bottom side's candidate lines, best first; empty if there are none */
  public @NonNull Line[] getBottomLines() {
    return bottomLines.clone();
  }

  /** @return a copy of the left side's candidate lines, best first; empty if there are none */
  public @NonNull Line[] getLeftLines() {
    return leftLines.clone();
  }

  /**
   * Tells whether the vertices, taken in their order, turn clockwise on screen at every vertex,
   * which makes a convex outline with no crossing sides. An app can use this to reject a
   * corner edit: rectifying an outline for which this is false gives a distorted page, or a
   * mirrored one if the vertices run counter-clockwise.
   *
   * @return true if every turn is clockwise (y pointing down); false for crossing sides, a
   *     reflex or collinear vertex, coincident vertices or non-finite coordinates
   */
  public boolean isConvex() {
    for (int i = 0; i < VERTEX_COUNT; i++) {
      int j = (i + 1) % VERTEX_COUNT;
      int k = (i + 2) % VERTEX_COUNT;
      double ax = (double) xs[j] - xs[i];
      double ay = (double) ys[j] - ys[i];
      double bx = (double) xs[k] - xs[j];
      double by = (double) ys[k] - ys[j];
      // With y pointing down, a clockwise turn has a positive cross product; NaN fails too.
      if (!(ax * by - ay * bx > 0)) {
        return false;
      }
    }
    return true;
  }

  /**
   * Rectifies the full-size JPEG photograph to this outline, enhances the page and writes it as
   * a JPEG file. Runs synchronously; call it off the UI thread.
   *
   * @param inputPath path of the JPEG photograph
   * @param outputPath path of the JPEG file to write; created or truncated
   * @param method the enhancement to apply to the page
   * @param quality JPEG quality of the output, 1 to 100; below 1 is taken as 1 and above 100 as
   *     100
   * @return the method that was applied (for {@link ImageEnhancement.Method#AUTO}, the one the
   *     library chose), or null, with no file written, if the photograph could not be read, the
   *     output could not be written, the outline encloses no page (vertices that coincide or lie
   *     on one line, non-finite vertices) or the reference size is 0 or less
   * @throws NullPointerException if a path or {@code method} is null
   */
  public native @Nullable ImageEnhancement.Method rectifyJpeg(
      @NonNull String inputPath,
      @NonNull String outputPath,
      @NonNull ImageEnhancement.Method method,
      int quality);

  /**
   * Rectifies as {@link #rectifyJpeg(String, String, ImageEnhancement.Method, int)} does, and
   * stops early when {@code cancellation} is cancelled.
   *
   * @param inputPath path of the JPEG photograph
   * @param outputPath path of the JPEG file to write; created or truncated on success only
   * @param method the enhancement to apply to the page
   * @param quality JPEG quality of the output, 1 to 100; below 1 is taken as 1 and above 100 as
   *     100
   * @param cancellation a signal to stop the call from another thread, or null for none
   * @return the method that was applied, or null, with no file written, in the cases of {@link
   *     #rectifyJpeg(String, String, ImageEnhancement.Method, int)} and when the call was
   *     cancelled
   * @throws NullPointerException if a path or {@code method} is null
   */
  public @Nullable ImageEnhancement.Method rectifyJpeg(
      @NonNull String inputPath,
      @NonNull String outputPath,
      @NonNull ImageEnhancement.Method method,
      int quality,
      @Nullable Cancellation cancellation) {
    return rectifyJpegCancellable(inputPath, outputPath, method, quality, cancellation);
  }

  // The natives with a signal have names of their own: the library's symbols are named without
  // signatures, so an overloaded native would bind to the wrong one.
  private native ImageEnhancement.Method rectifyJpegCancellable(
      String inputPath,
      String outputPath,
      ImageEnhancement.Method method,
      int quality,
      Cancellation cancellation);

  /**
   * Rectifies the JPEG photograph, decoded at a reduced size, to this outline and enhances the
   * page, for display. Runs synchronously; call it off the UI thread.
   *
   * @param inputPath path of the JPEG photograph
   * @param scale the photograph is decoded at M/8 of its size with M = ceil(8 / {@code
   *     scale}), the codec's nearest reduction that keeps at least 1/{@code scale}: 1 gives the
   *     full size, 2 a half, 3 three eighths, 4 to 7 a quarter, 8 and more an eighth; each side
   *     is rounded up
   * @param method the enhancement to apply to the page
   * @return the page as {@link ImageData#FORMAT_RGBA_8888} pixels, with the method that was
   *     applied; an empty page (see {@link ImageData#isEmpty()}, no bytes) of 0 &times; 0 if
   *     the photograph could not be read or the outline encloses no page, and of W &times; 0 or
   *     0 &times; H for a sliver of a page less than a pixel across, which keeps its other side;
   *     null if the reference size is 0 or less
   * @throws NullPointerException if {@code inputPath} or {@code method} is null
   * @throws IllegalArgumentException if {@code scale} is below 1
   * @throws OutOfMemoryError if the page does not fit in the Java heap or native memory; {@link
   *     #rectifyDownsampledJpegInto} keeps it off the Java heap
   */
  public native @Nullable ImageData rectifyDownsampledJpeg(
      @NonNull String inputPath, int scale, @NonNull ImageEnhancement.Method method);

  /**
   * Rectifies as {@link #rectifyDownsampledJpeg(String, int, ImageEnhancement.Method)} does,
   * and stops early when {@code cancellation} is cancelled.
   *
   * @param inputPath path of the JPEG photograph
   * @param scale the photograph is decoded at M/8 of its size with M = ceil(8 / {@code
   *     scale}), the codec's nearest reduction that keeps at least 1/{@code scale}: 1 gives the
   *     full size, 2 a half, 3 three eighths, 4 to 7 a quarter, 8 and more an eighth; each side
   *     is rounded up
   * @param method the enhancement to apply to the page
   * @param cancellation a signal to stop the call from another thread, or null for none
   * @return what {@link #rectifyDownsampledJpeg(String, int, ImageEnhancement.Method)} returns,
   *     or null if the call was cancelled
   * @throws NullPointerException if {@code inputPath} or {@code method} is null
   * @throws IllegalArgumentException if {@code scale} is below 1
   */
  public @Nullable ImageData rectifyDownsampledJpeg(
      @NonNull String inputPath,
      int scale,
      @NonNull ImageEnhancement.Method method,
      @Nullable Cancellation cancellation) {
    return rectifyDownsampledJpegCancellable(inputPath, scale, method, cancellation);
  }

  private native ImageData rectifyDownsampledJpegCancellable(
      String inputPath, int scale, ImageEnhancement.Method method, Cancellation cancellation);

  /**
   * Rectifies the JPEG photograph, decoded at a reduced size, to this outline, enhances the page
   * and writes it into the caller's direct buffer, with no copy of the page on the Java heap.
   * The pixels are laid out as a bitmap of ARGB_8888 configuration takes them from a buffer: 4
   * bytes a pixel in the order R, G, B, A (A = 255), rows of 4 &times; width bytes with no
   * padding, from the buffer's first byte (index 0, whatever its position and limit; neither is
   * changed). The bytes are those of {@link #rectifyDownsampledJpeg(String, int,
   * ImageEnhancement.Method)}.
   *
   * <p>When the buffer is smaller than the page, nothing is written and the result tells the
   * size to allocate ({@link RectifiedPage#getByteCount()}): allocate once for the largest page
   * expected, and reuse the buffer. Runs synchronously; call it off the UI thread, and do not
   * read the buffer until it returns.
   *
   * @param inputPath path of the JPEG photograph
   * @param scale the photograph is decoded at M/8 of its size with M = ceil(8 / {@code
   *     scale}), the codec's nearest reduction that keeps at least 1/{@code scale}: 1 gives the
   *     full size, 2 a half, 3 three eighths, 4 to 7 a quarter, 8 and more an eighth; each side
   *     is rounded up
   * @param method the enhancement to apply to the page
   * @param out a direct buffer for the page
   * @param cancellation a signal to stop the call from another thread, or null for none
   * @return the page's size and the method applied, or its size and {@code isWritten() ==
   *     false} if it did not fit; an empty page (written, nothing in the buffer) of 0 &times; 0
   *     if the photograph could not be read or the outline encloses no page, of W &times; 0 or 0
   *     &times; H for a sliver of a page; null if the call was cancelled (the buffer
   *     may then hold part of a page) or the reference size is 0 or less
   * @throws NullPointerException if {@code inputPath}, {@code method} or {@code out} is null
   * @throws IllegalArgumentException if {@code scale} is below 1 or {@code out} is not direct or
   *     is read-only (nothing is read or written then)
   */
  public @Nullable RectifiedPage rectifyDownsampledJpegInto(
      @NonNull String inputPath,
      int scale,
      @NonNull ImageEnhancement.Method method,
      @NonNull ByteBuffer out,
      @Nullable Cancellation cancellation) {
    ScanOptions.checkWritableDirect(out, "out");
    return rectifyDownsampledJpegIntoBuffer(inputPath, scale, method, out, cancellation);
  }

  private native RectifiedPage rectifyDownsampledJpegIntoBuffer(
      String inputPath,
      int scale,
      ImageEnhancement.Method method,
      ByteBuffer out,
      Cancellation cancellation);

  /**
   * Sets the camera's field of view for the page's proportions, as {@link
   * JpegInfo#getFieldOfView()} reads it from the photo. The rectification natives use it where
   * two of the page's sides are parallel in the photo and the perspective alone cannot tell the
   * camera's focal length; otherwise they assume about 58 degrees, which is wrong by several
   * percent for the wider cameras of most phones.
   *
   * @param radians the angle the photo's diagonal subtends at the camera; 0 (the default) for
   *     the fixed assumption
   * @throws IllegalArgumentException if it is negative, not finite, or not below pi
   */
  public void setFieldOfView(float radians) {
    if (!(radians >= 0 && radians < Math.PI)) {
      throw new IllegalArgumentException("field of view " + radians + " is not in [0, pi)");
    }
    fieldOfView = radians;
  }

  /** @return the field of view set for rectification; 0 for the fixed assumption */
  public float getFieldOfView() {
    return fieldOfView;
  }

  /**
   * Returns this outline as the photo is shown: an outline found in the stored raster of a JPEG
   * whose EXIF orientation is {@code orientation} (see {@link JpegInfo#getOrientation()}), moved
   * into the displayed frame and relabelled there, so that its top-left vertex is the one the
   * user sees top left. Its lines move with it; its verdict, score, confidence and field of view are
   * kept.
   *
   * @param orientation an EXIF orientation code, 1 ... 8 (see {@link Orientation}; a camera
   *     frame's rotation in degrees goes through {@link Orientation#fromRotationDegrees(int)})
   * @return a new quadrilateral whose reference frame is the displayed one
   * @throws IllegalArgumentException if {@code orientation} is not 1 ... 8
   */
  public @NonNull Quadrilateral toDisplayed(int orientation) {
    return new Quadrilateral(this, Orientation.check(orientation), true);
  }

  /**
   * Returns an outline given in the displayed frame (for instance one the user edited) in the
   * stored raster's coordinates, keeping its labels: rectifying the JPEG with it gives the page
   * upright as the user saw it. For orientations that mirror (2, 4, 5, 7) its vertices run
   * anticlockwise in the raster, which mirrors the page back.
   *
   * @param orientation the JPEG's EXIF orientation code, 1 ... 8
   * @return a new quadrilateral whose reference frame is the raster
   * @throws IllegalArgumentException if {@code orientation} is not 1 ... 8
   */
  public @NonNull Quadrilateral toRaster(int orientation) {
    return new Quadrilateral(this, Orientation.check(orientation), false);
  }

  // Moves `from` into the displayed frame of orientation o (toDisplayed), or
  // from it back to the raster (otherwise).
  private Quadrilateral(Quadrilateral from, int o, boolean toDisplayed) {
    boolean swaps = o >= 5;
    int w = toDisplayed ? from.refWidth : (swaps ? from.refHeight : from.refWidth);
    int h = toDisplayed ? from.refHeight : (swaps ? from.refWidth : from.refHeight);
    // The displayed frame swaps the raster's sides for 5 ... 8.
    this.refWidth = toDisplayed && swaps ? h : w;
    this.refHeight = toDisplayed && swaps ? w : h;
    Line[][] sides = {from.topLines, from.rightLines, from.bottomLines, from.leftLines};
    Line[][] moved = new Line[4][];
    for (int i = 0; i < VERTEX_COUNT; i++) {
      // Raster corner i shows as displayed corner label(i); side i runs from corner i to i + 1.
      int a = displayedCorner(o, i);
      int b = displayedCorner(o, (i + 1) % VERTEX_COUNT);
      int side = b == (a + 1) % VERTEX_COUNT ? a : b;
      if (toDisplayed) {
        float[] p = rasterToDisplayed(from.xs[i], from.ys[i], o, w, h);
        xs[a] = p[0];
        ys[a] = p[1];
        moved[side] = moveLines(sides[i], o, w, h);
      } else {
        float[] p = displayedToRaster(from.xs[i], from.ys[i], o, w, h);
        xs[i] = p[0];
        ys[i] = p[1];
        // The displayed frame seen with the inverse orientation is the raster.
        moved[i] = moveLines(sides[i], inverse(o), swaps ? h : w, swaps ? w : h);
      }
    }
    this.topLines = moved[0];
    this.rightLines = moved[1];
    this.bottomLines = moved[2];
    this.leftLines = moved[3];
    this.documentFound = from.documentFound;
    this.score = from.score;
    this.confidence = from.confidence;
    this.fieldOfView = from.fieldOfView;
  }

  // Where the raster point (x, y) of a w x h raster shows.
  private static float[] rasterToDisplayed(float x, float y, int o, float w, float h) {
    switch (o) {
      case 2: return new float[] {w - x, y};
      case 3: return new float[] {w - x, h - y};
      case 4: return new float[] {x, h - y};
      case 5: return new float[] {y, x};
      case 6: return new float[] {h - y, x};
      case 7: return new float[] {h - y, w - x};
      case 8: return new float[] {y, w - x};
      default: return new float[] {x, y};
    }
  }

  private static int inverse(int o) {
    return o == 6 ? 8 : o == 8 ? 6 : o;
  }

  // The raster point of a w x h raster that shows at (x, y).
  private static float[] displayedToRaster(float x, float y, int o, float w, float h) {
    boolean swaps = o >= 5;
    return rasterToDisplayed(x, y, inverse(o), swaps ? h : w, swaps ? w : h);
  }

  private static int displayedCorner(int o, int rasterCorner) {
    float[][] frame = {{0, 0}, {2, 0}, {2, 1}, {0, 1}};
    float[] d = rasterToDisplayed(frame[rasterCorner][0], frame[rasterCorner][1], o, 2, 1);
    float dw = o >= 5 ? 1 : 2;
    float dh = o >= 5 ? 2 : 1;
    boolean right = d[0] > dw / 2;
    boolean bottom = d[1] > dh / 2;
    return bottom ? (right ? 2 : 3) : (right ? 1 : 0);
  }

  // The lines of a w x h raster as orientation o shows them.
  private static Line[] moveLines(Line[] lines, int o, float w, float h) {
    Line[] out = new Line[lines.length];
    for (int k = 0; k < lines.length; k++) {
      Line l = lines[k];
      float[] p = rasterToDisplayed(l.getPointX(), l.getPointY(), o, w, h);
      // A direction turns without the frame's shift: the map of a 0 x 0 frame.
      float[] d = rasterToDisplayed(l.getDirectionX(), l.getDirectionY(), o, 0, 0);
      out[k] = new Line(p[0], p[1], d[0], d[1]);
    }
    return out;
  }

  @Override
  public @NonNull String toString() {
    StringBuilder s = new StringBuilder("Quadrilateral(");
    for (int i = 0; i < VERTEX_COUNT; i++) {
      s.append('(').append(xs[i]).append(", ").append(ys[i]).append("), ");
    }
    return s.append("ref ").append(refWidth).append(" x ").append(refHeight).append(')')
        .toString();
  }
}
