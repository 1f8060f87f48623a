package com.tessro.mirvane.scanner.rectifier;

import android.os.CancellationSignal;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.nio.ByteBuffer;

/**
 * What {@link DocumentScanner#scan} does with a photo: where the page goes (a JPEG file or the
 * app's direct buffer), the enhancement, the detector, or corners the user placed instead, and a
 * signal to cancel. Immutable; made with a {@link Builder}, whose setters refuse values out of
 * range at once. Every option has the default of the {@code rectifier scan} command.
 */
public final class ScanOptions {
  /** The JPEG quality of an output file unless set. */
  public static final int DEFAULT_QUALITY = 90;

  final String outputPath;
  final ByteBuffer outputBuffer;
  final int quality;
  final ImageEnhancement.Method method;
  final Detector detector;
  final Quadrilateral outline;
  final boolean wholePhotoIfNoPage;
  final boolean exifOrientation;
  final boolean exifFocalLength;
  final int scale;
  final int rotationDegrees;
  final boolean uprightByText;
  final CancellationSignal cancellationSignal;

  private ScanOptions(Builder b) {
    outputPath = b.outputPath;
    outputBuffer = b.outputBuffer;
    quality = b.quality;
    method = b.method;
    detector = b.detector;
    outline = b.outline;
    wholePhotoIfNoPage = b.wholePhotoIfNoPage;
    exifOrientation = b.exifOrientation;
    exifFocalLength = b.exifFocalLength;
    scale = b.scale;
    rotationDegrees = b.rotationDegrees;
    uprightByText = b.uprightByText;
    cancellationSignal = b.cancellationSignal;
  }

  /**
   * Options that write the page to a JPEG file, with every other option at its default.
   *
   * @param path the file to write; created, or replaced only once the page is complete
   * @return the options
   * @throws NullPointerException if {@code path} is null
   */
  public static @NonNull ScanOptions toFile(@NonNull String path) {
    return new Builder().setOutputFile(path).build();
  }

  /**
   * Options that write the page into a direct buffer, with every other option at its default.
   *
   * @param buffer as for {@link Builder#setOutputBuffer(ByteBuffer)}
   * @return the options
   * @throws NullPointerException if {@code buffer} is null
   * @throws IllegalArgumentException as {@link Builder#setOutputBuffer(ByteBuffer)} does
   */
  public static @NonNull ScanOptions toBuffer(@NonNull ByteBuffer buffer) {
    return new Builder().setOutputBuffer(buffer).build();
  }

  /** @return the output file's path, or null when the page goes to a buffer */
  public @Nullable String getOutputPath() {
    return outputPath;
  }

  /** @return the output buffer, or null when the page goes to a file */
  public @Nullable ByteBuffer getOutputBuffer() {
    return outputBuffer;
  }

  /** @return the output file's JPEG quality, 1 ... 100 */
  public int getQuality() {
    return quality;
  }

  /** @return the enhancement to apply */
  public @NonNull ImageEnhancement.Method getMethod() {
    return method;
  }

  /** @return the detector that finds the page (unused with an outline) */
  public @NonNull Detector getDetector() {
    return detector;
  }

  /** @return the corners to cut along instead of detecting, in the displayed frame, or null */
  public @Nullable Quadrilateral getOutline() {
    return outline;
  }

  /** @return whether a photo without a page gives the whole photo, enhanced, as its page */
  public boolean isWholePhotoIfNoPage() {
    return wholePhotoIfNoPage;
  }

  /** @return whether the photo is turned as its EXIF orientation says */
  public boolean isExifOrientation() {
    return exifOrientation;
  }

  /** @return whether the camera's field of view comes from the focal length EXIF states */
  public boolean isExifFocalLength() {
    return exifFocalLength;
  }

  /** @return the page is made from the photo decoded at 1/scale: 1, 2, 4 or 8 */
  public int getScale() {
    return scale;
  }

  /** @return the clockwise turn of the page: 0, 90, 180 or 270 degrees */
  public int getRotationDegrees() {
    return rotationDegrees;
  }

  /** @return whether the page is turned so that its text reads upright */
  public boolean isUprightByText() {
    return uprightByText;
  }

  /** @return the signal that cancels the scan, or null */
  public @Nullable CancellationSignal getCancellationSignal() {
    return cancellationSignal;
  }

