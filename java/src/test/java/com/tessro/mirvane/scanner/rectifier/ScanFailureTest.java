package com.tessro.mirvane.scanner.rectifier;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.os.CancellationSignal;
import android.os.OperationCanceledException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The ways a scan fails, each with the exception and the library's reason an app shows, and in
 * every case no file in the output's directory afterwards.
 */
class ScanFailureTest {
  private static final long CANCEL_AFTER_MS = 30;

  @TempDir static Path inputs;
  @TempDir Path outDir;

  private interface Input {
    String make() throws Exception;
  }

  private static Arguments row(String name, Input input, boolean outputMissingDir,
      boolean cancelled, Class<? extends Exception> thrown, ScanException.Kind kind,
      String reason) {
    return Arguments.of(name, input, outputMissingDir, cancelled, thrown, kind, reason);
  }

  static Stream<Arguments> failures() {
    String photo = "tilted";
    return Stream.of(
        row("missing file", () -> inputs.resolve("missing.jpg").toString(), false, false,
            ScanException.class, ScanException.Kind.UNREADABLE_INPUT,
            "No such file or directory"),
        row("directory", () -> Files.createDirectories(inputs.resolve("a_dir.jpg")).toString(),
            false, false, ScanException.class, ScanException.Kind.UNREADABLE_INPUT,
            "Is a directory"),
        row("not a JPEG", () -> {
              Path p = inputs.resolve("text.jpg");
              Files.writeString(p, "not a picture at all\n");
              return p.toString();
            }, false, false, ScanException.class, ScanException.Kind.UNREADABLE_INPUT,
            "not a JPEG file"),
        row("truncated header", () -> {
              byte[] jpeg = Files.readAllBytes(Path.of(Fixtures.photo(photo).path));
              Path p = inputs.resolve("header_only.jpg");
              Files.write(p, Arrays.copyOf(jpeg, 100));
              return p.toString();
            }, false, false, ScanException.class, ScanException.Kind.UNREADABLE_INPUT,
            "truncated header"),
        row("unwritable output", () -> Fixtures.photo(photo).path, true, false,
            ScanException.class, ScanException.Kind.UNWRITABLE_OUTPUT,
            "cannot write: No such file or directory"),
        row("cancelled before", () -> Fixtures.photo(photo).path, false, true,
            OperationCanceledException.class, null, null),
        // The 12-megapixel photo takes a few hundred milliseconds; the signal comes in the first.
        row("cancelled during", () -> Fixtures.photo("big").path, false, false,
            OperationCanceledException.class, null, null),
        // Padded to the least a progressive file of that picture takes (a bit
        // a block of its first scan, three components of full size at most),
        // so that the limit is what refuses it.
        row("too large", () -> {
              Path p = inputs.resolve("claims_30000.jpg");
              Files.write(p, HostileInputTest.progressiveClaiming(30000, 30000));
              Files.write(p, new byte[30000 * 30000 / 64 * 3 / 8], StandardOpenOption.APPEND);
              return p.toString();
            }, false, false, ScanException.class, ScanException.Kind.TOO_LARGE,
            "over the limit of"),
        row("claim the file cannot hold", () -> {
              Path p = inputs.resolve("claims_16384.jpg");
              Files.write(p, HostileInputTest.progressiveClaiming(16384, 16384));
              return p.toString();
            }, false, false, ScanException.class, ScanException.Kind.UNREADABLE_INPUT,
            "cannot hold a 16384 x 16384 picture"));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("failures")
  void eachFailureHasItsExceptionAndReasonAndLeavesNoFile(String name, Input input,
      boolean outputMissingDir, boolean cancelled, Class<? extends Exception> thrown,
      ScanException.Kind kind, String reason) throws Exception {
    String path = input.make();
    Path out = outputMissingDir ? outDir.resolve("no_such_dir/page.jpg") : outDir.resolve("page.jpg");
    CancellationSignal signal = new CancellationSignal();
    if (cancelled) {
      signal.cancel();
    }
    ScanOptions options = new ScanOptions.Builder().setOutputFile(out.toString())
        .setCancellationSignal(signal).setWholePhotoIfNoPage(true).build();
    Thread canceller = new Thread(() -> {
      try {
        Thread.sleep(CANCEL_AFTER_MS);
      } catch (InterruptedException ignored) {
        // Cancel at once.
      }
      signal.cancel();
    });
    if (name.equals("cancelled during")) {
      canceller.start();
    }
    Exception e = assertThrows(thrown, () -> DocumentScanner.scan(path, options));
    if (canceller.isAlive() || name.equals("cancelled during")) {
      canceller.join();
    }
    System.out.println("| " + name + " | " + e.getClass().getSimpleName() + " | "
        + (e instanceof ScanException ? ((ScanException) e).getKind() : "-") + " | "
        + e.getMessage() + " |");
    if (kind != null) {
      ScanException s = (ScanException) e;
      assertEquals(kind, s.getKind());
      assertTrue(s.getReason().contains(reason), s.getReason());
      assertEquals(outputMissingDir ? out.toString() : path, s.getPath());
      assertEquals(s.getPath() + ": " + s.getReason(), s.getMessage());
    }
    try (Stream<Path> left = Files.walk(outDir)) {
      List<Path> files = left.filter(Files::isRegularFile).collect(Collectors.toList());
      assertEquals(List.of(), files);
    }
  }
}
