package com.tessro.mirvane.scanner.rectifier;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.io.BufferedOutputStream;
import java.io.Closeable;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Locale;

/**
 * A PDF document of JPEG pages, written one page at a time: an app scans into it page by page.
 *
 * <p>Each page's JPEG goes into the document byte for byte (no second encode), gray or colour as
 * the JPEG is, drawn to fill the paper with its proportions kept. Every page is written out as it
 * is added, so the writer holds no page once {@link #addJpegPage(byte[], Paper, int)} returns.
 * The document is written under a temporary name beside its file and moved onto the file by
 * {@link #finish()}; until then nothing is at the file (an older file there is untouched), and
 * {@link #close()} without {@link #finish()} drops the document, so that in
 *
 * <pre>{@code
 * try (PdfWriter pdf = new PdfWriter(path, "Receipts")) {
 *   for (String page : pages) pdf.addJpegPage(page, PdfWriter.Paper.AUTO, PdfWriter.DEFAULT_DPI);
 *   pdf.finish();
 * }
 * }</pre>
 *
 * <p>a failure on the way leaves no file behind. For the same pages, title and creation time the
 * bytes are those of the library's C++ writer. Pure Java; not thread-safe.
 */
public final class PdfWriter implements Closeable {
  /** The paper a page is put on. */
  public enum Paper {
    /** The standard paper whose proportions are nearest the page's, within 3 %, else FIT. */
    AUTO,
    /** A4, 210 x 297 mm. */
    A4,
    /** US Letter, 8.5 x 11 inches. */
    LETTER,
    /** US Legal, 8.5 x 14 inches. */
    LEGAL,
    /** The page's own size at the given dots per inch. */
    FIT
  }

  /** The dots per inch of {@link Paper#FIT}, unless told otherwise. */
  public static final int DEFAULT_DPI = 300;

  // Objects 1 ... 3 are the catalog, the page tree and the document's information; page i (from
  // 0) is objects 4 + 3i (its picture), 5 + 3i (its content) and 6 + 3i (the page).
  private static final int CATALOG = 1;
  private static final int PAGE_TREE = 2;
  private static final int INFO = 3;
  private static final int FIRST_PAGE_OBJECT = 4;
  private static final int OBJECTS_PER_PAGE = 3;

  // In the order AUTO tries them; hundredths of a point, short side then long.
  private static final Paper[] PAPERS = {Paper.A4, Paper.LETTER, Paper.LEGAL};
  private static final long[] SHORT_SIDES = {59528, 61200, 61200};
  private static final long[] LONG_SIDES = {84189, 79200, 100800};

  private final File file;
  private File temp;
  private OutputStream out;
  private long offset;
  private int pageCount;
  private long[] offsets = new long[16];
  private boolean finished;

  /**
   * Starts a document created now.
   *
   * @param path the file that {@link #finish()} writes
   * @param title the document's title; null or empty for none
   * @throws IOException if the temporary file beside {@code path} cannot be made
   */
  public PdfWriter(@NonNull String path, @Nullable String title) throws IOException {
    this(path, title, System.currentTimeMillis() / 1000);
  }

