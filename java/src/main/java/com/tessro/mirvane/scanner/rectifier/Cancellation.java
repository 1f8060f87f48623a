package com.tessro.mirvane.scanner.rectifier;

import androidx.annotation.NonNull;

/**
 * A request to stop a long call early, made from another thread: create one per call (or per
 * screen), pass it to the call, and {@link #cancel()} it when the result is no longer wanted,
 * for instance when the user leaves the screen. The call then returns null soon after, writes
 * no file and keeps no memory; later calls with other signals run as usual.
 *
 * <p>The library looks at the signal between the steps of a call (decoding, rectification,
 * enhancement, writing) and, within decoding, rectification and enhancement, after every
 * 2<sup>20</sup> pixels (about a million: a 48-megapixel page is looked at about 50 times a
 * step). Writing the JPEG file is not interrupted once it has started. Thread-safe; a signal,
 * once cancelled, stays cancelled.
 */
public final class Cancellation {
  // Read by the library without a method call; volatile so that a cancel() on another thread
  // is seen at the next look.
  private volatile boolean cancelled;

  /** Creates a signal that is not cancelled. */
  public Cancellation() {}

  /** Asks every call that was given this signal to stop; calls made with it later stop too. */
  public void cancel() {
    cancelled = true;
  }

  /** @return true once {@link #cancel()} has been called */
  public boolean isCancelled() {
    return cancelled;
  }

  @Override
  public @NonNull String toString() {
    return "Cancellation(" + (cancelled ? "cancelled" : "not cancelled") + ")";
  }
}
