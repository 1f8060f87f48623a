package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.PointF;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.stream.ImageOutputStream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Small files whose headers claim pictures that no phone's memory holds. */
class HostileInputTest {
  @TempDir Path dir;

  /** A 16 x 16 progressive JPEG whose frame header claims width x height. */
  static byte[] progressiveClaiming(int width, int height) throws IOException {
    BufferedImage image = new BufferedImage(16, 16, BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < 16; y++) {
      for (int x = 0; x < 16; x++) {
        image.setRGB(x, y, (x * 16) << 16 | (y * 16) << 8 | 128);
      }
    }
    ImageWriter writer = ImageIO.getImageWritersByFormatName("jpeg").next();
    ImageWriteParam param = writer.getDefaultWriteParam();
    param.setProgressiveMode(ImageWriteParam.MODE_DEFAULT);
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    try (ImageOutputStream out = ImageIO.createImageOutputStream(bytes)) {
      writer.setOutput(out);
      writer.write(null, new IIOImage(image, null, null), param);
    } finally {
      writer.dispose();
    }
    byte[] jpeg = bytes.toByteArray();
    for (int i = 0; i + 8 < jpeg.length; i++) {
      if ((jpeg[i] & 0xff) == 0xff && (jpeg[i + 1] & 0xff) == 0xc2) {
        jpeg[i + 5] = (byte) (height >> 8);
        jpeg[i + 6] = (byte) height;
        jpeg[i + 7] = (byte) (width >> 8);
        jpeg[i + 8] = (byte) width;
        return jpeg;
      }
    }
    throw new AssertionError("no progressive frame header");
  }

  /**
   * The fixtures' claims (16384 x 16384 to 65500 x 65500 over a 32 x 32 picture) in each of the
   * four codings, gray and colour: every native that reads a file (and the scanner) refuses each
   * at 1/1 and 1/8,
   * writes nothing, and the header reader refuses all but the arithmetic-coded ones under a
   * gigapixel, whose data it does not read.
   */
  @Test
  void claimsTheirBytesCannotHoldAreRefusedByEveryFileNative() throws IOException {
    List<Path> claims;
    try (Stream<Path> s = Files.list(Fixtures.dir().resolve("claims"))) {
      claims = s.sorted().collect(Collectors.toList());
    }
    assertEquals(40, claims.size());
    Path out = dir.resolve("out.jpg");
    ByteBuffer buffer = ByteBuffer.allocateDirect(1 << 20);
    for (Path p : claims) {
      String in = p.toString();
      String name = p.getFileName().toString();
      String[] size = name.split("_")[1].split("x");
      int w = Integer.parseInt(size[0]);
      int h = Integer.parseInt(size[1]);
      PointF[] vertices = {new PointF(0, 0), new PointF(w, 0), new PointF(w, h), new PointF(0, h)};
      Quadrilateral whole = new Quadrilateral(vertices, w, h);
      for (int scale : new int[] {1, 8}) {
        String at = name + " 1/" + scale;
        assertNull(QuadDetector.extractQuadsInFile(in, scale), at);
        assertNull(QuadDetector.extractQuadsInFile(in, scale, QuadDetector.DETECTOR_ACCURATE), at);
        ImageData page = whole.rectifyDownsampledJpeg(in, scale, Method.NONE);
        assertEquals(0, page.getWidth() * page.getHeight(), at);
        RectifiedPage into = whole.rectifyDownsampledJpegInto(in, scale, Method.NONE, buffer, null);
        assertEquals(0, into.getWidth() * into.getHeight(), at);
        ScanOptions options = new ScanOptions.Builder().setOutputFile(out.toString())
            .setScale(scale).setWholePhotoIfNoPage(true).build();
        assertThrows(ScanException.class, () -> DocumentScanner.scan(in, options), at);
      }
      assertNull(ImageEnhancement.enhanceFile(in, out.toString(), Method.AUTO), name);
      assertNull(whole.rectifyJpeg(in, out.toString(), Method.NONE, 90), name);
      assertFalse(Files.exists(out), name);
      boolean arithmetic = name.contains("arithmetic");
      boolean gigapixel = (long) w * h > 1_000_000_000L;
      assertEquals(arithmetic && !gigapixel, QuadDetector.readJpegInfo(in) != null, name);
    }
  }

  @Test
  void picturesBeyondTheDecodingLimitAreRefusedByEveryFileNative() throws IOException {
    for (int side : new int[] {30000, 65500}) {
      Path in = dir.resolve("claims_" + side + ".jpg");
      Files.write(in, progressiveClaiming(side, side));
      assertTrue(Files.size(in) < 4096);
      Path out = dir.resolve("out.jpg");

      assertNull(QuadDetector.extractQuadsInFile(in.toString(), 8), "extractQuadsInFile");
      assertNull(ImageEnhancement.enhanceFile(in.toString(), out.toString(), Method.AUTO));
      PointF[] vertices = {
        new PointF(0, 0), new PointF(side, 0), new PointF(side, side), new PointF(0, side)
      };
      Quadrilateral quad = new Quadrilateral(vertices, side, side);
      assertNull(quad.rectifyJpeg(in.toString(), out.toString(), Method.NONE, 90), "rectifyJpeg");
      ImageData page = quad.rectifyDownsampledJpeg(in.toString(), 8, Method.NONE);
      assertEquals(0, page.getWidth(), "rectifyDownsampledJpeg");
      assertEquals(0, page.getHeight(), "rectifyDownsampledJpeg");
      assertFalse(Files.exists(out));
    }
  }
}