  /**
   * Starts a document.
   *
   * @param path the file that {@link #finish()} writes
   * @param title the document's title; null or empty for none
   * @param creationTime the document's creation time in seconds since 1970 (UTC); negative for
   *     now
   * @throws IOException if {@code path} is a directory, or the temporary file beside it cannot
   *     be made
   */
  public PdfWriter(@NonNull String path, @Nullable String title, long creationTime)
      throws IOException {
    if (path == null) {
      throw new NullPointerException("path");
    }
    file = new File(path);
    if (file.isDirectory()) {
      throw new IOException(path + ": Is a directory");
    }
    File dir = file.getAbsoluteFile().getParentFile();
    temp = File.createTempFile(file.getName() + ".", ".tmp", dir);
    boolean ok = false;
    try {
      out = new BufferedOutputStream(new FileOutputStream(temp), 1 << 16);
      long created = creationTime >= 0 ? creationTime : System.currentTimeMillis() / 1000;
      StringBuilder info = new StringBuilder("<< ");
      if (title != null && !title.isEmpty()) {
        info.append("/Title ").append(textString(title)).append(' ');
      }
      info.append("/CreationDate (").append(pdfDate(created)).append(") /Producer (librectifier) >>");
      // The second line's bytes above 127 mark the file as binary for programs that guess.
      write(new byte[] {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', '%', (byte) 0xE2,
          (byte) 0xE3, (byte) 0xCF, (byte) 0xD3, '\n'});
      startObject(INFO);
      write(INFO + " 0 obj\n" + info + "\nendobj\n");
      ok = true;
    } finally {
      if (!ok) {
        abandon();
      }
    }
  }

  /**
   * Returns the density of a picture of {@code width} x {@code height} pixels on the paper that
   * {@link #addJpegPage(byte[], Paper, int)} puts it on, for the JPEG's header.
   *
   * @param paper the paper
   * @param dpi the dots per inch of {@link Paper#FIT} (and of {@link Paper#AUTO} when no paper
   *     is near); 0 or less for {@link #DEFAULT_DPI}
   * @param width the picture's width in pixels
   * @param height the picture's height in pixels
   * @return dots per inch, 1 ... 65535
   */
  public static int dotsPerInch(@NonNull Paper paper, int dpi, int width, int height) {
    return new Layout(paper, dpi, width, height).dotsPerInch;
  }

  /**
   * Adds a page whose picture is the JPEG's bytes. A JPEG that cannot be a page is refused and
   * the document goes on without it; a failed write ends the document (nothing is left behind).
   *
   * @param jpeg a baseline or progressive JPEG of 8-bit samples, gray or colour
   * @param paper the paper; a standard paper is turned to landscape for a picture wider than tall
   * @param dpi the dots per inch of {@link Paper#FIT} (and of {@link Paper#AUTO} when no paper
   *     is near); 0 or less for {@link #DEFAULT_DPI}
   * @throws IllegalArgumentException if {@code jpeg} is not such a JPEG
   * @throws IllegalStateException if the document is finished, closed or failed
   * @throws IOException if the page cannot be written; the document is then dropped
   */
  public void addJpegPage(@NonNull byte[] jpeg, @NonNull Paper paper, int dpi)
      throws IOException {
    if (jpeg == null) {
      throw new NullPointerException("jpeg");
    }
    if (paper == null) {
      throw new NullPointerException("paper");
    }
    if (out == null) {
      throw new IllegalStateException("the document is not open");
    }
    int[] frame = readFrame(jpeg);
    Layout layout = new Layout(paper, dpi, frame[0], frame[1]);
    long image = FIRST_PAGE_OBJECT + (long) OBJECTS_PER_PAGE * pageCount;
    long content = image + 1;
    long page = image + 2;
    boolean ok = false;
    try {
      startObject(image);
      write(image + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " + frame[0] + " /Height "
          + frame[1] + " /ColorSpace " + (frame[2] == 1 ? "/DeviceGray" : "/DeviceRGB")
          + " /BitsPerComponent 8 /Filter /DCTDecode /Length " + jpeg.length + " >>\nstream\n");
      write(jpeg);
      write("\nendstream\nendobj\n");
      String drawing = "q\n" + hundredths(layout.imageWidth) + " 0 0 "
          + hundredths(layout.imageHeight) + " " + hundredths(layout.imageX) + " "
          + hundredths(layout.imageY) + " cm\n/Im0 Do\nQ\n";
      startObject(content);
      write(content + " 0 obj\n<< /Length " + drawing.length() + " >>\nstream\n" + drawing
          + "endstream\nendobj\n");
      startObject(page);
      write(page + " 0 obj\n<< /Type /Page /Parent " + PAGE_TREE + " 0 R /MediaBox [0 0 "
          + hundredths(layout.paperWidth) + " " + hundredths(layout.paperHeight)
          + "] /Resources << /XObject << /Im0 " + image + " 0 R >> >> /Contents " + content
          + " 0 R >>\nendobj\n");
      ok = true;
    } finally {
      if (!ok) {
        abandon();
      }
    }
    ++pageCount;
  }

