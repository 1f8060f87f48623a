package com.tessro.mirvane.testing;

/** Objects with awkward behaviour for the C++ tests of the JNI helper. */
public final class JniFixtures {
  private JniFixtures() {}

  /** Its toString() always throws, as does describing it. */
  public static final class ThrowingToString {
    /** Creates one. */
    public ThrowingToString() {}

    @Override
    public String toString() {
      throw new IllegalStateException("toString refuses");
    }
  }

  /** Its toString() returns null. */
  public static final class NullToString {
    /** Creates one. */
    public NullToString() {}

    @Override
    public String toString() {
      return null;
    }
  }
}
