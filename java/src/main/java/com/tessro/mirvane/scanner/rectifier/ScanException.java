package com.tessro.mirvane.scanner.rectifier;

import androidx.annotation.NonNull;
import java.io.IOException;

/**
 * Why {@link DocumentScanner#scan} could not make its page: the photo could not be read, the
 * output could not be written, the page or photo is too large, or the given corners enclose no
 * page. The message is the file's path and the library's reason, as the {@code rectifier} tool
 * prints it ({@code "IMG_1.jpg: not a JPEG file"}). Nothing was written when it is thrown.
 */
public final class ScanException extends IOException {
  private static final long serialVersionUID = 1L;

  /** What failed. */
  public enum Kind {
    /** The photo: missing, not readable, not a JPEG, or damaged before its image data. */
    UNREADABLE_INPUT,
    /** The output file: its directory is missing or not writable, or the disk is full. */
    UNWRITABLE_OUTPUT,
    /** The photo needs more memory to decode than the library allows, or the page does. */
    TOO_LARGE,
    /** The corners given with {@link ScanOptions.Builder#setOutline} enclose no page. */
    NO_PAGE_IN_OUTLINE,
  }

  private final Kind kind;
  private final String path;
  private final String reason;

  ScanException(Kind kind, String path, String reason) {
    super(path + ": " + reason);
    this.kind = kind;
    this.path = path;
    this.reason = reason;
  }

  /** @return what failed */
  public @NonNull Kind getKind() {
    return kind;
  }

  /** @return the file the reason is about: the photo's path, or the output's */
  public @NonNull String getPath() {
    return path;
  }

  /**
   * @return the library's reason alone, for instance {@code "No such file or directory"},
   *     {@code "not a JPEG file"} or {@code "cannot write: Permission denied"}
   */
  public @NonNull String getReason() {
    return reason;
  }
}
