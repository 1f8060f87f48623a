#!/usr/bin/env bash
# The tool's exit codes and files, end to end. Usage: rectifier_tool_test.sh RECTIFIER SAMPLES
set -u
tool=$1
samples=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
expect() {  # expect STATUS DESCRIPTION -- command...
  local want=$1 what=$2
  shift 3
  "$@" >"$dir/stdout" 2>"$dir/stderr"
  local got=$?
  if [[ $got -ne $want ]]; then
    echo "FAIL: $what: exit $got, want $want"; cat "$dir/stderr"; failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

expect 0 "help" -- "$tool" --help
expect 2 "no subcommand" -- "$tool"
expect 2 "missing argument" -- "$tool" enhance "$samples/desk_page.jpg"
expect 0 "enhance the sample" -- "$tool" enhance "$samples/desk_page.jpg" "$dir/out.jpg"
[[ -s "$dir/out.jpg" ]] || { echo "FAIL: no output file"; failures=$((failures + 1)); }

printf 'not a jpeg at all' >"$dir/junk.jpg"
expect 1 "corrupt input" -- "$tool" enhance "$dir/junk.jpg" "$dir/junk_out.jpg"
[[ -e "$dir/junk_out.jpg" ]] && { echo "FAIL: output left behind"; failures=$((failures + 1)); }
grep -q "junk.jpg" "$dir/stderr" || { echo "FAIL: message does not name the file"; failures=$((failures + 1)); }
expect 1 "missing input" -- "$tool" enhance "$dir/none.jpg" "$dir/none_out.jpg"
expect 1 "unwritable output" -- "$tool" enhance "$samples/desk_page.jpg" "$dir/no/such/dir/out.jpg"
cp "$samples/desk_page.jpg" "$dir/inplace.jpg"
expect 0 "in place" -- "$tool" enhance "$dir/inplace.jpg" "$dir/inplace.jpg"

expect 0 "detect the sample" -- "$tool" detect "$samples/desk_page.jpg" --overlay "$dir/overlay.jpg"
grep -q '"corners":\[\[' "$dir/stdout" || { echo "FAIL: no corners in the JSON"; failures=$((failures + 1)); }
grep -q '"scale":4' "$dir/stdout" || { echo "FAIL: default scale of a 2000 x 1500 photo is not 4"; failures=$((failures + 1)); }
[[ -s "$dir/overlay.jpg" ]] || { echo "FAIL: no overlay"; failures=$((failures + 1)); }
expect 0 "detect at scale 8" -- "$tool" detect "$samples/desk_page.jpg" --scale 8
grep -q '"width":250,"height":188,"scale":8' "$dir/stdout" || { echo "FAIL: scale 8 size"; failures=$((failures + 1)); }
expect 2 "detect at an unsupported scale" -- "$tool" detect "$samples/desk_page.jpg" --scale 3
expect 1 "detect a corrupt input" -- "$tool" detect "$dir/junk.jpg"
grep -q "junk.jpg" "$dir/stderr" || { echo "FAIL: detect message does not name the file"; failures=$((failures + 1)); }
expect 1 "detect an unwritable overlay" -- "$tool" detect "$samples/desk_page.jpg" --overlay "$dir/no/such/dir/o.jpg"

if [[ $failures -ne 0 ]]; then echo "$failures failed"; exit 1; fi
