#!/usr/bin/env bash
# Shrinks and obfuscates a small app with the library's classes as a release
# build would, once with the consumer rules and once without, then runs it:
# with the rules the library loads and every native works; without them the
# library refuses to load (the names it looks up are gone).
# Usage: proguard_test.sh JAVA PROGUARD RULES APP_JAR LIBRARY_JAR STUB_JAR TESTS_JAR
#                         LIBRARY_DIR PHOTO FRAME WORK_DIR
set -euo pipefail
java=$1 proguard=$2 rules=$3 app=$4 library=$5 stub=$6 tests=$7 lib_dir=$8 photo=$9
frame=${10} work=${11}
rm -rf "$work" && mkdir -p "$work/out"
java_home=$(dirname "$(dirname "$(readlink -f "$java")")")

"$java" -cp "$tests" com.tessro.mirvane.scanner.rectifier.ShrinkerLibraryJar \
  "$java_home/jmods/java.base.jmod" "$work/java-base.jar"
cat >"$work/app.pro" <<PRO
-injars $app
-injars $library(!META-INF/MANIFEST.MF)
-libraryjars $work/java-base.jar
-libraryjars $stub
-keep public class com.example.shrinkapp.ShrinkApp { public static void main(java.lang.String[]); }
-dontwarn androidx.annotation.**
PRO

run() {  # jar, log
  "$java" -Xcheck:jni -Djava.library.path="$lib_dir" -cp "$stub:$1" \
    com.example.shrinkapp.ShrinkApp "$photo" "$frame" "$work/out" >"$2" 2>&1
}

"$proguard" @"$work/app.pro" -include "$rules" -outjars "$work/kept.jar" \
  -printmapping "$work/kept.map" >"$work/kept.proguard.log" 2>&1 ||
  { cat "$work/kept.proguard.log" >&2; exit 1; }
# Obfuscation did happen: members of the library's classes that JNI does not
# need got short names.
grep -qE '^    .* -> [a-z]{1,2}$' "$work/kept.map" ||
  { echo "proguard_test: nothing was obfuscated" >&2; exit 1; }
if ! run "$work/kept.jar" "$work/kept.log" || ! grep -q '^done' "$work/kept.log"; then
  cat "$work/kept.log" >&2
  echo "proguard_test: the app shrunk with the rules fails" >&2
  exit 1
fi
if grep -q 'WARNING in native method' "$work/kept.log"; then
  cat "$work/kept.log" >&2; exit 1
fi

"$proguard" @"$work/app.pro" -outjars "$work/bare.jar" >"$work/bare.proguard.log" 2>&1 ||
  { cat "$work/bare.proguard.log" >&2; exit 1; }
if run "$work/bare.jar" "$work/bare.log"; then
  cat "$work/bare.log" >&2
  echo "proguard_test: the app shrunk without the rules runs; the test shows nothing" >&2
  exit 1
fi
grep -q 'the library refuses to load' "$work/bare.log" &&
  grep -q 'UnsatisfiedLinkError' "$work/bare.log" ||
  { cat "$work/bare.log" >&2; echo "proguard_test: failed, but not at loading" >&2; exit 1; }
grep '^ok: ' "$work/kept.log"
echo "proguard_test: with the rules every native works; without them: $(grep -m1 -o 'the Java side lacks [^;]*' "$work/bare.log")"
