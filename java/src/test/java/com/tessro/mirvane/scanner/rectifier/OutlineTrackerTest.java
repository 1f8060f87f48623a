package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.PointF;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import org.junit.jupiter.api.Test;

class OutlineTrackerTest {
  private static final int W = 640;
  private static final int H = 480;
  private static final long FRAME_NANOS = 33_333_333L;
  private static final int STRIDE = W + 16;

  /** The fixtures' preview frame (a page on a desk), its luminance plane with padded rows. */
  private static ByteBuffer framePlane() throws IOException {
    byte[] nv21 = Files.readAllBytes(Fixtures.dir().resolve("frame.nv21"));
    return AppPathsTest.plane(nv21, W, H, STRIDE);
  }

  private static Quadrilateral detect(ByteBuffer plane) {
    Quadrilateral q = QuadDetector.extractQuads(ImageData.fromLuminance(plane, W, H, STRIDE));
    assertNotNull(q);
    assertTrue(q.isDocumentFound());
    return q;
  }

  @Test
  void stillPageIsReadyAfterTheSteadyTimeWithItsOutlineInTheDisplayedFrame() throws IOException {
    ByteBuffer plane = framePlane();
    Quadrilateral raster = detect(plane);
    // As a CameraX analyzer gets it: in the frame the user sees, a quarter turn clockwise.
    Quadrilateral detection = DocumentScanner.detect(plane, W, H, STRIDE, 1, 90, Detector.DEFAULT);
    assertTrue(detection.isDocumentFound());
    assertTrue(detection.getConfidence() >= 0.5f, "" + detection.getConfidence());
    OutlineTracker tracker = new OutlineTracker();
    int firstReady = -1;
    OutlineTracker.State state = null;
    for (int i = 0; i < 20; i++) {
      state = tracker.update(1_000_000_000L + i * FRAME_NANOS, detection, 90, plane, STRIDE);
      if (state.isReady() && firstReady < 0) firstReady = i;
      if (!state.isReady()) assertTrue((state.getReasons() & OutlineTracker.REASON_MOVING) != 0);
    }
    assertEquals(12, firstReady);
    assertEquals(0, state.getReasons());
    assertEquals(H, state.getWidth());
    assertEquals(W, state.getHeight());
    // The focus was measured in the plane as delivered, along the page's sides.
    assertTrue(state.getEdgeWidth() > 0 && state.getEdgeWidth() < 2.5f, "" + state.getEdgeWidth());
    assertEquals(OutlineTracker.edgeWidth(plane, W, H, STRIDE, raster), state.getEdgeWidth(), 0.05f);
    PointF[] outline = state.getOutline();
    PointF[] shown = detection.getVertices();
    for (int i = 0; i < 4; i++) {
      assertEquals(shown[i].x, outline[i].x, 1e-3);
      assertEquals(shown[i].y, outline[i].y, 1e-3);
    }
  }

  @Test
  void reportsWhatIsMissing() throws IOException {
    Quadrilateral detection = detect(framePlane());
    OutlineTracker tracker = new OutlineTracker(0.2, 0.8f);
    OutlineTracker.State state = null;
    for (int i = 0; i < 10; i++) {
      state = tracker.update(i * FRAME_NANOS, detection, 0.6f, 0, null, 0);
    }
    assertFalse(state.isReady());
    assertEquals(OutlineTracker.REASON_LOW_CONFIDENCE, state.getReasons());
    assertTrue(state.getEdgeWidth() < 0);

    Quadrilateral none = Fixtures.fullFrame(W, H);
    for (int i = 10; i < 14; i++) state = tracker.update(i * FRAME_NANOS, none, 0, 0, null, 0);
    assertFalse(state.hasOutline());
    assertTrue((state.getReasons() & OutlineTracker.REASON_NOT_FOUND) != 0);
    state = tracker.update(14 * FRAME_NANOS, null, 0, 0, null, 0);
    assertFalse(state.hasOutline());
  }

  @Test
  void refusesWhatItCannotRead() throws IOException {
    ByteBuffer plane = framePlane();
    Quadrilateral detection = detect(plane);
    OutlineTracker tracker = new OutlineTracker();
    assertThrows(IllegalArgumentException.class,
        () -> tracker.update(0, detection, 1, 45, null, 0));
    assertThrows(IllegalArgumentException.class,
        () -> tracker.update(0, detection, 1, 0, ByteBuffer.allocate(W * H), W));
    assertThrows(IllegalArgumentException.class,
        () -> tracker.update(0, detection, 1, 0, ByteBuffer.allocateDirect(W * H - 1), W));
    assertThrows(IllegalArgumentException.class,
        () -> tracker.update(0, detection, 1, 0, plane, W - 1));
    assertThrows(IllegalArgumentException.class,
        () -> OutlineTracker.edgeWidth(plane, W, H + 1, STRIDE, detection));
    assertThrows(IllegalArgumentException.class, () -> new OutlineTracker(-1, 0.5f));
    assertThrows(IllegalArgumentException.class, () -> new OutlineTracker(0.4, 1.5f));
    // The refused frames left the tracker as it was.
    assertTrue(tracker.update(0, detection, 1, 0, plane, STRIDE).hasOutline());
  }
}
