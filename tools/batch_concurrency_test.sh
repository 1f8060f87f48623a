#!/usr/bin/env bash
# A batch on several threads against the same batch on one: the same exit
# status, the same pages byte for byte and the same JSON lines, in the
# inputs' order however the threads finish. Under ThreadSanitizer a data race fails the run too.
# Usage: batch_concurrency_test.sh RECTIFIER MAKE_TOOL_TEST_INPUTS [EMULATOR...]
set -u
tool=$1
maker=$2
shift 2
emulator=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"${emulator[@]}" "$maker" "$dir/in" || { echo "FAIL: make_tool_test_inputs"; exit 1; }
in=$dir/in
# Pages, a photo without one and an input that is no JPEG, so that failures
# are reported from the worker threads too.
echo "not a picture" >"$in/junk.jpg"
inputs=("$in"/batch/photo_0*.jpg "$in/noise.jpg" "$in/junk.jpg")

for command in scan enhance; do
  for jobs in 1 4; do
    out=$dir/$command-$jobs
    "$tool" "$command" "${inputs[@]}" --out-dir "$out" --jobs "$jobs" >"$out.json" 2>"$out.err"
    echo $? >"$out.status"
    # The lines name the output folder; the rest must not differ.
    sed "s|$out/|OUT/|g" "$out.json" >"$out.lines"
  done
  one=$dir/$command-1 four=$dir/$command-4
  [[ $(cat "$one.status") -eq 1 ]] || fail "$command: exit $(cat "$one.status") on one thread, want 1"
  [[ $(cat "$four.status") -eq $(cat "$one.status") ]] ||
    fail "$command: exit $(cat "$four.status") on four threads, $(cat "$one.status") on one"
  cmp -s "$one.lines" "$four.lines" || fail "$command: the JSON lines differ: $(diff "$one.lines" "$four.lines" | head -5)"
  order=$(grep -o '"input":"[^"]*"' "$four.lines" | sed 's/"input":"\(.*\)"/\1/')
  [[ $order == "$(printf '%s\n' "${inputs[@]}")" ]] || fail "$command: the lines are not in the inputs' order: $order"
  grep -q "junk.jpg: not a JPEG file" "$four.err" || fail "$command: no reason for junk.jpg: $(head -c 400 "$four.err")"
  grep -q "ThreadSanitizer" "$four.err" && fail "$command: $(grep -A8 ThreadSanitizer "$four.err" | head -20)"
  pages=$(ls "$one" | wc -l)
  [[ $pages -ge 10 ]] || fail "$command: $pages pages on one thread"
  for f in "$one"/*; do
    cmp -s "$f" "$four/${f##*/}" || fail "$command: ${f##*/} differs between one thread and four"
  done
  [[ $(ls "$four" | wc -l) -eq $pages ]] || fail "$command: $(ls "$four" | wc -l) pages on four threads, $pages on one"
done

if [[ $failures -ne 0 ]]; then echo "$failures failed"; exit 1; fi
echo "ok: scan and enhance batches on four threads give what one gives"
