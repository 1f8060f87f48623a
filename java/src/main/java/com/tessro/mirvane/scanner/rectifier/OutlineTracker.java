package com.tessro.mirvane.scanner.rectifier;

import android.graphics.PointF;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.nio.ByteBuffer;

/**
 * A steady page outline over a live camera preview, and when to take the photo.
 *
 * <p>Feed it each frame's detection in order, from the analysis thread: the outline it returns is
 * smoothed while the page is held still and follows at once when the page moves; a detection that
 * flicks to another candidate for a frame or two is held off, and a page gone for longer than a
 * few frames drops the outline. {@link State#isReady()} says the photo can be taken now: the
 * outline has been still for a while (0.4 s by default), the detection is confident, the page
 * fills enough of the frame and the frame is sharp across the page's sides. Each unmet condition
 * is reported by {@link State#getReasons()}, so the app can tell the user what to do.
 *
 * <p>One tracker per preview stream; not thread-safe. It holds no native resource: nothing to
 * close.
 */
public final class OutlineTracker {
  /** No page in this frame (or its detection was held off as implausible). */
  public static final int REASON_NOT_FOUND = 1;
  /** The page has not been still for long enough. */
  public static final int REASON_MOVING = 1 << 1;
  /** The page covers too little of the frame. */
  public static final int REASON_TOO_SMALL = 1 << 2;
  /** The frame is not sharp across the page's sides. */
  public static final int REASON_BLURRED = 1 << 3;
  /** The detection is not sure of the page. */
  public static final int REASON_LOW_CONFIDENCE = 1 << 4;

  // The native tracker's state, copied in and out on every frame.
  private final byte[] state;
  private final float[] out = new float[OUT_SIZE];
  private int lastRotation;

  private static final int OUT_SIZE = 17;

  static {
    NativeLibrary.load();
  }

  /** A tracker with the default conditions: still for 0.4 s, confidence of at least 0.5. */
  public OutlineTracker() {
    this(0.4, 0.5f);
  }

  /**
   * A tracker that wants the page still for {@code steadySeconds} and a detection confidence of
   * at least {@code minConfidence} before it is ready.
   *
   * @param steadySeconds how long the page must be still, in seconds
   * @param minConfidence the lowest detection confidence that counts
   * @throws IllegalArgumentException for a negative or non-finite time, or a confidence outside
   *     0 ... 1
   */
  public OutlineTracker(double steadySeconds, float minConfidence) {
    if (!(steadySeconds >= 0 && steadySeconds <= 1e9)) {
      throw new IllegalArgumentException("steadySeconds must be finite and at least 0");
    }
    if (!(minConfidence >= 0 && minConfidence <= 1)) {
      throw new IllegalArgumentException("minConfidence must be in 0 ... 1");
    }
    state = new byte[nativeStateSize()];
    nativeInit(state, steadySeconds, minConfidence);
  }

  /**
   * Takes the next frame, with the detection's own {@link Quadrilateral#getConfidence()
   * confidence}: the same as {@link #update(long, Quadrilateral, float, int, ByteBuffer, int)}
   * given it.
   *
   * @param timestampNanos the frame's timestamp, as for the other form
   * @param detection the frame's detection, as for the other form
   * @param rotationDegrees the clockwise turn from the delivered plane to the detection's frame
   * @param luma the frame's luminance plane as delivered, or null
   * @param rowStride bytes from one row of {@code luma} to the next
   * @return what the tracker says after this frame
   * @throws IllegalArgumentException as the other form
   */
  public @NonNull State update(
      long timestampNanos,
      @Nullable Quadrilateral detection,
      int rotationDegrees,
      @Nullable ByteBuffer luma,
      int rowStride) {
    float confidence = detection == null ? 0 : detection.getConfidence();
    return update(timestampNanos, detection, confidence == confidence ? confidence : 0,
        rotationDegrees, luma, rowStride);
  }