  /**
   * Adds a page whose picture is the JPEG file's bytes, as {@link #addJpegPage(byte[], Paper,
   * int)} does.
   *
   * @param jpegPath the JPEG file
   * @param paper the paper
   * @param dpi the dots per inch of {@link Paper#FIT}; 0 or less for {@link #DEFAULT_DPI}
   * @throws IllegalArgumentException if the file is not such a JPEG
   * @throws IllegalStateException if the document is finished, closed or failed
   * @throws IOException if the file cannot be read (the document goes on), or the page cannot
   *     be written (the document is dropped)
   */
  public void addJpegPage(@NonNull String jpegPath, @NonNull Paper paper, int dpi)
      throws IOException {
    if (out == null) {
      throw new IllegalStateException("the document is not open");
    }
    addJpegPage(readFile(new File(jpegPath)), paper, dpi);
  }

  /** @return the number of pages added so far */
  public int getPageCount() {
    return pageCount;
  }

  /**
   * Ends the document and moves it onto its file.
   *
   * @throws IllegalStateException if the document is already finished, closed or failed
   * @throws IOException if the document has no pages or cannot be written; nothing is written
   *     then and the document is dropped
   */
  public void finish() throws IOException {
    if (out == null) {
      throw new IllegalStateException("the document is not open");
    }
    boolean ok = false;
    try {
      if (pageCount == 0) {
        throw new IOException(file.getPath() + ": no pages");
      }
      StringBuilder tree = new StringBuilder();
      tree.append(PAGE_TREE).append(" 0 obj\n<< /Type /Pages /Kids [");
      for (int i = 0; i < pageCount; ++i) {
        tree.append(i == 0 ? "" : " ")
            .append(FIRST_PAGE_OBJECT + (long) OBJECTS_PER_PAGE * i + 2)
            .append(" 0 R");
      }
      tree.append("] /Count ").append(pageCount).append(" >>\nendobj\n");
      startObject(PAGE_TREE);
      write(tree.toString());
      startObject(CATALOG);
      write(CATALOG + " 0 obj\n<< /Type /Catalog /Pages " + PAGE_TREE + " 0 R >>\nendobj\n");
      long xref = offset;
      int size = FIRST_PAGE_OBJECT + OBJECTS_PER_PAGE * pageCount;
      StringBuilder table = new StringBuilder();
      table.append("xref\n0 ").append(size).append("\n0000000000 65535 f \n");
      for (int n = 1; n < size; ++n) {
        table.append(String.format(Locale.ROOT, "%010d 00000 n \n", offsets[n]));
      }
      table.append("trailer\n<< /Size ").append(size).append(" /Root ").append(CATALOG)
          .append(" 0 R /Info ").append(INFO).append(" 0 R >>\nstartxref\n").append(xref)
          .append("\n%%EOF\n");
      write(table.toString());
      OutputStream stream = out;
      out = null;
      stream.close();
      if (!temp.renameTo(file)) {
        throw new IOException(file.getPath() + ": cannot replace");
      }
      temp = null;
      finished = true;
      ok = true;
    } finally {
      if (!ok) {
        abandon();
      }
    }
  }

  /** Drops the document unless it was finished: its temporary file is removed. */
  @Override
  public void close() {
    if (!finished) {
      abandon();
    }
  }

  private void abandon() {
    if (out != null) {
      try {
        out.close();
      } catch (IOException e) {
        // The file goes anyway.
      }
      out = null;
    }
    if (temp != null) {
      if (!temp.delete()) {
        temp.deleteOnExit();
      }
      temp = null;
    }
  }

