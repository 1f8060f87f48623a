package com.tessro.mirvane.scanner.rectifier;

/** Loads the native library once per class loader, before the first native call. */
final class NativeLibrary {
  /** The name given to {@link System#loadLibrary}: {@code librectifier.so}. */
  static final String NAME = "rectifier";

  private static boolean loaded;
  private static boolean loading;

  private NativeLibrary() {}

  /**
   * Loads the library unless it is loaded already.
   *
   * @throws UnsatisfiedLinkError if the library cannot be found, or if it refuses to load
   *     because a class it needs lacks a member (the library logs which one)
   */
  static synchronized void load() {
    // While loading, the library looks up our classes, which initialises them, which calls
    // this again on the same thread.
    if (loaded || loading) {
      return;
    }
    loading = true;
    try {
      System.loadLibrary(NAME);
      loaded = true;
    } finally {
      loading = false;
    }
  }
}
