#!/usr/bin/env bash
# Checks that the library's classes use only platform classes of the list
# (android_api_classes.txt: those in Android's API level 24) and keep to the
# class file version of Java 8.
# Usage: android_api_check.sh JDEPS JAR STUB_JAR ALLOWED
set -euo pipefail
jdeps=$1 jar=$2 stub=$3 allowed=$4
used=$("$jdeps" -verbose:class -cp "$stub" "$jar" |
       grep -oE -- '-> (java|javax|android|androidx|sun|jdk)\.[A-Za-z0-9_.$]+' | sed 's/^-> //' |
       grep -v -E '^java\.base$' | sort -u)
extra=$(comm -23 <(echo "$used") <(grep -v '^#' "$allowed" | sort -u))
if [[ -n $extra ]]; then
  echo "android_api_check: classes not known to be in Android's API level 24:" $extra >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && jar xf "$(readlink -f "$jar")")
while IFS= read -r cls; do
  major=$(od -An -j6 -N2 -tu1 "$cls" | awk '{print $1 * 256 + $2}')
  ((major <= 52)) || { echo "android_api_check: $cls is class file version $major" >&2; exit 1; }
done < <(find "$work" -name '*.class')
echo "android_api_check: $(wc -l <<<"$used") platform classes, all listed; Java 8 class files"