  /**
   * Takes the next frame.
   *
   * @param timestampNanos the frame's timestamp (CameraX's {@code ImageInfo.getTimestamp()});
   *     frames must come in time order: one that goes back, or a gap of over a second, starts afresh
   * @param detection the frame's detection as {@link DocumentScanner#detect} gives it, in the frame
   *     as the user sees it (or {@link QuadDetector#extractQuads}'s, in the frame as delivered,
   *     with a rotation of 0); null or not {@link Quadrilateral#isDocumentFound() found} for a
   *     frame without a page. Its reference size is the frame's size; a change of it, or of the
   *     rotation, starts afresh. The outline comes back in the same frame.
   * @param confidence the detection's confidence in 0 ... 1
   * @param rotationDegrees the clockwise turn from the delivered plane to the detection's frame
   *     (CameraX's {@code ImageInfo.getRotationDegrees()}, as given to {@code detect}): 0, 90, 180
   *     or 270
   * @param luma the frame's luminance plane as delivered (CameraX's plane 0 buffer), a direct
   *     buffer read from its start as {@link ImageData#fromLuminance} reads it, to measure
   *     sharpness; null not to measure it (sharpness is then not a condition of readiness)
   * @param rowStride bytes from one row of {@code luma} to the next
   * @return what the tracker says after this frame
   * @throws IllegalArgumentException for another rotation, or a plane too small for the frame
   */
  public @NonNull State update(
      long timestampNanos,
      @Nullable Quadrilateral detection,
      float confidence,
      int rotationDegrees,
      @Nullable ByteBuffer luma,
      int rowStride) {
    if (rotationDegrees != 0 && rotationDegrees != 90 && rotationDegrees != 180
        && rotationDegrees != 270) {
      throw new IllegalArgumentException(
          "rotationDegrees must be 0, 90, 180 or 270, not " + rotationDegrees);
    }
    if (luma != null && !luma.isDirect()) {
      throw new IllegalArgumentException("luma must be a direct buffer");
    }
    final boolean found = detection != null && detection.isDocumentFound();
    float[] corners = found ? corners(detection) : null;
    int width = -1;
    int height = -1;
    if (detection != null) {
      width = detection.getRefWidth();
      height = detection.getRefHeight();
      if (luma != null) {
        boolean quarter = rotationDegrees == 90 || rotationDegrees == 270;
        checkPlane(luma, quarter ? height : width, quarter ? width : height, rowStride);
      }
    }
    if (rotationDegrees != lastRotation) {
      nativeReset(state);
      lastRotation = rotationDegrees;
    }
    nativeUpdate(state, timestampNanos, width, height, rotationDegrees, found, confidence,
        corners, luma, rowStride, out);
    return new State(out);
  }

  /**
   * How sharp a frame is across a page's sides, on its own: the width in pixels of the step from
   * the desk to the paper (about 1-2 when sharp; a Gaussian blur of sigma s makes it about 2.5 s),
   * whatever the exposure.
   *
   * @param luma the frame's luminance plane, a direct buffer read from its start
   * @param width the frame's width
   * @param height the frame's height
   * @param rowStride bytes from one row of {@code luma} to the next
   * @param outline the page's outline in the frame's pixels (its reference size is not used)
   * @return the median step width in pixels, or NaN when too little of the sides has the contrast
   *     to measure
   * @throws IllegalArgumentException if {@code luma} is not direct or too small for the frame
   */
  public static float edgeWidth(
      @NonNull ByteBuffer luma, int width, int height, int rowStride,
      @NonNull Quadrilateral outline) {
    checkPlane(luma, width, height, rowStride);
    return nativeEdgeWidth(luma, width, height, rowStride, corners(outline));
  }

  private static void checkPlane(ByteBuffer luma, int width, int height, int rowStride) {
    if (luma == null) {
      throw new NullPointerException("luma");
    }
    if (!luma.isDirect()) {
      throw new IllegalArgumentException("luma must be a direct buffer");
    }
    long needed = width <= 0 || height <= 0 ? 0 : (long) (height - 1) * rowStride + width;
    if (width < 0 || height < 0 || rowStride < width || luma.capacity() < needed) {
      throw new IllegalArgumentException("a " + width + " x " + height + " plane with row stride "
          + rowStride + " needs " + needed + " bytes, the buffer holds " + luma.capacity());
    }
  }

