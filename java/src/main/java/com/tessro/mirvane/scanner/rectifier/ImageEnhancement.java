package com.tessro.mirvane.scanner.rectifier;

import androidx.annotation.NonNull;
import androidx.annotation.Nullable;

/** Improves the legibility of photographed documents stored as JPEG files. */
public final class ImageEnhancement {
  static {
    NativeLibrary.load();
  }

  /** An enhancement applied to a document image. */
  public enum Method {
    /** Leaves the pixels as they are. */
    NONE,
    /** Lets the library classify the page and apply the method that suits it. */
    AUTO,
    /** Stretches the contrast of each colour channel. */
    OPTIMIZE_FOR_COLOR,
    /** Turns the page into a clean black-and-white (gray) page. */
    OPTIMIZE_FOR_BW,
    /** Keeps coloured ink on a white page, for colour drawings and highlighted text. */
    OPTIMIZE_FOR_COLOR_DRAWING,
  }

  private ImageEnhancement() {}

  /**
   * Enhances a JPEG file and writes the result as a new JPEG file. Runs synchronously; call it
   * off the UI thread.
   *
   * @param inputPath path of the JPEG file to read
   * @param outputPath path of the JPEG file to write; created or truncated
   * @param method the enhancement to apply
   * @return the method that was applied (for {@link Method#AUTO}, the one the library chose), or
   *     null if the input could not be read or the output could not be written
   * @throws NullPointerException if an argument is null
   */
  public static native @Nullable Method enhanceFile(
      @NonNull String inputPath, @NonNull String outputPath, @NonNull Method method);

  /**
   * Enhances a JPEG file as {@link #enhanceFile(String, String, Method)} does, and stops early
   * when {@code cancellation} is cancelled.
   *
   * @param inputPath path of the JPEG file to read
   * @param outputPath path of the JPEG file to write; created or truncated on success only
   * @param method the enhancement to apply
   * @param cancellation a signal to stop the call from another thread, or null for none
   * @return the method that was applied, or null if the input could not be read, the output
   *     could not be written, or the call was cancelled (no file is written then)
   * @throws NullPointerException if a path or {@code method} is null
   */
  public static @Nullable Method enhanceFile(
      @NonNull String inputPath,
      @NonNull String outputPath,
      @NonNull Method method,
      @Nullable Cancellation cancellation) {
    return enhanceFileCancellable(inputPath, outputPath, method, cancellation);
  }

  // Not an overload of the native above: the library's symbols are named without signatures.
  private static native Method enhanceFileCancellable(
      String inputPath, String outputPath, Method method, Cancellation cancellation);
}
