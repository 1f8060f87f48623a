#!/usr/bin/env bash
# The tool's exit codes, messages and files, end to end.
# Usage: rectifier_tool_test.sh RECTIFIER SAMPLES MAKE_TOOL_TEST_INPUTS [EMULATOR...]
set -u
tool=$1
samples=$2
maker=$3
shift 3
emulator=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() {  # expect STATUS DESCRIPTION -- command...
  local want=$1 what=$2
  shift 3
  "$@" >"$dir/stdout" 2>"$dir/stderr"
  local got=$?
  if [[ $got -ne $want ]]; then
    fail "$what: exit $got, want $want"; cat "$dir/stderr"
  else
    echo "ok: $what"
  fi
}
# json_has PATTERN DESCRIPTION: stdout holds the fixed string PATTERN.
json_has() { grep -qF -- "$1" "$dir/stdout" || fail "$2: no $1 in $(head -c 400 "$dir/stdout")"; }

"${emulator[@]}" "$maker" "$dir/in" || { echo "FAIL: make_tool_test_inputs"; exit 1; }
sample=$samples/desk_page.jpg
in=$dir/in

expect 0 "help" -- "$tool" --help
grep -q "3 no page found" "$dir/stdout" || fail "help does not document the exit codes"
expect 2 "missing argument" -- "$tool" enhance "$sample"
expect 0 "enhance the sample" -- "$tool" enhance "$sample" "$dir/out.jpg"
[[ -s "$dir/out.jpg" ]] || fail "no output file"
[[ -s "$dir/stderr" ]] && fail "enhance wrote to stderr: $(cat "$dir/stderr")"

# components FILE: the number of colour components of a JPEG.
components() { file -b "$1" | sed -n 's/.*components \([0-9]\).*/\1/p'; }
for method in none auto color bw color-drawing; do
  expect 0 "enhance --method $method" -- "$tool" enhance "$sample" "$dir/out_$method.jpg" \
    --method "$method" --quality 85
  want=3
  [[ $method == bw ]] && want=1
  got=$(components "$dir/out_$method.jpg")
  [[ "$got" == "$want" ]] || fail "$method: $got components, want $want"
  [[ $method == auto ]] || json_has "\"method\":\"$method\"" "enhance --method $method"
done
# auto says what it chose, and writes one component exactly when it chose bw.
"$tool" enhance "$sample" "$dir/auto2.jpg" >"$dir/stdout"
json_has '"method_requested":"auto","method":"' "enhance auto"
chosen=$(sed -n 's/.*"method":"\([a-z-]*\)".*/\1/p' "$dir/stdout")
case "$chosen" in
  color|color-drawing) want=3 ;;
  bw) want=1 ;;
  *) fail "auto printed no choice: $(cat "$dir/stdout")"; want=0 ;;
esac
[[ $(components "$dir/auto2.jpg") == "$want" ]] || fail "auto chose $chosen but wrote other components"
expect 0 "quiet" -- "$tool" --quiet enhance "$sample" "$dir/quiet.jpg"
[[ -s "$dir/stdout" ]] && fail "--quiet printed $(cat "$dir/stdout")"
[[ -s "$dir/quiet.jpg" ]] || fail "--quiet wrote no output"
expect 0 "global options after the command" -- "$tool" enhance "$sample" "$dir/quiet2.jpg" -q
[[ -s "$dir/stdout" ]] && fail "-q after the command printed $(cat "$dir/stdout")"

