package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.PointF;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** What an app on a phone does: camera planes with a row stride, pages into direct buffers, cancellation. */
class AppPathsTest {
  private static final int W = 640;
  private static final int H = 480;
  private static final int LOOP_CALLS = 1000;

  @TempDir Path dir;

  /** The frame's luminance in a direct buffer with padded rows (garbage in the padding), the last row unpadded. */
  static ByteBuffer plane(byte[] nv21, int width, int height, int stride) {
    ByteBuffer b = ByteBuffer.allocateDirect((height - 1) * stride + width);
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < stride && y * stride + x < b.capacity(); x++) {
        b.put(y * stride + x, x < width ? nv21[y * width + x] : (byte) (x * 37 + y));
      }
    }
    return b;
  }

  private static Line[][] sides(Quadrilateral q) {
    return new Line[][] {q.getTopLines(), q.getRightLines(), q.getBottomLines(), q.getLeftLines()};
  }

  @Test
  void stridedPlaneGivesTheSidesOfThePackedFrame() throws Exception {
    byte[] nv21 = DetectionTest.frameBytes();
    Quadrilateral packed = QuadDetector.extractQuads(ImageData.fromNv21(nv21, W, H));
    for (int stride : new int[] {W, W + 1, 704, 768}) {
      ImageData frame = ImageData.fromLuminance(plane(nv21, W, H, stride), W, H, stride);
      assertEquals(ImageData.FORMAT_LUMINANCE, frame.getFormat());
      assertNull(frame.getData());
      Quadrilateral q = QuadDetector.extractQuads(frame);
      assertEquals(W, q.getRefWidth());
      assertEquals(H, q.getRefHeight());
      Line[][] expected = sides(packed);
      Line[][] actual = sides(q);
      for (int s = 0; s < 4; s++) {
        assertArrayEquals(expected[s], actual[s], "stride " + stride + " side " + s);
      }
    }
    ImageData empty = ImageData.fromLuminance(ByteBuffer.allocateDirect(0), 0, 0, 0);
    assertTrue(empty.isEmpty());
    assertEquals(0, QuadDetector.extractQuads(empty).getRefWidth());
  }

  @Test
  void badPlanesThrowBeforeAnythingIsRead() throws Exception {
    ByteBuffer direct = ByteBuffer.allocateDirect(100 * 10);
    Object[][] cases = {
      // buffer, width, height, stride
      {ByteBuffer.allocate(1000), 100, 10, 100},
      {direct, 100, 11, 100},
      {ByteBuffer.allocateDirect(9 * 128 + 99), 100, 10, 128},
      {direct, 100, 10, 99},
      {direct, -1, 10, 100},
      {direct, 100, -1, 100},
      {direct, 100, 10, -100},
    };
    for (Object[] c : cases) {
      assertThrows(IllegalArgumentException.class,
          () -> ImageData.fromLuminance((ByteBuffer) c[0], (int) c[1], (int) c[2], (int) c[3]),
          () -> List.of(c).toString());
    }
    assertThrows(NullPointerException.class, () -> ImageData.fromLuminance(null, 1, 1, 1));

    // Frames altered past the factory: the native checks again and reads nothing.
    ImageData ok = ImageData.fromLuminance(direct, 100, 10, 100);
    Object[][] altered = {
      {"rowStride", 50},
      {"rowStride", 1000},
      {"height", 11},
      {"width", -5},
      {"buffer", ByteBuffer.allocate(1000)},
    };
    for (Object[] a : altered) {
      ImageData frame = Fixtures.withField(ImageData.fromLuminance(direct, 100, 10, 100), (String) a[0], a[1]);
      assertThrows(IllegalArgumentException.class, () -> QuadDetector.extractQuads(frame), a[0] + " " + a[1]);
    }
    // Without a buffer a luminance frame is what the byte-array constructor makes of format 35:
    // a format the library does not read, which gives null.
    ImageData noBuffer = Fixtures.withField(ImageData.fromLuminance(direct, 100, 10, 100), "buffer", null);
    assertNull(QuadDetector.extractQuads(noBuffer));
    byte[] bytes = new byte[100 * 10];
    assertNull(QuadDetector.extractQuads(
        new ImageData(bytes, ImageData.FORMAT_LUMINANCE, 100, 10, null)));
    assertNull(QuadDetector.extractQuads(
        new ImageData(bytes, ImageData.FORMAT_LUMINANCE, 100, 10, null),
        QuadDetector.DETECTOR_ACCURATE));
    assertNotNull(QuadDetector.extractQuads(ok));
  }

  @Test
  void pageInADirectBufferHasTheBytesOfTheArrayPage() throws Exception {
    Fixtures.Photo tilted = Fixtures.photo("tilted");
    Quadrilateral q = tilted.trueQuad();
    ByteBuffer out = ByteBuffer.allocateDirect(4 * 1200 * 900);
    for (Method m : Method.values()) {
      for (int scale : new int[] {1, 3}) {
        ImageData expected = q.rectifyDownsampledJpeg(tilted.path, scale, m);
        out.position(7);
        RectifiedPage page = q.rectifyDownsampledJpegInto(tilted.path, scale, m, out, null);
        String what = m + " at 1/" + scale;
        assertTrue(page.isWritten(), what);
        assertEquals(expected.getWidth(), page.getWidth(), what);
        assertEquals(expected.getHeight(), page.getHeight(), what);
        assertEquals(expected.getEnhancementMethod(), page.getEnhancementMethod(), what);
        assertEquals(7, out.position(), "position left as it was");
        byte[] bytes = new byte[expected.getData().length];
        out.duplicate().rewind().get(bytes);
        assertArrayEquals(expected.getData(), bytes, what);
      }
    }
  }

  @Test
  void tooSmallBufferIsLeftAloneAndTellsTheSizeToAllocate() throws Exception {
    Fixtures.Photo tilted = Fixtures.photo("tilted");
    Quadrilateral q = tilted.trueQuad();
    ImageData expected = q.rectifyDownsampledJpeg(tilted.path, 2, Method.AUTO);
    long needed = 4L * expected.getWidth() * expected.getHeight();
    for (int capacity : new int[] {0, 16, (int) needed - 1}) {
      ByteBuffer small = ByteBuffer.allocateDirect(capacity);
      for (int i = 0; i < capacity; i++) {
        small.put(i, (byte) 0x5a);
      }
      RectifiedPage page = q.rectifyDownsampledJpegInto(tilted.path, 2, Method.AUTO, small, null);
      assertFalse(page.isWritten(), "capacity " + capacity);
      assertNull(page.getEnhancementMethod());
      assertEquals(needed, page.getByteCount());
      for (int i = 0; i < capacity; i++) {
        assertEquals((byte) 0x5a, small.get(i), "byte " + i + " of " + capacity);
      }
    }
    ByteBuffer exact = ByteBuffer.allocateDirect((int) needed);
    RectifiedPage page = q.rectifyDownsampledJpegInto(tilted.path, 2, Method.AUTO, exact, null);
    assertTrue(page.isWritten());
    assertEquals(expected.getEnhancementMethod(), page.getEnhancementMethod());
  }

  @Test
  void badArgumentsAndEmptyPagesIntoABuffer() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("photo");
    Quadrilateral q = photo.trueQuad();
    ByteBuffer out = ByteBuffer.allocateDirect(4 * 640 * 480);
    assertThrows(IllegalArgumentException.class,
        () -> q.rectifyDownsampledJpegInto(photo.path, 1, Method.NONE, ByteBuffer.allocate(64), null));
    assertThrows(NullPointerException.class,
        () -> q.rectifyDownsampledJpegInto(photo.path, 1, Method.NONE, null, null));
    assertThrows(NullPointerException.class,
        () -> q.rectifyDownsampledJpegInto(null, 1, Method.NONE, out, null));
    assertThrows(NullPointerException.class,
        () -> q.rectifyDownsampledJpegInto(photo.path, 1, null, out, null));
    assertThrows(IllegalArgumentException.class,
        () -> q.rectifyDownsampledJpegInto(photo.path, 0, Method.NONE, out, null));

    RectifiedPage unreadable =
        q.rectifyDownsampledJpegInto(dir.resolve("missing.jpg").toString(), 1, Method.AUTO, out, null);
    assertTrue(unreadable.isEmpty() && unreadable.isWritten(), unreadable.toString());
    Quadrilateral flat = photo.trueQuad();
    PointF p = new PointF(100, 100);
    for (int i = 0; i < 4; i++) {
      flat.setVertex(i, p.x, p.y);
    }
    assertTrue(flat.rectifyDownsampledJpegInto(photo.path, 1, Method.AUTO, out, null).isEmpty());
    assertTrue(flat.rectifyDownsampledJpeg(photo.path, 1, Method.AUTO).isEmpty());
  }

  @Test
  void cancelledSignalStopsEveryLongCallAndLeavesNoFile() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("photo");
    Quadrilateral q = photo.trueQuad();
    Cancellation cancelled = new Cancellation();
    cancelled.cancel();
    Path out = dir.resolve("page.jpg");
    ByteBuffer buffer = ByteBuffer.allocateDirect(4 * 640 * 480);
    assertNull(q.rectifyJpeg(photo.path, out.toString(), Method.AUTO, 90, cancelled));
    assertNull(q.rectifyDownsampledJpeg(photo.path, 1, Method.AUTO, cancelled));
    assertNull(q.rectifyDownsampledJpegInto(photo.path, 1, Method.AUTO, buffer, cancelled));
    assertNull(ImageEnhancement.enhanceFile(photo.path, out.toString(), Method.AUTO, cancelled));
    assertFalse(Files.exists(out));

    // A signal never cancelled, or none, gives what the calls without one give.
    Cancellation idle = new Cancellation();
    assertEquals(q.rectifyJpeg(photo.path, out.toString(), Method.AUTO, 90),
        q.rectifyJpeg(photo.path, dir.resolve("b.jpg").toString(), Method.AUTO, 90, idle));
    assertArrayEquals(Files.readAllBytes(out), Files.readAllBytes(dir.resolve("b.jpg")));
    assertArrayEquals(q.rectifyDownsampledJpeg(photo.path, 2, Method.OPTIMIZE_FOR_BW).getData(),
        q.rectifyDownsampledJpeg(photo.path, 2, Method.OPTIMIZE_FOR_BW, null).getData());
    assertEquals(Method.NONE,
        ImageEnhancement.enhanceFile(photo.path, dir.resolve("c.jpg").toString(), Method.NONE, idle));
    assertFalse(idle.isCancelled());
  }

  @Test
  void cancelFromAnotherThreadStopsAFullSizeRectification() throws Exception {
    Fixtures.Photo big = Fixtures.photo("big");
    Quadrilateral q = big.trueQuad();
    Path out = dir.resolve("page.jpg");
    ScheduledExecutorService timer = Executors.newSingleThreadScheduledExecutor();
    try {
      for (Method m : new Method[] {Method.AUTO, Method.OPTIMIZE_FOR_BW, Method.OPTIMIZE_FOR_COLOR_DRAWING}) {
        Cancellation signal = new Cancellation();
        timer.schedule(signal::cancel, 20, TimeUnit.MILLISECONDS);
        assertNull(q.rectifyJpeg(big.path, out.toString(), m, 90, signal), m.toString());
        assertFalse(Files.exists(out));
      }
    } finally {
      timer.shutdownNow();
    }
    // The library is none the worse for it.
    assertEquals(Method.NONE,
        q.rectifyJpeg(big.path, out.toString(), Method.NONE, 90, new Cancellation()));
    assertTrue(Files.exists(out));
  }

  // -Xcheck:jni reports local references that pile up over the calls; the test registration
  // fails on its warnings.
  @Test
  void aThousandCallsOfEachNewNative() throws Exception {
    byte[] nv21 = DetectionTest.frameBytes();
    ImageData small = ImageData.fromLuminance(plane(nv21, 16, 12, 32), 16, 12, 32);
    ImageData altered = Fixtures.withField(ImageData.fromLuminance(plane(nv21, 16, 12, 32), 16, 12, 32), "rowStride", 8);
    Quadrilateral q = Fixtures.photo("photo").trueQuad();
    String photo = Fixtures.path("photo.jpg");
    String missing = dir.resolve("missing.jpg").toString();
    String out = dir.resolve("out.jpg").toString();
    ByteBuffer page = ByteBuffer.allocateDirect(4 * 80 * 60);
    ByteBuffer tiny = ByteBuffer.allocateDirect(4);
    Cancellation cancelled = new Cancellation();
    cancelled.cancel();
    Cancellation idle = new Cancellation();
    for (int i = 0; i < LOOP_CALLS; i++) {
      assertEquals(16, QuadDetector.extractQuads(small).getRefWidth());
      assertThrows(IllegalArgumentException.class, () -> QuadDetector.extractQuads(altered));
      assertTrue(q.rectifyDownsampledJpegInto(photo, 8, Method.AUTO, page, idle).isWritten());
      assertFalse(q.rectifyDownsampledJpegInto(photo, 8, Method.NONE, tiny, null).isWritten());
      assertNull(q.rectifyDownsampledJpegInto(photo, 8, Method.NONE, page, cancelled));
      assertTrue(q.rectifyDownsampledJpeg(photo, 8, Method.NONE, idle).getWidth() > 0);
      assertNull(q.rectifyDownsampledJpeg(photo, 8, Method.NONE, cancelled));
      assertNull(q.rectifyJpeg(missing, out, Method.AUTO, 90, idle));
      assertNull(q.rectifyJpeg(photo, out, Method.AUTO, 90, cancelled));
      assertNull(ImageEnhancement.enhanceFile(missing, out, Method.NONE, idle));
      assertNull(ImageEnhancement.enhanceFile(photo, out, Method.NONE, cancelled));
    }
  }

  @Test
  void aReadOnlyBufferIsRefusedBeforeAnythingIsWritten() throws Exception {
    Fixtures.Photo photo = Fixtures.photo("photo");
    ByteBuffer readOnly = ByteBuffer.allocateDirect(4 * 640 * 480).asReadOnlyBuffer();
    assertThrows(IllegalArgumentException.class, () -> photo.trueQuad()
        .rectifyDownsampledJpegInto(photo.path, 1, Method.NONE, readOnly, null));
    assertThrows(IllegalArgumentException.class, () -> photo.trueQuad()
        .rectifyDownsampledJpegInto(photo.path, 1, Method.NONE, ByteBuffer.allocate(16), null));
    assertThrows(NullPointerException.class, () -> photo.trueQuad()
        .rectifyDownsampledJpegInto(photo.path, 1, Method.NONE, null, null));
  }
}
