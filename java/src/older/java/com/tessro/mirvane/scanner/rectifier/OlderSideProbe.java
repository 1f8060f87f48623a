package com.tessro.mirvane.scanner.rectifier;

import android.graphics.PointF;
import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;

/**
 * Runs the five natives beside the first Java side alone and prints what they give, one line a
 * result, for a test on the full classes to compare with its own.
 *
 * <p>Arguments: photo, missing file, NV21 frame file, its width and height, output directory,
 * reference width and height, then the eight vertex coordinates (top-left first).
 */
public final class OlderSideProbe {
  private OlderSideProbe() {}

  public static void main(String[] args) throws Exception {
    PrintStream out = System.out;
    String photo = args[0];
    String missing = args[1];
    byte[] nv21 = Files.readAllBytes(Paths.get(args[2]));
    int frameWidth = Integer.parseInt(args[3]);
    int frameHeight = Integer.parseInt(args[4]);
    String dir = args[5];
    int refWidth = Integer.parseInt(args[6]);
    int refHeight = Integer.parseInt(args[7]);

    out.println("extractQuads nv21: "
        + describe(QuadDetector.extractQuads(
            new ImageData(nv21, 17, frameWidth, frameHeight, null))));
    out.println("extractQuads luminance: "
        + describe(QuadDetector.extractQuads(
            new ImageData(nv21, 35, frameWidth, frameHeight, null))));
    out.println("extractQuadsInFile: " + describe(QuadDetector.extractQuadsInFile(photo, 8)));
    out.println("extractQuadsInFile missing: "
        + describe(QuadDetector.extractQuadsInFile(missing, 8)));

    for (ImageEnhancement.Method m :
        new ImageEnhancement.Method[] {
          ImageEnhancement.Method.AUTO, ImageEnhancement.Method.OPTIMIZE_FOR_BW
        }) {
      String enhanced = dir + "/enhanced_" + m + ".jpg";
      out.println("enhanceFile " + m + ": "
          + ImageEnhancement.enhanceFile(photo, enhanced, m) + " " + digestOf(enhanced));
    }
    String unwritten = dir + "/never.jpg";
    out.println("enhanceFile missing: "
        + ImageEnhancement.enhanceFile(missing, unwritten, ImageEnhancement.Method.AUTO) + " "
        + new File(unwritten).exists());

    Quadrilateral quad =
        new Quadrilateral(new Line[0], new Line[0], new Line[0], new Line[0], refWidth, refHeight);
    for (int i = 0; i < 4; i++) {
      quad.vertices[i] =
          new PointF(Float.parseFloat(args[8 + 2 * i]), Float.parseFloat(args[9 + 2 * i]));
    }
    for (ImageEnhancement.Method m :
        new ImageEnhancement.Method[] {
          ImageEnhancement.Method.AUTO, ImageEnhancement.Method.OPTIMIZE_FOR_BW
        }) {
      String page = dir + "/page_" + m + ".jpg";
      out.println("rectifyJpeg " + m + ": " + quad.rectifyJpeg(photo, page, m, 90) + " "
          + digestOf(page));
      out.println("rectifyDownsampledJpeg " + m + ": "
          + describe(quad.rectifyDownsampledJpeg(photo, 4, m)));
    }
    out.println("rectifyJpeg missing: "
        + quad.rectifyJpeg(missing, unwritten, ImageEnhancement.Method.NONE, 90) + " "
        + new File(unwritten).exists());
    out.println("rectifyDownsampledJpeg missing: "
        + describe(quad.rectifyDownsampledJpeg(missing, 4, ImageEnhancement.Method.NONE)));
  }

  private static String describe(Quadrilateral q) {
    if (q == null) {
      return "null";
    }
    StringBuilder s = new StringBuilder().append(q.refWidth).append(" x ").append(q.refHeight);
    for (Line[] side : q.sides) {
      s.append(" |");
      for (Line l : side) {
        s.append(' ').append(l);
      }
    }
    return s.toString();
  }

  private static String describe(ImageData image) throws NoSuchAlgorithmException {
    if (image == null) {
      return "null";
    }
    return image.format + " " + image.width + " x " + image.height + " " + image.enhancementMethod
        + " " + image.data.length + " " + hex(MessageDigest.getInstance("SHA-256").digest(image.data));
  }

  private static String digestOf(String path) throws IOException, NoSuchAlgorithmException {
    File f = new File(path);
    if (!f.exists()) {
      return "no file";
    }
    return hex(MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(f.toPath())));
  }

  private static String hex(byte[] bytes) {
    StringBuilder s = new StringBuilder();
    for (byte b : bytes) {
      s.append(String.format("%02x", b & 0xff));
    }
    return s.toString();
  }
}
