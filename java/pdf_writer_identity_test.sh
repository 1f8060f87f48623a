#!/usr/bin/env bash
# The Java PDF writer gives the C++ writer's bytes for the same pages, title
# and creation time.
# Usage: pdf_writer_identity_test.sh JAVA CLASSPATH PDF_OF_JPEGS RECTIFIER PHOTO
set -euo pipefail
java=$1 classpath=$2 cxx_writer=$3 tool=$4 photo=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A gray page and a colour one, as the tool writes them, and the photo itself
# (another encoder's JPEG).
"$tool" --quiet enhance "$photo" "$work/gray.jpg" --method bw
"$tool" --quiet enhance "$photo" "$work/colour.jpg" --method color
pages=("$work/gray.jpg" "$work/colour.jpg" "$photo")

failed=0
# paper dpi title
while IFS='|' read -r paper dpi title; do
  printf '%s' "$title" >"$work/title"
  "$cxx_writer" "$work/cxx.pdf" "$title" 1798761600 "$paper" "$dpi" "${pages[@]}"
  "$java" -cp "$classpath" com.tessro.mirvane.scanner.rectifier.PdfWriterProbe \
    "$work/java.pdf" "$work/title" 1798761600 "$paper" "$dpi" "${pages[@]}"
  if cmp -s "$work/cxx.pdf" "$work/java.pdf"; then
    echo "same bytes: $paper at $dpi dpi, title '$title' ($(stat -c %s "$work/cxx.pdf") bytes)"
  else
    echo "FAIL: $paper at $dpi dpi, title '$title': the writers differ" >&2
    cmp "$work/cxx.pdf" "$work/java.pdf" >&2 || true
    failed=1
  fi
done <<'CASES'
auto|300|Receipts
a4|300|Tax (2026) \ draft
letter|150|
legal|300|Café — ordre du jour
fit|72|📄 pages
fit|600|a	tab
CASES
exit $failed
