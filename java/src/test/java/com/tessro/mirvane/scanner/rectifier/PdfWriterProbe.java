package com.tessro.mirvane.scanner.rectifier;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Locale;

/**
 * PdfWriterProbe OUT.pdf TITLE_FILE SECONDS PAPER DPI JPEG...: the Java writer's document of the
 * JPEGs, to compare with the C++ writer's. The title is read from a UTF-8 file, so that the
 * platform's encoding of arguments does not change it.
 */
public final class PdfWriterProbe {
  private PdfWriterProbe() {}

  /**
   * Writes the document; exit status 1 on failure.
   *
   * @param args as above
   * @throws Exception never on purpose
   */
  public static void main(String[] args) throws Exception {
    String title = new String(Files.readAllBytes(Paths.get(args[1])), StandardCharsets.UTF_8);
    PdfWriter.Paper paper = PdfWriter.Paper.valueOf(args[3].toUpperCase(Locale.ROOT));
    try (PdfWriter pdf = new PdfWriter(args[0], title, Long.parseLong(args[2]))) {
      for (int i = 5; i < args.length; ++i) {
        pdf.addJpegPage(args[i], paper, Integer.parseInt(args[4]));
      }
      pdf.finish();
    }
  }
}
