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

# components FILE: the number of colour components of a JPEG.
components() { file -b "$1" | sed -n 's/.*components \([0-9]\).*/\1/p'; }
for method in none auto color bw color-drawing; do
  expect 0 "enhance --method $method" -- "$tool" enhance "$samples/desk_page.jpg" "$dir/out_$method.jpg" \
    --method "$method" --quality 85
  want=3
  [[ $method == bw ]] && want=1
  got=$(components "$dir/out_$method.jpg")
  [[ "$got" == "$want" ]] || { echo "FAIL: $method: $got components, want $want"; failures=$((failures + 1)); }
  grep -q " with " "$dir/stdout" || { echo "FAIL: $method: no method printed"; failures=$((failures + 1)); }
done
# auto prints what it chose, and writes one component exactly when it chose bw.
"$tool" enhance "$samples/desk_page.jpg" "$dir/auto2.jpg" >"$dir/stdout"
chosen=$(sed -n 's/.* with \([a-z-]*\) (chosen by auto).*/\1/p' "$dir/stdout")
case "$chosen" in
  color|color-drawing) want=3 ;;
  bw) want=1 ;;
  *) echo "FAIL: auto printed no choice: $(cat "$dir/stdout")"; failures=$((failures + 1)); want=0 ;;
esac
[[ $(components "$dir/auto2.jpg") == "$want" ]] || { echo "FAIL: auto chose $chosen but wrote other components"; failures=$((failures + 1)); }
expect 2 "unknown method" -- "$tool" enhance "$samples/desk_page.jpg" "$dir/x.jpg" --method sepia
expect 2 "quality out of range" -- "$tool" enhance "$samples/desk_page.jpg" "$dir/x.jpg" --quality 101

printf 'not a jpeg at all' >"$dir/junk.jpg"
expect 1 "corrupt input" -- "$tool" enhance "$dir/junk.jpg" "$dir/junk_out.jpg"
[[ -e "$dir/junk_out.jpg" ]] && { echo "FAIL: output left behind"; failures=$((failures + 1)); }
grep -q "junk.jpg" "$dir/stderr" || { echo "FAIL: message does not name the file"; failures=$((failures + 1)); }
expect 1 "over the decoding limit" -- "$tool" --decode-limit 1 enhance "$samples/desk_page.jpg" "$dir/limit.jpg"
[[ -e "$dir/limit.jpg" ]] && { echo "FAIL: output written over the decoding limit"; failures=$((failures + 1)); }
grep -q "exceeds the decoding limit" "$dir/stderr" || { echo "FAIL: no reason for the decoding limit"; failures=$((failures + 1)); }
expect 1 "missing input" -- "$tool" enhance "$dir/none.jpg" "$dir/none_out.jpg"
expect 1 "unwritable output" -- "$tool" enhance "$samples/desk_page.jpg" "$dir/no/such/dir/out.jpg"
cp "$samples/desk_page.jpg" "$dir/inplace.jpg"
expect 0 "in place" -- "$tool" enhance "$dir/inplace.jpg" "$dir/inplace.jpg"

# rectify: the sample's true corners, in its own 2000 x 1500 frame.
corners=683.9,134.8,1492.3,269.9,1263.3,1262.2,559.8,1179.3
expect 0 "rectify the sample" -- "$tool" rectify "$samples/desk_page.jpg" "$dir/page.jpg" --corners "$corners"
[[ -s "$dir/page.jpg" ]] || { echo "FAIL: no rectified page"; failures=$((failures + 1)); }
grep -q '"page":{"height":1051,"width":739}' "$dir/stdout" || { echo "FAIL: page size: $(cat "$dir/stdout")"; failures=$((failures + 1)); }
expect 0 "rectify at 1/4 with a reference frame" -- "$tool" rectify "$samples/desk_page.jpg" "$dir/page4.jpg" \
  --corners "$corners" --ref 2000x1500 --scale 4 --method color --quality 80
grep -q '"page":{"height":263,"width":185}' "$dir/stdout" || { echo "FAIL: page size at 1/4: $(cat "$dir/stdout")"; failures=$((failures + 1)); }
expect 2 "rectify with seven numbers" -- "$tool" rectify "$samples/desk_page.jpg" "$dir/bad.jpg" --corners 1,2,3,4,5,6,7
expect 2 "rectify with a NaN corner" -- "$tool" rectify "$samples/desk_page.jpg" "$dir/bad.jpg" --corners nan,2,3,4,5,6,7,8
expect 2 "rectify with a zero reference" -- "$tool" rectify "$samples/desk_page.jpg" "$dir/bad.jpg" --corners "$corners" --ref 0x1500
expect 2 "rectify without corners" -- "$tool" rectify "$samples/desk_page.jpg" "$dir/bad.jpg"
expect 1 "rectify to no page" -- "$tool" rectify "$samples/desk_page.jpg" "$dir/empty.jpg" --corners 5,5,5,5,5,5,5,5
[[ -e "$dir/empty.jpg" ]] && { echo "FAIL: empty page written"; failures=$((failures + 1)); }
expect 1 "rectify a corrupt input" -- "$tool" rectify "$dir/junk.jpg" "$dir/bad.jpg" --corners "$corners"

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

expect 0 "scan the sample" -- "$tool" scan "$samples/desk_page.jpg" "$dir/scan.jpg" --overlay "$dir/scan_overlay.jpg"
grep -q '"page":{"width":740,"height":1052}' "$dir/stdout" || { echo "FAIL: scan page size: $(cat "$dir/stdout")"; failures=$((failures + 1)); }
grep -q '"method":"[a-z-]* (chosen by auto)"' "$dir/stdout" || { echo "FAIL: scan method: $(cat "$dir/stdout")"; failures=$((failures + 1)); }
[[ -s "$dir/scan_overlay.jpg" ]] || { echo "FAIL: no scan overlay"; failures=$((failures + 1)); }
expect 0 "scan to black and white" -- "$tool" scan "$samples/desk_page.jpg" "$dir/scan_bw.jpg" --method bw
[[ "$(components "$dir/scan_bw.jpg")" == 1 ]] || { echo "FAIL: scan bw is not gray"; failures=$((failures + 1)); }
expect 1 "scan a corrupt input" -- "$tool" scan "$dir/junk.jpg" "$dir/scan_junk.jpg"
[[ -e "$dir/scan_junk.jpg" ]] && { echo "FAIL: scan output left behind"; failures=$((failures + 1)); }
expect 1 "scan into a missing directory" -- "$tool" scan "$samples/desk_page.jpg" "$dir/no/such/dir/s.jpg"

if [[ $failures -ne 0 ]]; then echo "$failures failed"; exit 1; fi