  /** Makes {@link ScanOptions}; every setter returns the builder. Not thread-safe. */
  public static final class Builder {
    private String outputPath;
    private ByteBuffer outputBuffer;
    private int quality = DEFAULT_QUALITY;
    private ImageEnhancement.Method method = ImageEnhancement.Method.AUTO;
    private Detector detector = Detector.DEFAULT;
    private Quadrilateral outline;
    private boolean wholePhotoIfNoPage;
    private boolean exifOrientation = true;
    private boolean exifFocalLength = true;
    private int scale = 1;
    private int rotationDegrees;
    private boolean uprightByText;
    private CancellationSignal cancellationSignal;

    /** Creates a builder with every option at its default and no output. */
    public Builder() {}

    /**
     * Writes the page as a JPEG file (one-component for {@link
     * ImageEnhancement.Method#OPTIMIZE_FOR_BW}), replacing an output buffer set before. The
     * file is written beside its path and renamed over it once complete: a failed or cancelled
     * scan leaves no file and keeps the one that was there.
     *
     * @param path the file to write
     * @return this builder
     * @throws NullPointerException if {@code path} is null
     * @throws IllegalArgumentException if {@code path} is empty
     */
    public @NonNull Builder setOutputFile(@NonNull String path) {
      if (path == null) {
        throw new NullPointerException("path");
      }
      if (path.isEmpty()) {
        throw new IllegalArgumentException("empty output path");
      }
      outputPath = path;
      outputBuffer = null;
      return this;
    }

    /**
     * Writes the page into a direct buffer, replacing an output file set before: R, G, B, A
     * bytes a pixel (A = 255), rows of 4 &times; width bytes with no padding, from index 0
     * (position and limit are neither read nor changed), as a bitmap of ARGB_8888
     * configuration takes them ({@code bitmap.copyPixelsFromBuffer}). When the page does not
     * fit, nothing is written and the result says how many bytes it needs ({@link
     * ScanResult#getByteCount()}). Do not touch the buffer until the scan returns.
     *
     * @param buffer a direct, writable buffer
     * @return this builder
     * @throws NullPointerException if {@code buffer} is null
     * @throws IllegalArgumentException if it is not direct or is read-only
     */
    public @NonNull Builder setOutputBuffer(@NonNull ByteBuffer buffer) {
      checkWritableDirect(buffer, "buffer");
      outputBuffer = buffer;
      outputPath = null;
      return this;
    }

    /**
     * Sets the output file's JPEG quality.
     *
     * @param quality 1 ... 100; {@link #DEFAULT_QUALITY} unless set
     * @return this builder
     * @throws IllegalArgumentException if it is outside 1 ... 100
     */
    public @NonNull Builder setQuality(int quality) {
      if (quality < 1 || quality > 100) {
        throw new IllegalArgumentException("quality " + quality + " is not in 1 ... 100");
      }
      this.quality = quality;
      return this;
    }

    /**
     * Sets the enhancement; {@link ImageEnhancement.Method#AUTO} unless set, which picks one and
     * says which in {@link ScanResult#getEnhancementMethod()}.
     *
     * @param method the enhancement
     * @return this builder
     * @throws NullPointerException if {@code method} is null
     */
    public @NonNull Builder setMethod(@NonNull ImageEnhancement.Method method) {
      if (method == null) {
        throw new NullPointerException("method");
      }
      this.method = method;
      return this;
    }

    /**
     * Sets the detector; {@link Detector#DEFAULT} unless set.
     *
     * @param detector the detector
     * @return this builder
     * @throws NullPointerException if {@code detector} is null
     */
    public @NonNull Builder setDetector(@NonNull Detector detector) {
      if (detector == null) {
        throw new NullPointerException("detector");
      }
      this.detector = detector;
      return this;
    }

    /**
     * Cuts the page along these corners instead of detecting it: an outline the user placed or
     * edited over the photo as it is shown (upright, in any reference size, vertices top-left
     * first and clockwise), for instance one a {@link ScanResult#getOutline()} gave and the user
     * moved. Null, the default, detects.
     *
     * @param outline the corners in the displayed frame, or null to detect
     * @return this builder
     */
    public @NonNull Builder setOutline(@Nullable Quadrilateral outline) {
      this.outline = outline;
      return this;
    }

