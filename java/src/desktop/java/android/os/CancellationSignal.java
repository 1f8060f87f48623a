package android.os;

/**
 * Desktop stand-in for the platform's {@code CancellationSignal}, so that the library's classes
 * compile and run on a desktop JVM: the members the library and its tests use, with the
 * platform's behaviour. Never packaged for Android, where the platform class is used.
 */
public final class CancellationSignal {
  private boolean canceled;
  private OnCancelListener listener;

  /** Creates a signal that is not canceled. */
  public CancellationSignal() {}

  /** @return true once {@link #cancel()} has been called */
  public boolean isCanceled() {
    synchronized (this) {
      return canceled;
    }
  }

  /** Throws {@link OperationCanceledException} if the signal is canceled. */
  public void throwIfCanceled() {
    if (isCanceled()) {
      throw new OperationCanceledException();
    }
  }

  /** Cancels the operation and calls the listener, if any, once. */
  public void cancel() {
    OnCancelListener l;
    synchronized (this) {
      if (canceled) {
        return;
      }
      canceled = true;
      l = listener;
    }
    if (l != null) {
      l.onCancel();
    }
  }

  /**
   * Sets the listener to call on cancellation; called at once if the signal is canceled already.
   *
   * @param listener the listener, or null for none
   */
  public void setOnCancelListener(OnCancelListener listener) {
    boolean call;
    synchronized (this) {
      this.listener = listener;
      call = canceled && listener != null;
    }
    if (call) {
      listener.onCancel();
    }
  }

  /** Told when the signal is canceled. */
  public interface OnCancelListener {
    /** Called when the signal is canceled. */
    void onCancel();
  }
}
