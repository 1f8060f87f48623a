package com.example.shrinkapp;

import android.graphics.PointF;
import android.os.CancellationSignal;
import com.tessro.mirvane.scanner.rectifier.Cancellation;
import com.tessro.mirvane.scanner.rectifier.Detector;
import com.tessro.mirvane.scanner.rectifier.DocumentScanner;
import com.tessro.mirvane.scanner.rectifier.ImageData;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement;
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement.Method;
import com.tessro.mirvane.scanner.rectifier.JpegInfo;
import com.tessro.mirvane.scanner.rectifier.QuadDetector;
import com.tessro.mirvane.scanner.rectifier.Quadrilateral;
import com.tessro.mirvane.scanner.rectifier.RectifiedPage;
import com.tessro.mirvane.scanner.rectifier.ScanOptions;
import com.tessro.mirvane.scanner.rectifier.ScanResult;
import java.io.File;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * A small app that calls every native, to be shrunk and obfuscated as a release build would be.
 * Prints one line per call and exits 1 on the first result that is not what the library gives.
 *
 * <p>Arguments: a photo of a page, an NV21 frame file of 640 x 480 with a page, a directory.
 */
public final class ShrinkApp {
  private ShrinkApp() {}

  private static void check(boolean ok, String what) {
    System.out.println((ok ? "ok: " : "FAILED: ") + what);
    if (!ok) {
      System.exit(1);
    }
  }

  public static void main(String[] args) throws Exception {
    String photo = args[0];
    byte[] nv21 = Files.readAllBytes(Paths.get(args[1]));
    String dir = args[2];

    Quadrilateral frameQuad = QuadDetector.extractQuads(ImageData.fromNv21(nv21, 640, 480));
    check(frameQuad != null && frameQuad.isDocumentFound() && frameQuad.getScore() > 0.2f,
        "extractQuads " + frameQuad);
    ByteBuffer plane = ByteBuffer.allocateDirect(640 * 480);
    plane.put(nv21, 0, 640 * 480);
    Quadrilateral planeQuad = QuadDetector.extractQuads(
        ImageData.fromLuminance(plane, 640, 480, 640), QuadDetector.DETECTOR_ACCURATE);
    check(planeQuad != null && planeQuad.isDocumentFound(), "extractQuads luminance, accurate");

    Quadrilateral quad = QuadDetector.extractQuadsInFile(photo, 8);
    check(quad != null && quad.isDocumentFound(), "extractQuadsInFile " + quad);
    Quadrilateral accurate =
        QuadDetector.extractQuadsInFile(photo, 8, QuadDetector.DETECTOR_ACCURATE);
    check(accurate != null && accurate.isDocumentFound(), "extractQuadsInFile accurate");

    JpegInfo info = QuadDetector.readJpegInfo(photo);
    check(info != null && info.getWidth() > 0, "readJpegInfo " + info);
    quad.setFieldOfView(1.2f);

    String enhanced = dir + "/enhanced.jpg";
    check(ImageEnhancement.enhanceFile(photo, enhanced, Method.OPTIMIZE_FOR_BW)
        == Method.OPTIMIZE_FOR_BW && new File(enhanced).length() > 0, "enhanceFile");
    Cancellation cancelled = new Cancellation();
    cancelled.cancel();
    check(ImageEnhancement.enhanceFile(photo, dir + "/no.jpg", Method.AUTO, cancelled) == null
        && !new File(dir + "/no.jpg").exists(), "enhanceFile cancelled");

    String page = dir + "/page.jpg";
    check(quad.rectifyJpeg(photo, page, Method.NONE, 90) == Method.NONE
        && new File(page).length() > 0, "rectifyJpeg");
    check(quad.rectifyJpeg(photo, dir + "/no.jpg", Method.NONE, 90, cancelled) == null,
        "rectifyJpeg cancelled");
    ImageData preview = quad.rectifyDownsampledJpeg(photo, 4, Method.AUTO);
    check(preview != null && !preview.isEmpty() && preview.getEnhancementMethod() != null
        && preview.getData().length == 4 * preview.getWidth() * preview.getHeight(),
        "rectifyDownsampledJpeg " + preview);
    check(quad.rectifyDownsampledJpeg(photo, 4, Method.AUTO, new Cancellation()) != null,
        "rectifyDownsampledJpeg with a signal");
    ByteBuffer out = ByteBuffer.allocateDirect(4 * preview.getWidth() * preview.getHeight());
    RectifiedPage into = quad.rectifyDownsampledJpegInto(photo, 4, Method.AUTO, out, null);
    check(into != null && into.isWritten() && into.getWidth() == preview.getWidth(),
        "rectifyDownsampledJpegInto " + into);

    ScanResult scanned = DocumentScanner.scan(photo, new ScanOptions.Builder()
        .setOutputFile(dir + "/scanned.jpg").setCancellationSignal(new CancellationSignal())
        .build());
    check(scanned.isDocumentFound() && scanned.isPageWritten() && scanned.getOutline() != null
        && scanned.getEnhancementMethod() != null && new File(dir + "/scanned.jpg").length() > 0,
        "scan " + scanned);
    Quadrilateral shown = DocumentScanner.detect(plane, 640, 480, 640, 1, 90, Detector.DEFAULT);
    check(shown.isDocumentFound() && shown.getRefWidth() == 480, "detect " + shown);

    PointF corner = quad.getVertex(Quadrilateral.TOP_LEFT);
    System.out.println("done, top-left at " + corner.x + ", " + corner.y);
  }
}