# Failures, each with the documented exit status, one stderr line naming the
# file and why, and no output where it failed.
printf 'not a jpeg at all' >"$in/junk.jpg"
head -c 300 "$in/batch/photo_00.jpg" >"$in/header_cut.jpg"
head -c 9000 "$in/batch/photo_01.jpg" >"$in/data_cut.jpg"
mkdir "$in/dir.jpg"
: >"$in/empty.jpg"
out=$dir/failed.jpg
#    status | stderr line (a grep -E pattern)                      | command after the tool
cases=(
  "1|^rectifier: $in/none.jpg: No such file or directory$|enhance $in/none.jpg $out"
  "1|^rectifier: $in/dir.jpg: Is a directory$|enhance $in/dir.jpg $out"
  "1|^rectifier: $in/none.jpg: No such file or directory$|scan $in/none.jpg $out"
  "1|^rectifier: $in/junk.jpg/x.jpg: Not a directory$|detect $in/junk.jpg/x.jpg"
  "1|^rectifier: $in/junk.jpg: not a JPEG file$|enhance $in/junk.jpg $out"
  "1|^rectifier: $in/empty.jpg: empty file$|scan $in/empty.jpg $out"
  "1|^rectifier: $in/header_cut.jpg: truncated header \(the file ends before its image data\)$|scan $in/header_cut.jpg $out"
  "1|^rectifier: $in/data_cut.jpg: premature end of data at row [0-9]+ of 480 \(--strict\)$|--strict scan $in/data_cut.jpg $out"
  "1|^rectifier: $in/data_cut.jpg: premature end of data at row [0-9]+ of 480 \(--strict\)$|enhance --strict $in/data_cut.jpg $out"
  "1|^rectifier: $dir/no/such/dir/out.jpg: cannot write: No such file or directory$|enhance $sample $dir/no/such/dir/out.jpg"
  "1|^rectifier: $in/junk.jpg/o.jpg: cannot write: Not a directory$|scan $sample $out --overlay $in/junk.jpg/o.jpg"
  "1|^rectifier: $in/huge_header.jpg: picture of 65500 x 65500 is over the limit of 1000 megapixels$|enhance $in/huge_header.jpg $out"
  "1|^rectifier: $sample: picture of 2000 x 1500 needs 9 MB to decode, over the limit of 1 MB$|--decode-limit 1 enhance $sample $out"
  "1|^rectifier: $sample: page of 42000 x 41500 pixels is too large$|--decode-limit 10 rectify $sample $out --corners -20000,-20000,22000,-20000,22000,21500,-20000,21500"
  "1|^rectifier: $sample: the corners give no page$|rectify $sample $out --corners 5,5,5,5,5,5,5,5"
  "3|^rectifier: $in/uniform.jpg: no page found$|scan $in/uniform.jpg $out"
  "3|^rectifier: $in/noise.jpg: no page found$|scan $in/noise.jpg $out"
  "2|^rectifier: unknown command 'flatten'; the commands are scan, detect, rectify, enhance, track \(see --help\)$|flatten x"
  "2|^rectifier: no command given|"
  "2|--method|enhance $sample $out --method sepia"
  "2|--quality|enhance $sample $out --quality 101"
  "2|--scale|rectify $sample $out --corners 0,0,9,0,9,9,0,9 --scale 3"
  "2|--scale|detect $sample --scale 3"
  "2|--corners|rectify $sample $out --corners 1,2,3,4,5,6,7"
  "2|--corners|rectify $sample $out --corners nan,2,3,4,5,6,7,8"
  "2|--ref|rectify $sample $out --corners 0,0,9,0,9,9,0,9 --ref 0x1500"
  "2|^rectifier: --corners: the corners run counter-clockwise|rectify $sample $out --corners 0,0,0,9,9,9,9,0"
  "2|expected IN.jpg OUT.jpg|scan $sample"
  "2|--overlay takes one input|scan $sample --out-dir $dir/x --overlay $dir/o.jpg"
  "2|--rotation|track $sample --rotation 45"
)
for c in "${cases[@]}"; do
  IFS='|' read -r status pattern args <<<"$c"
  # shellcheck disable=SC2086  # the arguments are split on purpose
  expect "$status" "fails: $args" -- "$tool" $args
  lines=$(wc -l <"$dir/stderr")
  if [[ $status -ne 2 && $lines -ne 1 ]]; then fail "$args: $lines lines on stderr: $(cat "$dir/stderr")"; fi
  grep -qE -- "$pattern" "$dir/stderr" || fail "$args: stderr is '$(cat "$dir/stderr")', want /$pattern/"
  [[ $status -ne 2 && -s "$dir/stdout" ]] && fail "$args: printed $(cat "$dir/stdout")"
  [[ -e $out || -e $dir/failed_overlay.jpg ]] && fail "$args: left an output behind"
  rm -f "$out" "$dir/failed_overlay.jpg"
done
[[ -z $(ls "$in" | grep -E 'part|tmp') ]] || fail "temporaries left: $(ls "$in")"

# track: a line per frame in order, an unreadable frame among them reported
# and bridged.
expect 1 "track with a missing frame" -- "$tool" track "$sample" "$dir/no_such.jpg" "$sample" --fps 10
[[ $(wc -l <"$dir/stdout") -eq 3 ]] || fail "track: not a line per frame: $(cat "$dir/stdout")"
sed -n 2p "$dir/stdout" | grep -qF '"error":{"file":"'"$dir/no_such.jpg" || fail "track: no error line"
sed -n 3p "$dir/stdout" | grep -qF '"time":0.2,' || fail "track: frame times: $(cat "$dir/stdout")"
json_has '"steady":[[' "track"
json_has '"reasons":["moving"]' "track"

