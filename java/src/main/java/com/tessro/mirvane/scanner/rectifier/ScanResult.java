package com.tessro.mirvane.scanner.rectifier;

import android.graphics.PointF;
import androidx.annotation.NonNull;
import androidx.annotation.Nullable;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;

/**
 * What {@link DocumentScanner#scan} found and made: whether the photo shows a page, its outline
 * in the photo as it is shown, the detector's score and confidence, the page written (its size
 * and the enhancement applied), and the damage found in the photo. Immutable.
 *
 * <p>A photo without a page is a result, not an exception: {@link #isDocumentFound()} is false,
 * and unless the options asked for the whole photo there is no page and nothing was written.
 */
public final class ScanResult {
  // What the native tells; anything but OK becomes an exception before an app sees the result.
  static final int OK = 0;
  static final int CANCELLED = 1;
  static final int UNREADABLE_INPUT = 2;
  static final int UNWRITABLE_OUTPUT = 3;
  static final int TOO_LARGE = 4;
  static final int NO_PAGE_IN_OUTLINE = 5;

  final int status;
  final String reason;
  final String reasonPath;
  private final boolean documentFound;
  private final float score;
  private final float confidence;
  private final Quadrilateral outline;
  private final int orientation;
  private final int photoWidth;
  private final int photoHeight;
  private final int pageWidth;
  private final int pageHeight;
  private final boolean pageWritten;
  private final ImageEnhancement.Method enhancementMethod;
  private final boolean wholePhoto;
  private final List<String> warnings;

  // Made by the library. `outline` holds the 8 coordinates of the vertices, or is null.
  ScanResult(
      int status,
      String reason,
      String reasonPath,
      boolean documentFound,
      float score,
      float confidence,
      float[] outline,
      int outlineWidth,
      int outlineHeight,
      int orientation,
      int photoWidth,
      int photoHeight,
      int pageWidth,
      int pageHeight,
      boolean pageWritten,
      ImageEnhancement.Method enhancementMethod,
      boolean wholePhoto,
      String[] warnings) {
    this.status = status;
    this.reason = reason;
    this.reasonPath = reasonPath;
    this.documentFound = documentFound;
    this.score = score;
    this.confidence = confidence;
    Quadrilateral q = null;
    if (outline != null && outlineWidth > 0 && outlineHeight > 0) {
      PointF[] vertices = new PointF[4];
      for (int i = 0; i < 4; i++) {
        vertices[i] = new PointF(outline[2 * i], outline[2 * i + 1]);
      }
      q = new Quadrilateral(vertices, outlineWidth, outlineHeight);
      q.setDetection(documentFound, score, confidence);
    }
    this.outline = q;
    this.orientation = orientation;
    this.photoWidth = photoWidth;
    this.photoHeight = photoHeight;
    this.pageWidth = pageWidth;
    this.pageHeight = pageHeight;
    this.pageWritten = pageWritten;
    this.enhancementMethod = enhancementMethod;
    this.wholePhoto = wholePhoto;
    this.warnings =
        warnings == null
            ? Collections.<String>emptyList()
            : Collections.unmodifiableList(Arrays.asList(warnings.clone()));
  }

  /**
   * Tells whether a page was found (or the options gave its corners): a confidence of at least
   * 0.5. False for a photo without a page's edges or none the library trusts; then {@link
   * #getOutline()} is null, or the whole photo's frame when the options asked for the whole
   * photo.
   *
   * @return the verdict; true for corners given in the options
   */
  public boolean isDocumentFound() {
    return documentFound;
  }

  /**
   * @return the detector's score for its outline (accepted from 0.2 on, not a probability); 0
   *     for corners given in the options
   */
  public float getScore() {
    return score;
  }

  /**
   * Returns how far the detection can be trusted: the chance that the outline is the page, on
   * one scale for both detectors, so that one threshold serves both. A page is found from 0.5 on.
   *
   * @return the confidence in [0, 1]; NaN for corners given in the options
   */
  public float getConfidence() {
    return confidence;
  }

  /**
   * Returns the outline the page was cut along, in the photo as it is shown (turned as its EXIF
   * orientation says, unless the options said otherwise), in pixels of the photo decoded at the
   * options' scale. Show it over the upright bitmap, let the user move its corners, and scan
   * again with {@link ScanOptions.Builder#setOutline}.
   *
   * @return a new quadrilateral at each call, free to edit (vertices only, no candidate lines;
   *     its {@link Quadrilateral#isDocumentFound()} and score are this result's), or null when
   *     there is no page
   */
  public @Nullable Quadrilateral getOutline() {
    if (outline == null) {
      return null;
    }
    Quadrilateral copy =
        new Quadrilateral(outline.getVertices(), outline.getRefWidth(), outline.getRefHeight());
    copy.setDetection(documentFound, score, confidence);
    return copy;
  }

  /** @return the EXIF orientation applied to the photo, 1 ... 8 (1 when none was) */
  public int getOrientation() {
    return orientation;
  }

  /** @return the photo's width as it is shown, at full size; 0 when it was not read */
  public int getPhotoWidth() {
    return photoWidth;
  }

  /** @return the photo's height as it is shown, at full size; 0 when it was not read */
  public int getPhotoHeight() {
    return photoHeight;
  }

  /** @return true if a page was made: a page was found, given, or the whole photo was asked for */
  public boolean hasPage() {
    return pageWidth > 0 && pageHeight > 0;
  }

  /** @return the page's width in pixels; 0 without a page */
  public int getPageWidth() {
    return pageWidth;
  }

  /** @return the page's height in pixels; 0 without a page */
  public int getPageHeight() {
    return pageHeight;
  }

  /**
   * @return the bytes the page takes in an output buffer, 4 &times; width &times; height: the
   *     capacity to allocate when the page did not fit
   */
  public long getByteCount() {
    return 4L * pageWidth * pageHeight;
  }

  /**
   * @return true if the page is in the output file or buffer; false without a page, or when the
   *     output buffer was too small for it (see {@link #getByteCount()}), in which case nothing
   *     was written
   */
  public boolean isPageWritten() {
    return pageWritten;
  }

  /**
   * @return the enhancement applied to the page (for {@link ImageEnhancement.Method#AUTO}, the
   *     one the library chose); null when no page was written
   */
  public @Nullable ImageEnhancement.Method getEnhancementMethod() {
    return enhancementMethod;
  }

  /** @return true if the page is the whole photo because no page was found in it */
  public boolean isWholePhoto() {
    return wholePhoto;
  }

  /**
   * Returns the damage found in the photo that did not stop the scan, one reason each, for
   * instance {@code "premature end of data at row 1024 of 3000"} for a truncated file: the page
   * is then partly gray. Show a hint, or retake the photo.
   *
   * @return the warnings, unmodifiable; empty for a sound photo
   */
  public @NonNull List<String> getWarnings() {
    return warnings;
  }

  @Override
  public @NonNull String toString() {
    return "ScanResult(" + (documentFound ? "found" : "not found") + ", score " + score
        + (hasPage()
            ? ", page " + pageWidth + " x " + pageHeight
                + (pageWritten ? ", " + enhancementMethod : ", not written: buffer too small")
                + (wholePhoto ? ", whole photo" : "")
            : ", no page")
        + (warnings.isEmpty() ? "" : ", warnings " + warnings) + ")";
  }
}
