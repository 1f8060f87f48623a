package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class ImageDataTest {
  @Test
  void formatCodesAreTheLibrarys() {
    assertEquals(17, ImageData.FORMAT_NV21);
    assertEquals(8888, ImageData.FORMAT_RGBA_8888);
  }

  @Test
  void keepsWhatItWasGivenWithoutCopying() {
    byte[] bytes = new byte[4 * 3 * 2];
    ImageData image =
        new ImageData(
            bytes, ImageData.FORMAT_RGBA_8888, 3, 2, ImageEnhancement.Method.OPTIMIZE_FOR_BW);
    assertSame(bytes, image.getData());
    assertEquals(ImageData.FORMAT_RGBA_8888, image.getFormat());
    assertEquals(3, image.getWidth());
    assertEquals(2, image.getHeight());
    assertEquals(ImageEnhancement.Method.OPTIMIZE_FOR_BW, image.getEnhancementMethod());
  }

  @Test
  void wrapsACameraFrameWithItsChroma() {
    ImageData frame = ImageData.fromNv21(new byte[640 * 480 * 3 / 2], 640, 480);
    assertEquals(ImageData.FORMAT_NV21, frame.getFormat());
    assertEquals(640, frame.getWidth());
    assertEquals(480, frame.getHeight());
    assertNull(frame.getEnhancementMethod());
  }

  // Each row: format, width, height, byte count; all too short or of a negative size.
  @ParameterizedTest
  @CsvSource({
    "17, 4, 3, 11",
    "8888, 4, 3, 47",
    "8888, 1, 1, 0",
    "17, -1, 3, 100",
    "42, 3, -1, 100",
    // width * height overflows an int.
    "8888, 65536, 65536, 16",
  })
  void rejectsSizesThatTheBytesCannotHold(int format, int width, int height, int length) {
    assertThrows(
        IllegalArgumentException.class,
        () -> new ImageData(new byte[length], format, width, height, null));
  }

  @Test
  void acceptsAnyBytesForFormatsItDoesNotRead() {
    ImageData image = new ImageData(new byte[0], 42, 100, 100, null);
    assertEquals(42, image.getFormat());
  }

  @Test
  void needsBytes() {
    assertThrows(NullPointerException.class, () -> ImageData.fromNv21(null, 1, 1));
  }

  @Test
  void convertsRgbaToArgbColours() {
    byte[] rgba = {
      0x11, 0x22, 0x33, 0x44, //
      (byte) 0xff, (byte) 0x80, 0x00, (byte) 0xff,
    };
    ImageData image = new ImageData(rgba, ImageData.FORMAT_RGBA_8888, 2, 1, null);
    assertArrayEquals(new int[] {0x44112233, 0xffff8000}, image.toArgbPixels());
  }

  @Test
  void hasNoColoursForACameraFrame() {
    ImageData frame = ImageData.fromNv21(new byte[6], 2, 2);
    assertThrows(IllegalStateException.class, frame::toArgbPixels);
  }
}
