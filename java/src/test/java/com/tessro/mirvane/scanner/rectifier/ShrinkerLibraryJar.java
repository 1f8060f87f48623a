package com.tessro.mirvane.scanner.rectifier;

import java.io.DataInputStream;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.zip.ZipEntry;
import java.util.zip.ZipInputStream;
import java.util.zip.ZipOutputStream;

/**
 * Makes the library jar that the shrinker test hands to ProGuard: the JDK's java.* classes, out
 * of its java.base module, marked with the class file version of Java 8. The shrinker needs the
 * platform's classes to see which methods override them (toString, main), and the one Debian
 * packages reads class files up to Java 13 only; it reads nothing of a library class but its
 * names, members and hierarchy, which the version mark does not change.
 */
public final class ShrinkerLibraryJar {
  private static final int JMOD_HEADER_BYTES = 4;
  private static final int JAVA_8_MAJOR = 52;

  private ShrinkerLibraryJar() {}

  /**
   * Writes the jar.
   *
   * @param args the java.base.jmod file, then the jar to write
   * @throws IOException if either cannot be read or written
   */
  public static void main(String[] args) throws IOException {
    try (InputStream file = new FileInputStream(args[0]);
        ZipOutputStream out = new ZipOutputStream(new FileOutputStream(args[1]))) {
      new DataInputStream(file).readFully(new byte[JMOD_HEADER_BYTES]);
      ZipInputStream in = new ZipInputStream(file);
      for (ZipEntry e; (e = in.getNextEntry()) != null; ) {
        String name = e.getName();
        if (!name.startsWith("classes/java/") || !name.endsWith(".class")) {
          continue;
        }
        byte[] bytes = in.readAllBytes();
        bytes[6] = (byte) (JAVA_8_MAJOR >> 8);
        bytes[7] = (byte) JAVA_8_MAJOR;
        out.putNextEntry(new ZipEntry(name.substring("classes/".length())));
        out.write(bytes);
        out.closeEntry();
      }
    }
  }
}
