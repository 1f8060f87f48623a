package androidx.camera.core;

/** Test stand-in for CameraX's {@code ImageAnalysis}: its analyzer interface. Never packaged. */
public final class ImageAnalysis {
  private ImageAnalysis() {}

  /** Receives the frames. */
  public interface Analyzer {
    /**
     * Analyzes one frame; closes it when done.
     *
     * @param image the frame
     */
    void analyze(ImageProxy image);
  }
}
