package com.tessro.mirvane.scanner.rectifier;

/**
 * Loads the library the way the API classes do, in a JVM of its own, and tells the outcome by
 * its exit status: 0 loaded, 3 refused.
 */
public final class LoadLibraryProbe {
  static final int LOADED = 0;
  static final int REFUSED = 3;

  private LoadLibraryProbe() {}

  /**
   * Runs the probe.
   *
   * @param args unused
   */
  public static void main(String[] args) {
    try {
      NativeLibrary.load();
    } catch (UnsatisfiedLinkError e) {
      System.out.println("refused: " + e.getMessage());
      System.exit(REFUSED);
    }
    System.out.println("loaded");
    System.exit(LOADED);
  }
}