  private void startObject(long number) {
    int n = (int) number;
    if (n >= offsets.length) {
      long[] grown = new long[Math.max(n + 1, offsets.length * 2)];
      System.arraycopy(offsets, 0, grown, 0, offsets.length);
      offsets = grown;
    }
    offsets[n] = offset;
  }

  private void write(byte[] bytes) throws IOException {
    out.write(bytes);
    offset += bytes.length;
  }

  private void write(String text) throws IOException {
    write(text.getBytes(StandardCharsets.ISO_8859_1));
  }

  private static byte[] readFile(File jpeg) throws IOException {
    long length = jpeg.length();
    if (length > Integer.MAX_VALUE - 8) {
      throw new IOException(jpeg.getPath() + ": too large for a page");
    }
    InputStream in = new FileInputStream(jpeg);
    try {
      byte[] bytes = new byte[(int) length];
      int filled = 0;
      while (filled < bytes.length) {
        int n = in.read(bytes, filled, bytes.length - filled);
        if (n < 0) {
          break;
        }
        filled += n;
      }
      if (filled < bytes.length) {
        byte[] shorter = new byte[filled];
        System.arraycopy(bytes, 0, shorter, 0, filled);
        bytes = shorter;
      }
      return bytes;
    } finally {
      in.close();
    }
  }

  private static boolean isFrameMarker(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
        && marker != 0xCC;
  }

