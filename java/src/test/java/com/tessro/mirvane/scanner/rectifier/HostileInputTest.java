package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.graphics.PointF;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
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
