package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class NativeLibraryTest {
  private static final long PROBE_TIMEOUT_SECONDS = 60;

  @Test
  void loadsIntoThisJvmOnceForAllClasses() throws Exception {
    assertDoesNotThrow(NativeLibrary::load);
    assertDoesNotThrow(NativeLibrary::load);
    for (String name : new String[] {"QuadDetector", "ImageEnhancement", "Quadrilateral"}) {
      assertDoesNotThrow(
          () -> Class.forName(NativeLibrary.class.getPackageName() + "." + name));
    }
  }

  /** Output and exit status of a LoadLibraryProbe run with `classPathPrefix` first. */
  private static final class ProbeRun {
    int status;
    String output;
  }

  private static ProbeRun runProbe(String classPathPrefix) throws IOException, InterruptedException {
    List<String> entries = new ArrayList<>();
    if (!classPathPrefix.isEmpty()) {
      entries.add(classPathPrefix);
    }
    entries.add(System.getProperty("rectifier.test.libraryClassPath"));
    entries.add(System.getProperty("java.class.path"));
    String classPath = String.join(File.pathSeparator, entries);
    List<String> command =
        List.of(
            System.getProperty("java.home") + "/bin/java",
            "-Xcheck:jni",
            "-XX:-CreateCoredumpOnCrash",
            "-Djava.library.path=" + System.getProperty("java.library.path"),
            "-cp",
            classPath,
            LoadLibraryProbe.class.getName());
    Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
    ProbeRun run = new ProbeRun();
    run.output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(process.waitFor(PROBE_TIMEOUT_SECONDS, TimeUnit.SECONDS), "probe hangs");
    run.status = process.exitValue();
    return run;
  }

  // Each row: what goes before the library's classes on the class path (nothing for
  // "library"), expected exit status, expected output.
  @ParameterizedTest(name = "{0}")
  @CsvSource({
    "library, 0, loaded",
    "brokenLine, 3, "
        + "'the Java side lacks method com/tessro/mirvane/scanner/rectifier/Line.<init> (FFFF)V'",
  })
  void separateJvmLoadsOrRefusesCleanly(String prefix, int status, String text)
      throws Exception {
    String classPathPrefix =
        prefix.equals("library") ? "" : System.getProperty("rectifier.test." + prefix + "ClassPath");
    ProbeRun run = runProbe(classPathPrefix);
    assertEquals(status, run.status, run.output);
    assertTrue(run.output.contains(text), run.output);
    assertFalse(run.output.contains("WARNING in native method"), run.output);
    assertFalse(run.output.contains("A fatal error has been detected"), run.output);
  }
}