  /** The frame header's width, height and components; as the C++ writer reads it. */
  static int[] readFrame(byte[] data) {
    int size = data.length;
    if (size < 4 || (data[0] & 0xFF) != 0xFF || (data[1] & 0xFF) != 0xD8) {
      throw new IllegalArgumentException("not a JPEG");
    }
    int i = 2;
    while (true) {
      while (i < size && (data[i] & 0xFF) != 0xFF) {
        ++i;
      }
      while (i < size && (data[i] & 0xFF) == 0xFF) {
        ++i;
      }
      if (i >= size) {
        break;
      }
      int marker = data[i++] & 0xFF;
      if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00) {
        break;
      }
      if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
        continue;
      }
      if (i + 2 > size) {
        break;
      }
      int length = ((data[i] & 0xFF) << 8) | (data[i + 1] & 0xFF);
      if (length < 2 || (long) i + length > size) {
        break;
      }
      if (isFrameMarker(marker)) {
        if (length < 8) {
          break;
        }
        int f = i + 2;
        if ((data[f] & 0xFF) != 8) {
          throw new IllegalArgumentException("JPEG of 12-bit samples");
        }
        int height = ((data[f + 1] & 0xFF) << 8) | (data[f + 2] & 0xFF);
        int width = ((data[f + 3] & 0xFF) << 8) | (data[f + 4] & 0xFF);
        int components = data[f + 5] & 0xFF;
        if (components != 1 && components != 3) {
          throw new IllegalArgumentException("JPEG of " + components + " components");
        }
        if (width == 0 || height == 0) {
          throw new IllegalArgumentException("JPEG of no size");
        }
        return new int[] {width, height, components};
      }
      i += length;
    }
    throw new IllegalArgumentException("JPEG without a frame header");
  }

  /** Where a page goes, in hundredths of a point; as the C++ writer lays it out. */
  static final class Layout {
    long paperWidth;
    long paperHeight;
    long imageX;
    long imageY;
    long imageWidth;
    long imageHeight;
    int dotsPerInch;
    Paper paper;

    Layout(Paper requested, int dpi, int width, int height) {
      if (width < 1) {
        width = 1;
      }
      if (height < 1) {
        height = 1;
      }
      if (dpi < 1) {
        dpi = DEFAULT_DPI;
      }
      int chosen = -1;
      boolean landscape = width > height;
      if (requested == Paper.AUTO) {
        long longSide = landscape ? width : height;
        long shortSide = landscape ? height : width;
        double nearest = 0.03;
        for (int k = 0; k < PAPERS.length; ++k) {
          long difference = longSide * SHORT_SIDES[k] - shortSide * LONG_SIDES[k];
          double relative = (double) (difference < 0 ? -difference : difference)
              / (double) (shortSide * LONG_SIDES[k]);
          if (relative <= nearest && (chosen < 0 || relative < nearest)) {
            chosen = k;
            nearest = relative;
          }
        }
      } else {
        for (int k = 0; k < PAPERS.length; ++k) {
          if (PAPERS[k] == requested) {
            chosen = k;
          }
        }
      }
      if (chosen < 0) {
        paper = Paper.FIT;
        paperWidth = Math.max(1, roundedQuotient(width * 7200L, dpi));
        paperHeight = Math.max(1, roundedQuotient(height * 7200L, dpi));
        imageWidth = paperWidth;
        imageHeight = paperHeight;
        dotsPerInch = Math.min(dpi, 65535);
        return;
      }
      paper = PAPERS[chosen];
      paperWidth = landscape ? LONG_SIDES[chosen] : SHORT_SIDES[chosen];
      paperHeight = landscape ? SHORT_SIDES[chosen] : LONG_SIDES[chosen];
      if ((long) width * paperHeight >= (long) height * paperWidth) {
        imageWidth = paperWidth;
        imageHeight = roundedQuotient((long) height * paperWidth, width);
      } else {
        imageHeight = paperHeight;
        imageWidth = roundedQuotient((long) width * paperHeight, height);
      }
      imageX = (paperWidth - imageWidth) / 2;
      imageY = (paperHeight - imageHeight) / 2;
      long density = roundedQuotient(width * 7200L, imageWidth);
      dotsPerInch = (int) Math.max(1, Math.min(65535, density));
    }
  }

  private static long roundedQuotient(long numerator, long denominator) {
    return (numerator + denominator / 2) / denominator;
  }

  /** Hundredths as the shortest decimal: 59528 to "595.28", 61200 to "612". */
  static String hundredths(long value) {
    long whole = value / 100;
    long fraction = value % 100;
    if (fraction == 0) {
      return Long.toString(whole);
    }
    if (fraction % 10 == 0) {
      return whole + "." + fraction / 10;
    }
    return whole + "." + (fraction < 10 ? "0" : "") + fraction;
  }

  /** A text string: printable ASCII as a literal, else UTF-16 with its byte order mark. */
  static String textString(String text) {
    boolean ascii = true;
    for (int i = 0; i < text.length(); ++i) {
      char c = text.charAt(i);
      ascii = ascii && c >= 0x20 && c < 0x7F;
    }
    StringBuilder out = new StringBuilder();
    if (ascii) {
      out.append('(');
      for (int i = 0; i < text.length(); ++i) {
        char c = text.charAt(i);
        if (c == '(' || c == ')' || c == '\\') {
          out.append('\\');
        }
        out.append(c);
      }
      return out.append(')').toString();
    }
    out.append("<FEFF");
    for (int i = 0; i < text.length(); ++i) {
      out.append(String.format(Locale.ROOT, "%04X", (int) text.charAt(i)));
    }
    return out.append('>').toString();
  }

  /** "D:YYYYMMDDHHmmSSZ", from the days since 1970 without the platform's calendar. */
  static String pdfDate(long seconds) {
    long days = seconds / 86400;
    long rest = seconds % 86400;
    days += 719468;
    long era = (days >= 0 ? days : days - 146096) / 146097;
    long dayOfEra = days - era * 146097;
    long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long mp = (5 * dayOfYear + 2) / 153;
    long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    long month = mp < 10 ? mp + 3 : mp - 9;
    long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return String.format(Locale.ROOT, "D:%04d%02d%02d%02d%02d%02dZ", year, month, day,
        rest / 3600, rest / 60 % 60, rest % 60);
  }
}
