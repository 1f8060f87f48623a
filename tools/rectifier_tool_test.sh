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

if [[ $failures -ne 0 ]]; then echo "$failures failed"; exit 1; fi