  private static float[] corners(Quadrilateral q) {
    float[] corners = new float[8];
    PointF[] vertices = q.getVertices();
    for (int i = 0; i < 4; i++) {
      corners[2 * i] = vertices[i].x;
      corners[2 * i + 1] = vertices[i].y;
    }
    return corners;
  }

  /** Forgets the outline: the next frame starts afresh. */
  public void reset() {
    nativeReset(state);
  }

  /** What the tracker says after a frame. */
  public static final class State {
    private final boolean hasOutline;
    private final PointF[] outline;
    private final int width;
    private final int height;
    private final boolean held;
    private final boolean ready;
    private final int reasons;
    private final double stillSeconds;
    private final float edgeWidth;

    State(float[] out) {
      hasOutline = out[0] != 0;
      outline = new PointF[4];
      for (int i = 0; i < 4; i++) outline[i] = new PointF(out[1 + 2 * i], out[2 + 2 * i]);
      width = (int) out[9];
      height = (int) out[10];
      held = out[11] != 0;
      ready = out[12] != 0;
      reasons = (int) out[13];
      stillSeconds = out[14];
      edgeWidth = out[16];
    }

    /**
     * Whether there is an outline to draw.
     *
     * @return true while a page is tracked
     */
    public boolean hasOutline() {
      return hasOutline;
    }

    /**
     * The steady outline in the detections' frame ({@link #getWidth()} x {@link #getHeight()}):
     * top-left, top-right, bottom-right, bottom-left; the last one kept when there is none.
     *
     * @return a copy of the four corners
     */
    public @NonNull PointF[] getOutline() {
      PointF[] copy = new PointF[4];
      for (int i = 0; i < 4; i++) copy[i] = new PointF(outline[i].x, outline[i].y);
      return copy;
    }

    /**
     * The detections' frame's width.
     *
     * @return the width in pixels
     */
    public int getWidth() {
      return width;
    }

    /**
     * The detections' frame's height.
     *
     * @return the height in pixels
     */
    public int getHeight() {
      return height;
    }

    /**
     * Whether this frame's detection was not taken (missed, or held off as a jump).
     *
     * @return true when the outline did not follow this frame
     */
    public boolean isHeld() {
      return held;
    }

    /**
     * Whether the photo can be taken now.
     *
     * @return true when every condition holds
     */
    public boolean isReady() {
      return ready;
    }

    /**
     * Why not yet.
     *
     * @return a set of the {@code REASON_} constants, 0 when ready
     */
    public int getReasons() {
      return reasons;
    }

    /**
     * How long the outline has been still.
     *
     * @return the time in seconds
     */
    public double getStillSeconds() {
      return stillSeconds;
    }

    /**
     * The width of the page's edges in this frame, in pixels (about 1-2 when sharp); NaN when it
     * could not be measured, negative when it was not asked for.
     *
     * @return the edge width in pixels
     */
    public float getEdgeWidth() {
      return edgeWidth;
    }

    @Override
    public @NonNull String toString() {
      return "OutlineTracker.State{ready=" + ready + ", reasons=" + reasons + ", outline="
          + (hasOutline ? outline[0] + ".." + outline[2] : "none") + "}";
    }
  }

  private static native int nativeStateSize();

  private static native void nativeInit(byte[] state, double steadySeconds, float minConfidence);

  private static native void nativeReset(byte[] state);

  private static native float nativeEdgeWidth(
      ByteBuffer luma, int width, int height, int rowStride, float[] corners);

  private static native void nativeUpdate(byte[] state, long timestampNanos, int width,
      int height, int rotationDegrees, boolean found, float confidence, float[] corners,
      ByteBuffer luma, int rowStride, float[] out);
}