# Damaged but decodable: one warning line, and the work goes on.
expect 0 "truncated data warns" -- "$tool" enhance "$in/data_cut.jpg" "$dir/cut_out.jpg"
grep -qE "^rectifier: warning: $in/data_cut.jpg: premature end of data at row [0-9]+ of 480$" "$dir/stderr" ||
  fail "no warning for truncated data: $(cat "$dir/stderr")"
[[ $(wc -l <"$dir/stderr") -eq 1 ]] || fail "more than one line for truncated data: $(cat "$dir/stderr")"
json_has '"warnings":["premature end of data at row' "warnings in the JSON"
[[ -s $dir/cut_out.jpg ]] || fail "no output for truncated data"
expect 0 "verbose shows the library's log" -- "$tool" --verbose enhance "$in/data_cut.jpg" "$dir/cut_out2.jpg"
grep -q "jpeg_codec.cc" "$dir/stderr" || fail "--verbose printed no log line"

cp "$sample" "$dir/inplace.jpg"
expect 2 "in place needs --overwrite" -- "$tool" enhance "$dir/inplace.jpg" "$dir/inplace.jpg"
cmp -s "$sample" "$dir/inplace.jpg" || fail "a refused enhance changed its input"
expect 0 "in place with --overwrite" -- "$tool" --overwrite enhance "$dir/inplace.jpg" "$dir/inplace.jpg"

# rectify: the sample's true corners, in its own 2000 x 1500 frame.
corners=683.9,134.8,1492.3,269.9,1263.3,1262.2,559.8,1179.3
expect 0 "rectify the sample" -- "$tool" rectify "$sample" "$dir/page.jpg" --corners "$corners"
[[ -s "$dir/page.jpg" ]] || fail "no rectified page"
json_has '"page":{"width":739,"height":1051}' "rectify"
expect 0 "rectify at 1/4 with a reference frame" -- "$tool" rectify "$sample" "$dir/page4.jpg" \
  --corners "$corners" --ref 2000x1500 --scale 4 --method color --quality 80
json_has '"page":{"width":185,"height":263}' "rectify at 1/4"
json_has '"photo":{"width":2000,"height":1500},"orientation":1,"scale":4,"reference":{"width":2000,"height":1500}' "rectify at 1/4"
mirrored=559.8,1179.3,1263.3,1262.2,1492.3,269.9,683.9,134.8
expect 0 "rectify mirrored when allowed" -- "$tool" rectify "$sample" "$dir/mirrored.jpg" \
  --corners "$mirrored" --allow-mirrored

expect 0 "detect the sample" -- "$tool" detect "$sample" --overlay "$dir/overlay.jpg"
json_has '"photo":{"width":2000,"height":1500},"orientation":1,"scale":4,"frame":{"width":500,"height":375},"found":true,"score":' "detect"
json_has '"corners":[[' "detect"
[[ -s "$dir/overlay.jpg" ]] || fail "no overlay"
expect 0 "detect at scale 8" -- "$tool" detect "$sample" --scale 8
json_has '"scale":8,"frame":{"width":250,"height":188}' "detect at scale 8"
for picture in uniform noise; do
  expect 0 "detect $picture" -- "$tool" detect "$in/$picture.jpg"
  json_has '"found":false' "detect $picture"
done

expect 0 "scan the sample" -- "$tool" scan "$sample" "$dir/scan.jpg" --overlay "$dir/scan_overlay.jpg"
json_has '"found":true,"score":' "scan"
json_has ',"confidence":' "scan"
json_has '"page":{"width":740,"height":1052},"method_requested":"auto","method":"' "scan"
[[ -s "$dir/scan_overlay.jpg" ]] || fail "no scan overlay"
expect 0 "scan to black and white" -- "$tool" scan "$sample" "$dir/scan_bw.jpg" --method bw
[[ "$(components "$dir/scan_bw.jpg")" == 1 ]] || fail "scan bw is not gray"
expect 0 "scan the whole photo when no page" -- "$tool" scan "$in/uniform.jpg" "$dir/whole.jpg" --whole-photo
json_has '"found":false' "scan --whole-photo"
json_has '"corners":[[0.0,0.0],[800.0,0.0],[800.0,600.0],[0.0,600.0]]' "scan --whole-photo"
[[ -s $dir/whole.jpg ]] || fail "--whole-photo wrote nothing"

