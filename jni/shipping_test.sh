#!/usr/bin/env bash
# Checks librectifier.so as an app would ship it: it exports JNI_OnLoad and the
# natives only, its LOAD segments suit 16 KB pages, no test-only code is in it,
# and (when a list is given) it needs no shared library outside that list.
# Usage: shipping_test.sh LIBRARY "ALLOWED_NEEDED..." [sanitized]
# (A sanitized build keeps what its instrumentation refers to, so the test-only
# code is not looked for there.)
# readelf, unlike nm, reads every architecture's files.
set -euo pipefail
lib=$1
allowed=${2:-}
sanitized=${3:-}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

exports=$(readelf --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $5 != "LOCAL" && $8 != "" {print $8}' |
          sed 's/@.*//' | sort -u)
grep -qx JNI_OnLoad <<<"$exports" || fail "JNI_OnLoad is not exported"
others=$(echo "$exports" | grep -vx -e JNI_OnLoad -e 'Java_[A-Za-z0-9_]*' || true)
[[ -z $others ]] || fail "unexpected exported symbols: $(echo $others)"
echo "exports: $(echo "$exports" | wc -l) symbols"

while read -r align; do
  (( align >= 0x4000 )) || fail "a LOAD segment is aligned to $align, below 16 KB"
done < <(readelf -lW "$lib" | awk '$1 == "LOAD" {print $NF}')
echo "LOAD alignments: $(readelf -lW "$lib" | awk '$1 == "LOAD" {print $NF}' | sort -u | xargs)"

# (Whole listings in variables: grep -q ending a pipe early would fail it under pipefail.)
symbols=$(readelf -sW "$lib" | awk '{print $8}')
if [[ -z $sanitized ]] && grep -q Reference <<<"$symbols"; then
  fail "test-only reference code is linked in: $(grep Reference <<<"$symbols" | head -3 | xargs)"
fi

needed=$(readelf -dW "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "NEEDED: $(echo $needed)"
if [[ -n $allowed ]]; then
  for n in $needed; do
    [[ " $allowed " == *" $n "* ]] || fail "needs $n, which an app cannot count on"
  done
fi
exit $((failures > 0))
