package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;

import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class EnhancementTest {
  @TempDir Path dir;

  // Each row: method, the constant returned, the output's component count.
  @ParameterizedTest
  @CsvSource({
    "NONE, NONE, 3",
    "OPTIMIZE_FOR_COLOR, OPTIMIZE_FOR_COLOR, 3",
    "OPTIMIZE_FOR_BW, OPTIMIZE_FOR_BW, 1",
    "OPTIMIZE_FOR_COLOR_DRAWING, OPTIMIZE_FOR_COLOR_DRAWING, 3",
  })
  void eachMethodWritesItsKindOfJpeg(Method method, Method expected, int components)
      throws Exception {
    Path out = dir.resolve("out.jpg");
    Method applied = ImageEnhancement.enhanceFile(Fixtures.path("photo.jpg"), out.toString(), method);
    // NONE gives back the very object passed; the others are the enum constants.
    assertSame(expected, applied);
    assertArrayEquals(new int[] {640, 480, components}, Fixtures.jpegInfo(out));
  }

  @ParameterizedTest
  @CsvSource({"photo.jpg, 640, 480", "tilted.jpg, 1200, 900"})
  void autoReportsTheMethodItApplied(String photo, int width, int height) throws Exception {
    Path out = dir.resolve("auto.jpg");
    Method applied = ImageEnhancement.enhanceFile(Fixtures.path(photo), out.toString(), Method.AUTO);
    assertNotEquals(Method.AUTO, applied);
    assertNotEquals(Method.NONE, applied);
    int components = applied == Method.OPTIMIZE_FOR_BW ? 1 : 3;
    assertArrayEquals(new int[] {width, height, components}, Fixtures.jpegInfo(out));
  }

  @Test
  void inputThatCannotBeReadGivesNullAndNoFile() throws Exception {
    Path garbage = dir.resolve("garbage.jpg");
    Files.write(garbage, new byte[] {(byte) 0xff, (byte) 0xd8, (byte) 0xff, 0, 1, 2, 3});
    Path cut = dir.resolve("cut.jpg");
    Files.write(cut, Arrays.copyOf(Files.readAllBytes(Fixtures.dir().resolve("photo.jpg")), 300));
    for (Path in : new Path[] {dir.resolve("missing.jpg"), garbage, cut, dir}) {
      Path out = dir.resolve("out.jpg");
      assertNull(ImageEnhancement.enhanceFile(in.toString(), out.toString(), Method.AUTO));
      assertFalse(Files.exists(out), in.toString());
    }
  }

  @Test
  void outputThatCannotBeWrittenGivesNull() {
    String out = dir.resolve("no/such/dir/out.jpg").toString();
    assertNull(ImageEnhancement.enhanceFile(Fixtures.path("photo.jpg"), out, Method.NONE));
  }

  @Test
  void nullArgumentsThrowAndWriteNothing() {
    String in = Fixtures.path("photo.jpg");
    String out = dir.resolve("out.jpg").toString();
    DetectionTest.assertNpe("inputPath", () -> ImageEnhancement.enhanceFile(null, out, Method.NONE));
    DetectionTest.assertNpe("outputPath", () -> ImageEnhancement.enhanceFile(in, null, Method.NONE));
    DetectionTest.assertNpe("method", () -> ImageEnhancement.enhanceFile(in, out, null));
    assertFalse(Files.exists(dir.resolve("out.jpg")));
  }
}
