package com.tessro.mirvane.testing;

/**
 * Stand-ins for the app's Quadrilateral and enum constants, for the C++ tests of the natives:
 * they can do what the real classes never do (too few vertices, a throwing getter, a name
 * that is none of the methods').
 */
public final class NativeFixtures {
  private NativeFixtures() {}

  /** A point with the fields that the natives read. */
  public static final class Point {
    /** The x coordinate. */
    public float x;
    /** The y coordinate. */
    public float y;

    /**
     * Creates one.
     *
     * @param x the x coordinate
     * @param y the y coordinate
     */
    public Point(float x, float y) {
      this.x = x;
      this.y = y;
    }
  }

  /** A quadrilateral that gives whatever it was made with, or throws. */
  public static final class Quad {
    private final Point[] vertices;
    private final int refWidth;
    private final int refHeight;
    private final boolean throwing;
    // Read by the natives as the app's Quadrilateral's is.
    private float fieldOfView;

    /**
     * Creates one.
     *
     * @param vertices what getVertices() returns, null included
     * @param refWidth what getRefWidth() returns
     * @param refHeight what getRefHeight() returns
     * @param throwing whether getVertices() throws instead
     */
    public Quad(Point[] vertices, int refWidth, int refHeight, boolean throwing) {
      this.vertices = vertices;
      this.refWidth = refWidth;
      this.refHeight = refHeight;
      this.throwing = throwing;
    }

    /** @param radians what the natives read as the field of view */
    public void setFieldOfView(float radians) {
      fieldOfView = radians;
    }

    /** @return the vertices given */
    public Point[] getVertices() {
      if (throwing) {
        throw new IllegalStateException("no vertices today");
      }
      return vertices;
    }

    /** @return the width given */
    public int getRefWidth() {
      return refWidth;
    }

    /** @return the height given */
    public int getRefHeight() {
      return refHeight;
    }
  }

  /** Something with a name(), like an enum constant, that may be none of the real ones. */
  public static final class Named {
    private final String name;

    /**
     * Creates one.
     *
     * @param name what name() returns; null makes it throw
     */
    public Named(String name) {
      this.name = name;
    }

    /** @return the name given */
    public String name() {
      if (name == null) {
        throw new IllegalStateException("no name");
      }
      return name;
    }
  }
}