    /**
     * Makes the whole photo, upright and enhanced, the page of a photo where no page is found;
     * by default, false, such a scan gives no page and writes nothing. The result tells which it
     * was ({@link ScanResult#isDocumentFound()}, {@link ScanResult#isWholePhoto()}).
     *
     * @param wholePhoto whether to fall back to the whole photo
     * @return this builder
     */
    public @NonNull Builder setWholePhotoIfNoPage(boolean wholePhoto) {
      this.wholePhotoIfNoPage = wholePhoto;
      return this;
    }

    /**
     * Sets whether the photo is turned as its EXIF orientation says, as phones store portrait
     * photos; true unless set. False works in the stored raster.
     *
     * @param exifOrientation whether to apply the EXIF orientation
     * @return this builder
     */
    public @NonNull Builder setExifOrientation(boolean exifOrientation) {
      this.exifOrientation = exifOrientation;
      return this;
    }

    /**
     * Sets whether the camera's field of view comes from the focal length EXIF states, for true
     * proportions where two sides of the page are parallel in the photo; true unless set. False,
     * or a photo that states none, assumes 58 degrees diagonal.
     *
     * @param exifFocalLength whether to use the EXIF focal length
     * @return this builder
     */
    public @NonNull Builder setExifFocalLength(boolean exifFocalLength) {
      this.exifFocalLength = exifFocalLength;
      return this;
    }

    /**
     * Makes the page from the photo decoded at 1/{@code scale} of its size, for a quicker,
     * smaller page (a preview); 1, the full size, unless set. The page is found at a reduced
     * size whatever this is.
     *
     * @param scale 1, 2, 4 or 8
     * @return this builder
     * @throws IllegalArgumentException for any other value
     */
    public @NonNull Builder setScale(int scale) {
      if (scale != 1 && scale != 2 && scale != 4 && scale != 8) {
        throw new IllegalArgumentException("scale " + scale + " is not 1, 2, 4 or 8");
      }
      this.scale = scale;
      return this;
    }

    /**
     * Turns the page clockwise, for instance a page the user turns on the screen; 0 unless set.
     * The page's corners are relabelled before it is flattened, so turning costs nothing; with
     * {@link #setUprightByText(boolean)}, the page is turned by its text first, then by this.
     *
     * @param degrees 0, 90, 180 or 270
     * @return this builder
     * @throws IllegalArgumentException for any other value
     */
    public @NonNull Builder setRotation(int degrees) {
      if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) {
        throw new IllegalArgumentException(
            "rotation of " + degrees + " degrees is not 0, 90, 180 or 270");
      }
      this.rotationDegrees = degrees;
      return this;
    }

    /**
     * Turns each page so that its text reads upright (a page photographed sideways or upside
     * down), as the {@code rectifier scan --upright text} command does; false unless set. A page
     * without enough text is left as photographed. Not for the whole photo of {@link
     * #setWholePhotoIfNoPage(boolean)}.
     *
     * @param upright whether to turn the page by its text
     * @return this builder
     */
    public @NonNull Builder setUprightByText(boolean upright) {
      this.uprightByText = upright;
      return this;
    }

    /**
     * Sets the signal that cancels the scan from another thread: the scan then throws {@code
     * OperationCanceledException} soon after, writes no file and holds no memory. Null, the
     * default, for none.
     *
     * @param signal the signal, or null
     * @return this builder
     */
    public @NonNull Builder setCancellationSignal(@Nullable CancellationSignal signal) {
      this.cancellationSignal = signal;
      return this;
    }

    /**
     * Makes the options.
     *
     * @return the options
     * @throws IllegalStateException if neither an output file nor an output buffer is set
     */
    public @NonNull ScanOptions build() {
      if (outputPath == null && outputBuffer == null) {
        throw new IllegalStateException("no output: set an output file or an output buffer");
      }
      return new ScanOptions(this);
    }
  }

  static void checkWritableDirect(ByteBuffer buffer, String name) {
    if (buffer == null) {
      throw new NullPointerException(name);
    }
    if (!buffer.isDirect()) {
      throw new IllegalArgumentException(name + " is not a direct buffer");
    }
    if (buffer.isReadOnly()) {
      throw new IllegalArgumentException(name + " is read-only");
    }
  }
}
