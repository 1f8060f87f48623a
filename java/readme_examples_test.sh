#!/usr/bin/env bash
# Compiles every Java and Kotlin example of java/README.md as it stands there,
# against the library's jar, and runs the main ones: the scan of a photo
# stored turned (EXIF orientation 6) gives an upright page, the scan of a
# photo without a page says so and writes nothing, in Java and in Kotlin; the
# example classes run through ReadmeDriver (a CameraX frame turned 90 degrees,
# a page into a buffer, a corner moved).
# Usage: readme_examples_test.sh JAVA KOTLINC KOTLIN_STDLIB README CLASS_PATH LIBRARY_DIR
#                                DRIVER FIXTURE_DIR WORK_DIR
set -euo pipefail
java=$1 kotlinc=$2 kotlin_stdlib=$3 readme=$4 class_path=$5 lib_dir=$6 driver=$7
fixtures=$8 work=$9
javac=$(dirname "$(readlink -f "$java")")/javac
rm -rf "$work" && mkdir -p "$work/src" "$work/classes" "$work/out"
fail() { echo "readme_examples_test: $*" >&2; exit 1; }

# Each fenced java block is a whole file, named by its public class; the one
# kotlin block is ScanKotlin.kt.
awk -v dir="$work/src" '
  /^```java$/ { java = 1; text = ""; next }
  /^```kotlin$/ { kotlin = 1; text = ""; next }
  /^```$/ && (java || kotlin) {
    if (kotlin) { name = "ScanKotlin.kt" }
    else if (match(text, /public (final )?class [A-Za-z0-9]+/)) {
      split(substr(text, RSTART, RLENGTH), w, " "); name = w[length(w)] ".java"
    } else { print "a java block without a public class" > "/dev/stderr"; exit 1 }
    printf "%s", text > (dir "/" name); close(dir "/" name)
    java = 0; kotlin = 0; next
  }
  java || kotlin { text = text $0 "\n" }
' "$readme"
java_files=$(ls "$work/src"/*.java)
[[ -f $work/src/ScanKotlin.kt ]] || fail "no kotlin example"
for needed in ScanExample PagePreview PageAnalyzer CornerEdit; do
  [[ -f $work/src/$needed.java ]] || fail "no $needed.java example"
done

"$javac" --release 8 -Xlint:all -Werror -encoding UTF-8 -cp "$class_path" -d "$work/classes" \
  $java_files "$driver" || fail "the Java examples do not compile"
"$kotlinc" -cp "$class_path" -d "$work/kotlin.jar" "$work/src/ScanKotlin.kt" \
  >"$work/kotlinc.log" 2>&1 || { cat "$work/kotlinc.log" >&2; fail "the Kotlin example does not compile"; }

run_java() { "$java" -Xcheck:jni -Djava.library.path="$lib_dir" -cp "$class_path:$work/classes" "$@" 2>"$work/stderr.log"; }
run_kotlin() { "$java" -Xcheck:jni -Djava.library.path="$lib_dir" -cp "$class_path:$kotlin_stdlib:$work/kotlin.jar" ScanKotlinKt "$@" 2>"$work/stderr.log"; }

run_java ReadmeDriver blank "$work/blank.jpg"
upright() {  # OUTPUT: "page W x H" with H > W
  local w h
  read -r w h < <(grep -oE 'page [0-9]+ x [0-9]+' <<<"$1" | head -1 | awk '{print $2, $4}')
  [[ -n ${w:-} ]] && ((h > w))
}
for lang in java kotlin; do
  out=$("run_$lang" $([[ $lang == java ]] && echo ScanExample) "$fixtures/phone_6.jpg" "$work/out/$lang.jpg")
  echo "$lang, orientation 6: $out"
  upright "$out" || fail "$lang: the page of a photo tagged orientation 6 is not upright: $out"
  [[ -s $work/out/$lang.jpg ]] || fail "$lang: no page written"
  out=$("run_$lang" $([[ $lang == java ]] && echo ScanExample) "$work/blank.jpg" "$work/out/$lang-blank.jpg")
  echo "$lang, no page: $out"
  grep -q 'no page found' <<<"$out" || fail "$lang: a photo without a page: $out"
  [[ ! -e $work/out/$lang-blank.jpg ]] || fail "$lang: a page was written for a photo without one"
done
run_java ReadmeDriver run "$fixtures/frame.nv21" "$fixtures/tilted.jpg" "$work/out" ||
  { cat "$work/stderr.log" >&2; fail "an example class failed"; }
! grep -q 'WARNING in native method' "$work/stderr.log" || fail "JNI warnings"
echo "readme_examples_test: $(ls "$work/src" | tr '\n' ' ')compiled; the programs and classes ran"
