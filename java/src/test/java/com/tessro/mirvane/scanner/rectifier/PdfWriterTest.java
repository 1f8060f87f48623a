package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

// The bytes are held to the C++ writer's by pdf_writer_identity_test; these are the Java
// writer's own ways of failing.
class PdfWriterTest {
  @TempDir Path dir;

  /** A JPEG's header as far as the writer reads it: SOI, then a frame of w x h. */
  private static byte[] jpeg(int width, int height, int components) {
    return new byte[] {(byte) 0xFF, (byte) 0xD8, (byte) 0xFF, (byte) 0xC0, 0, 11, 8,
        (byte) (height >> 8), (byte) height, (byte) (width >> 8), (byte) width,
        (byte) components, 1, 0x11, 0, (byte) 0xFF, (byte) 0xD9};
  }

  private String[] entries() {
    String[] names = dir.toFile().list();
    Arrays.sort(names);
    return names;
  }

  private static String text(byte[] bytes) {
    return new String(bytes, StandardCharsets.ISO_8859_1);
  }

  @Test
  void pagesKeepTheirBytesAndTheFileAppearsOnlyWhenFinished() throws IOException {
    String path = dir.resolve("out.pdf").toString();
    byte[] gray = jpeg(90, 40, 1);
    byte[] colour = jpeg(60, 80, 3);
    try (PdfWriter pdf = new PdfWriter(path, "Tax (2026)", 1798761600L)) {
      pdf.addJpegPage(gray, PdfWriter.Paper.A4, 0);
      pdf.addJpegPage(colour, PdfWriter.Paper.FIT, 72);
      assertEquals(2, pdf.getPageCount());
      assertFalse(new File(path).exists());
      pdf.finish();
      assertThrows(IllegalStateException.class,
          () -> pdf.addJpegPage(gray, PdfWriter.Paper.A4, 0));
    }
    assertArrayEquals(new String[] {"out.pdf"}, entries());
    String pdf = text(Files.readAllBytes(dir.resolve("out.pdf")));
    assertTrue(pdf.contains("/Width 90 /Height 40 /ColorSpace /DeviceGray"));
    assertTrue(pdf.contains("/Width 60 /Height 80 /ColorSpace /DeviceRGB"));
    assertTrue(pdf.contains("stream\n" + text(gray) + "\nendstream"));
    assertTrue(pdf.contains("stream\n" + text(colour) + "\nendstream"));
    assertTrue(pdf.contains("/MediaBox [0 0 841.89 595.28]"));
    assertTrue(pdf.contains("/MediaBox [0 0 60 80]"));
    assertTrue(pdf.contains("/Title (Tax \\(2026\\)) /CreationDate (D:20270101000000Z)"));
    assertTrue(pdf.endsWith("%%EOF\n"));
  }

  @Test
  void closingUnfinishedOrEmptyLeavesNothing() throws IOException {
    Path old = dir.resolve("old.pdf");
    Files.write(old, new byte[] {'o', 'l', 'd'});
    try (PdfWriter pdf = new PdfWriter(old.toString(), null)) {
      pdf.addJpegPage(jpeg(10, 10, 3), PdfWriter.Paper.AUTO, 0);
    }
    assertArrayEquals(new byte[] {'o', 'l', 'd'}, Files.readAllBytes(old));
    PdfWriter empty = new PdfWriter(dir.resolve("empty.pdf").toString(), "");
    IOException e = assertThrows(IOException.class, empty::finish);
    assertTrue(e.getMessage().endsWith("no pages"), e.getMessage());
    empty.close();
    assertArrayEquals(new String[] {"old.pdf"}, entries());
  }

  @Test
  void aPageThatIsNoJpegIsRefusedAndTheDocumentGoesOn() throws IOException {
    String path = dir.resolve("two.pdf").toString();
    try (PdfWriter pdf = new PdfWriter(path, null, 0)) {
      pdf.addJpegPage(jpeg(10, 10, 3), PdfWriter.Paper.AUTO, 0);
      String[][] bad = {
        {"not a JPEG", "PNG"}, {"JPEG of 4 components", "cmyk"}, {"JPEG of no size", "empty"}};
      byte[][] bytes = {"\u0089PNG".getBytes(StandardCharsets.ISO_8859_1), jpeg(10, 10, 4),
          jpeg(10, 0, 3)};
      for (int i = 0; i < bad.length; ++i) {
        byte[] page = bytes[i];
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
            () -> pdf.addJpegPage(page, PdfWriter.Paper.AUTO, 0), bad[i][1]);
        assertEquals(bad[i][0], e.getMessage());
      }
      assertThrows(IOException.class,
          () -> pdf.addJpegPage(dir.resolve("missing.jpg").toString(), PdfWriter.Paper.A4, 0));
      pdf.addJpegPage(jpeg(10, 10, 1), PdfWriter.Paper.AUTO, 0);
      assertEquals(2, pdf.getPageCount());
      pdf.finish();
    }
    assertTrue(text(Files.readAllBytes(dir.resolve("two.pdf"))).contains("/Count 2"));
  }

  @Test
  void unwritablePathsFailAtOnce() {
    assertThrows(IOException.class, () -> new PdfWriter(dir.toString(), null));
    assertThrows(IOException.class,
        () -> new PdfWriter(dir.resolve("missing/x.pdf").toString(), null));
    assertThrows(NullPointerException.class, () -> new PdfWriter(null, null));
  }

  @Test
  void densityFollowsThePaper() {
    assertEquals(300, PdfWriter.dotsPerInch(PdfWriter.Paper.A4, 0, 2480, 3508));
    assertEquals(308, PdfWriter.dotsPerInch(PdfWriter.Paper.A4, 300, 2550, 3300));
    assertEquals(150, PdfWriter.dotsPerInch(PdfWriter.Paper.FIT, 150, 1000, 1000));
    assertEquals(200, PdfWriter.dotsPerInch(PdfWriter.Paper.AUTO, 200, 1000, 1000));
  }
}