# The accurate detector: opt-in, and it finds the page that differs from its
# desk in colour only.
expect 0 "detect accurately" -- "$tool" detect "$sample" --detector accurate
json_has '"found":true' "detect --detector accurate"
expect 0 "scan a colour-only page accurately" -- "$tool" scan "$in/colour.jpg" "$dir/colour_page.jpg" --detector accurate
json_has '"found":true' "scan --detector accurate"
expect 2 "unknown detector" -- "$tool" detect "$sample" --detector best

# A batch: 50 photos, two of them damaged. Every other one gets its page, each
# input one JSON line, and the batch exits 1.
cp "$in/junk.jpg" "$in/batch/photo_07.jpg"
head -c 200 "$in/batch/photo_30.jpg" >"$in/batch/cut.jpg" && mv "$in/batch/cut.jpg" "$in/batch/photo_30.jpg"
expect 1 "batch with two damaged photos" -- "$tool" scan "$in"/batch/*.jpg --out-dir "$dir/pages" --jobs 8
[[ $(ls "$dir/pages" | wc -l) -eq 48 ]] || fail "batch wrote $(ls "$dir/pages" | wc -l) pages, want 48"
[[ -e $dir/pages/photo_07.jpg || -e $dir/pages/photo_30.jpg ]] && fail "batch wrote a page for a damaged photo"
[[ $(wc -l <"$dir/stdout") -eq 50 ]] || fail "batch printed $(wc -l <"$dir/stdout") JSON lines, want 50"
[[ $(wc -l <"$dir/stderr") -eq 2 ]] || fail "batch stderr: $(cat "$dir/stderr")"
grep -qF "photo_07.jpg: not a JPEG file" "$dir/stderr" || fail "batch: no reason for photo_07"
grep -qF '"error":{"file":"'"$in"'/batch/photo_30.jpg","reason":"truncated header' "$dir/stdout" ||
  fail "batch: no JSON error line for photo_30"
expect 0 "enhance batch on one job" -- "$tool" enhance "$in"/batch/photo_1*.jpg --out-dir "$dir/enhanced" --jobs 1
[[ $(ls "$dir/enhanced" | wc -l) -eq 10 ]] || fail "enhance batch wrote $(ls "$dir/enhanced" | wc -l) files"
expect 2 "batch outputs that collide" -- "$tool" scan "$in/batch/photo_01.jpg" "$dir/pages/photo_01.jpg" --out-dir "$dir/pages"
expect 2 "batch output over its input" -- "$tool" enhance "$in/batch/photo_01.jpg" --out-dir "$in/batch"

# The overlay of a photo without a page: the photo, written all the same.
expect 3 "overlay without a page" -- "$tool" scan "$in/noise.jpg" "$dir/nopage.jpg" --overlay "$dir/nopage_overlay.jpg"
[[ -e $dir/nopage.jpg ]] && fail "a page was written for a photo without one"
[[ -s $dir/nopage_overlay.jpg ]] || fail "no overlay for a photo without a page"
[[ $(wc -l <"$dir/stderr") -eq 1 ]] || fail "overlay without a page: $(cat "$dir/stderr")"

# Nothing that is there is replaced without --overwrite: `scan a.jpg b.jpg`
# meant as two inputs says that b.jpg is a photo, before any work, and every
# command refuses the same way; the photo stays as it was.
mkdir "$dir/keep"
cp "$in/batch/photo_01.jpg" "$dir/keep/a.jpg"
cp "$in/batch/photo_02.jpg" "$dir/keep/b.jpg"
before=$(sha256sum <"$dir/keep/b.jpg")
refusals=(
  "scan $dir/keep/a.jpg $dir/keep/b.jpg"
  "enhance $dir/keep/a.jpg $dir/keep/b.jpg"
  "rectify $dir/keep/a.jpg $dir/keep/b.jpg --corners 0,0,9,0,9,9,0,9"
  "scan $dir/keep/a.jpg $dir/keep/c.jpg --overlay $dir/keep/b.jpg"
  "scan $dir/keep/a.jpg --pdf $dir/keep/b.jpg"
  "detect $dir/keep/a.jpg --overlay $dir/keep/b.jpg"
)
for args in "${refusals[@]}"; do
  # shellcheck disable=SC2086
  expect 2 "refused: $args" -- "$tool" $args
  grep -qxF "rectifier: $dir/keep/b.jpg: exists and is a photo (a JPEG of 640 x 480); not replaced without --overwrite (several inputs go with --out-dir DIR or --pdf OUT.pdf)" "$dir/stderr" ||
    fail "$args: stderr is '$(cat "$dir/stderr")'"
  [[ $(wc -l <"$dir/stderr") -eq 1 && ! -s $dir/stdout ]] || fail "$args: more than one line"
  [[ $(sha256sum <"$dir/keep/b.jpg") == "$before" ]] || fail "$args: changed the photo"
  [[ $(ls "$dir/keep") == $'a.jpg\nb.jpg' ]] || fail "$args: wrote $(ls "$dir/keep")"
done
printf 'notes' >"$dir/keep/notes.txt"
expect 2 "refused: any file" -- "$tool" enhance "$dir/keep/a.jpg" "$dir/keep/notes.txt"
grep -qxF "rectifier: $dir/keep/notes.txt: exists; not replaced without --overwrite" "$dir/stderr" ||
  fail "any file: stderr is '$(cat "$dir/stderr")'"
mkdir "$dir/keep/out"
cp "$dir/keep/b.jpg" "$dir/keep/out/a.jpg"
expect 2 "refused: a page already in --out-dir" -- "$tool" scan "$dir/keep/a.jpg" "$dir/keep/b.jpg" --out-dir "$dir/keep/out"
[[ $(ls "$dir/keep/out") == a.jpg ]] || fail "--out-dir refusal wrote $(ls "$dir/keep/out")"
expect 0 "--overwrite replaces" -- "$tool" --overwrite scan "$dir/keep/a.jpg" "$dir/keep/b.jpg"
[[ $(sha256sum <"$dir/keep/b.jpg") != "$before" ]] || fail "--overwrite left the file as it was"

# Turning pages: a quarter turn swaps the page's sides; every turn is said.
expect 0 "scan turned" -- "$tool" scan "$sample" "$dir/turned.jpg" --rotate 90
json_has '"page":{"width":1052,"height":740},"rotation":90,' "scan --rotate 90"
expect 0 "enhance turned" -- "$tool" enhance "$sample" "$dir/turned_whole.jpg" --rotate 270
json_has '"photo":{"width":1500,"height":2000},"orientation":1,"rotation":270,' "enhance --rotate 270"
expect 2 "only quarter turns" -- "$tool" scan "$sample" "$dir/turned2.jpg" --rotate 45
expect 0 "upright by text" -- "$tool" scan "$sample" "$dir/upright.jpg" --upright text
json_has '"rotation":0,"text":{"lines":"across","upside_down":null}' "scan --upright text"
# The page's density is its paper's: the sample's page is A4-like, 740 pixels across.
[[ $(od -A n -t u1 -j 13 -N 5 "$dir/scan.jpg" | tr -s ' ') == " 1 0 90 0 90" ]] ||
  fail "scan's JPEG density: $(od -A n -t u1 -j 13 -N 5 "$dir/scan.jpg")"
expect 0 "density at --dpi" -- "$tool" scan "$sample" "$dir/dense.jpg" --paper fit --dpi 150
[[ $(od -A n -t u1 -j 13 -N 5 "$dir/dense.jpg" | tr -s ' ') == " 1 0 150 0 150" ]] ||
  fail "--paper fit --dpi 150 density: $(od -A n -t u1 -j 13 -N 5 "$dir/dense.jpg")"

# The lines of a batch come in the inputs' order, whatever the threads.
expect 0 "batch order" -- "$tool" scan "$in"/batch/photo_4*.jpg "$in"/batch/photo_0[0-6].jpg --out-dir "$dir/ordered" --jobs 8
got=$(sed -n 's/^{"input":"\([^"]*\)".*/\1/p' "$dir/stdout")
want=$(printf '%s\n' "$in"/batch/photo_4*.jpg "$in"/batch/photo_0[0-6].jpg)
[[ $got == "$want" ]] || fail "batch lines out of order: $got"

expect 0 "version" -- "$tool" --version
grep -qxE "rectifier [0-9]+\.[0-9]+\.[0-9]+" "$dir/stdout" || fail "--version printed $(cat "$dir/stdout")"
expect 0 "usage names the program" -- "$tool" scan --help
grep -q "^Usage: rectifier scan " "$dir/stdout" || fail "usage line: $(grep Usage "$dir/stdout")"

if [[ $failures -ne 0 ]]; then echo "$failures failed"; exit 1; fi
