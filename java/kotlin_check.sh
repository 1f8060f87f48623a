#!/usr/bin/env bash
# Compiles Kotlin against the library's jar as an app would: NullableUse.kt
# must compile, and NullableMisuse.kt must fail with an error on exactly the
# lines marked "// nullable" (a nullable result used as non-null, or null
# passed where it is not allowed), which is what the annotations are for.
# Usage: kotlin_check.sh KOTLINC CLASS_PATH SOURCE_DIR WORK_DIR
set -euo pipefail
kotlinc=$1 class_path=$2 src=$3 work=$4
rm -rf "$work" && mkdir -p "$work"

if ! "$kotlinc" -cp "$class_path" -d "$work/use.jar" "$src/NullableUse.kt" >"$work/use.log" 2>&1; then
  cat "$work/use.log" >&2
  echo "kotlin_check: NullableUse.kt does not compile" >&2
  exit 1
fi

if "$kotlinc" -cp "$class_path" -d "$work/misuse.jar" "$src/NullableMisuse.kt" >"$work/misuse.log" 2>&1; then
  echo "kotlin_check: NullableMisuse.kt compiled: Kotlin does not see the nullability" >&2
  exit 1
fi
expected=$(grep -n '// nullable$' "$src/NullableMisuse.kt" | cut -d: -f1 | sort -n | tr '\n' ' ')
actual=$(grep -oE '^[^ ]*NullableMisuse\.kt:[0-9]+:[0-9]+: error' "$work/misuse.log" |
         cut -d: -f2 | sort -nu | tr '\n' ' ')
if [[ $expected != "$actual" ]]; then
  cat "$work/misuse.log" >&2
  echo "kotlin_check: errors on lines '$actual', wanted on '$expected'" >&2
  exit 1
fi
echo "kotlin_check: NullableUse.kt compiles; NullableMisuse.kt fails on lines $expected"
