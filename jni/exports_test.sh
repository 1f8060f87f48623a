#!/usr/bin/env bash
# Checks that librectifier.so exports JNI_OnLoad and nothing but JNI symbols.
set -euo pipefail
lib=$1
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
echo "$symbols" | grep -qx JNI_OnLoad || { echo "JNI_OnLoad is not exported"; exit 1; }
others=$(echo "$symbols" | grep -vx -e JNI_OnLoad -e 'Java_[A-Za-z0-9_]*' || true)
if [[ -n $others ]]; then
  echo "unexpected exported symbols:"; echo "$others"; exit 1
fi
echo "exports ok: $(echo "$symbols" | wc -l) symbols"
