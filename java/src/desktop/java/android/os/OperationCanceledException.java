package android.os;

/**
 * Desktop stand-in for the platform's {@code OperationCanceledException}, thrown when an
 * operation is canceled through a {@link CancellationSignal}. Never packaged for Android.
 */
public class OperationCanceledException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  /** Creates the exception with the platform's message. */
  public OperationCanceledException() {
    this(null);
  }

  /**
   * Creates the exception.
   *
   * @param message the detail message, or null for the platform's
   */
  public OperationCanceledException(String message) {
    super(message != null ? message : "The operation has been canceled.");
  }
}
