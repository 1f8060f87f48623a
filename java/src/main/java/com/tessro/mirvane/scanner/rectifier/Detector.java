package com.tessro.mirvane.scanner.rectifier;

/** The detector that finds the page, for {@link DocumentScanner} and {@link ScanOptions}. */
public enum Detector {
  /** Fast, and the same on every device: the detector of {@link QuadDetector#extractQuads}. */
  DEFAULT,
  /**
   * Slower (a few milliseconds more per preview frame); also finds faint pages on light desks,
   * pages that differ from the desk in colour only, pages turned up to 45 degrees, strongly
   * tilted or cut off by the frame, and pages on trays or stacks of paper. In a photo scanned by
   * {@link DocumentScanner#scan}, the sides found in the reduced photo are fitted again at the
   * page's full size, to a fraction of a pixel.
   */
  ACCURATE,
}
