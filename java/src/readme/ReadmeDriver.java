import androidx.camera.core.ImageInfo;
import androidx.camera.core.ImageProxy;
import com.tessro.mirvane.scanner.rectifier.DocumentScanner;
import com.tessro.mirvane.scanner.rectifier.Quadrilateral;
import com.tessro.mirvane.scanner.rectifier.ScanOptions;
import com.tessro.mirvane.scanner.rectifier.ScanResult;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Paths;
import javax.imageio.ImageIO;

/**
 * Runs the README's examples that are classes rather than programs, as an app would call them,
 * and checks what they give; makes the photo without a page that the programs are run on.
 *
 * <p>Usage: {@code ReadmeDriver blank OUT.jpg}, or {@code ReadmeDriver run FRAME.nv21 PHOTO DIR}.
 */
public final class ReadmeDriver {
  private ReadmeDriver() {}

  private static void check(boolean ok, String what) {
    System.out.println((ok ? "ok: " : "FAILED: ") + what);
    if (!ok) {
      System.exit(1);
    }
  }

  public static void main(String[] args) throws Exception {
    if (args[0].equals("blank")) {
      BufferedImage image = new BufferedImage(640, 480, BufferedImage.TYPE_INT_RGB);
      for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
          image.setRGB(x, y, 0x7f7f7f);
        }
      }
      ImageIO.write(image, "jpg", new File(args[1]));
      return;
    }
    byte[] nv21 = Files.readAllBytes(Paths.get(args[1]));
    String photo = args[2];
    String dir = args[3];

    // A portrait frame from a sensor mounted sideways: CameraX says 90 degrees.
    PageAnalyzer analyzer = new PageAnalyzer();
    ByteBuffer plane = ByteBuffer.allocateDirect(480 * 704);
    for (int y = 0; y < 480; y++) {
      for (int x = 0; x < 640; x++) {
        plane.put(y * 704 + x, nv21[y * 640 + x]);
      }
    }
    boolean[] closed = new boolean[1];
    analyzer.analyze(frame(plane, 640, 480, 704, 90, closed));
    Quadrilateral outline = analyzer.outline();
    check(outline != null && outline.getRefWidth() == 480 && outline.getRefHeight() == 640
        && closed[0], "PageAnalyzer: " + outline);

    PagePreview preview = new PagePreview();
    ScanResult shown = preview.preview(photo);
    check(shown != null && shown.isPageWritten()
        && preview.pixels().capacity() >= shown.getByteCount(), "PagePreview: " + shown);

    String page = dir + "/edited.jpg";
    ScanResult first = DocumentScanner.scan(photo, ScanOptions.toFile(page));
    ScanResult edited = CornerEdit.moveTopLeft(photo, first, 6, -3, page);
    check(edited.isPageWritten() && edited.getOutline() != null
        && edited.getOutline().getVertex(Quadrilateral.TOP_LEFT).x
            == first.getOutline().getVertex(Quadrilateral.TOP_LEFT).x + 6,
        "CornerEdit: " + first + " then " + edited);
  }

  private static ImageProxy frame(ByteBuffer luma, int width, int height, int rowStride,
      int degrees, boolean[] closed) {
    ImageProxy.PlaneProxy plane = new ImageProxy.PlaneProxy() {
      @Override
      public ByteBuffer getBuffer() {
        return luma;
      }

      @Override
      public int getRowStride() {
        return rowStride;
      }

      @Override
      public int getPixelStride() {
        return 1;
      }
    };
    return new ImageProxy() {
      @Override
      public int getWidth() {
        return width;
      }

      @Override
      public int getHeight() {
        return height;
      }

      @Override
      public ImageProxy.PlaneProxy[] getPlanes() {
        return new ImageProxy.PlaneProxy[] {plane};
      }

      @Override
      public ImageInfo getImageInfo() {
        return () -> degrees;
      }

      @Override
      public void close() {
        closed[0] = true;
      }
    };
  }
}
