#!/usr/bin/env bash
# scan --pdf end to end, checked by other programs' readers: qpdf finds the
# file sound, pdfinfo sees the pages and their paper, pdfimages finds DCT
# images whose bytes are the page JPEGs, each page is drawn as its JPEG decodes
# (pdftocairo to the pixel; pdftoppm, which smooths images even at their own
# size, to its page size and near the pixels), and the file is the JPEGs and a
# few hundred bytes a page.
# Usage: pdf_check_test.sh RECTIFIER MAKE_TOOL_TEST_INPUTS [PAGES] [EMULATOR...]
# (RECTIFIER runs as it is, through the emulator already in a cross build; the
# emulator runs MAKE_TOOL_TEST_INPUTS.)
set -u
tool=$1 maker=$2 count=${3:-5}
shift 3 2>/dev/null || shift $#
emulator=("$@")
for program in qpdf pdfinfo pdfimages pdftoppm pdftocairo convert compare identify; do
  command -v "$program" >/dev/null || { echo "FAIL: no $program (scripts/setup installs it)"; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"${emulator[@]}" "$maker" "$dir/in" >/dev/null || { echo "FAIL: make_tool_test_inputs"; exit 1; }
photos=()
for ((i = 0; i < count; ++i)); do
  photos+=("$(printf '%s/in/batch/photo_%02d.jpg' "$dir" $((i % 50)))")
done
# More than 50 pages take the photos again, under other names.
if ((count > 50)); then
  mkdir "$dir/more"
  for ((i = 50; i < count; ++i)); do
    cp "${photos[i]}" "$dir/more/again_$i.jpg"
    photos[i]=$dir/more/again_$i.jpg
  done
fi

# check PAPER DPI: the PDF of the photos on PAPER, its pages also as JPEGs.
check() {
  local paper=$1 dpi=$2 pdf=$dir/$1.pdf pages=$dir/pages_$1
  if ! "$tool" --quiet scan "${photos[@]}" --out-dir "$pages" --pdf "$pdf" \
      --paper "$paper" --dpi "$dpi" --title "Pages on $paper"; then
    fail "$paper: scan --pdf failed"
    return
  fi
  qpdf --check "$pdf" >"$dir/qpdf.txt" 2>&1 || fail "$paper: qpdf --check: $(cat "$dir/qpdf.txt")"
  pdfinfo "$pdf" >"$dir/info.txt" 2>&1 || fail "$paper: pdfinfo failed"
  grep -qx "Pages: *$count" "$dir/info.txt" || fail "$paper: $(grep Pages "$dir/info.txt")"
  grep -qx "Title: *Pages on $paper" "$dir/info.txt" || fail "$paper: no title"
  pdfinfo -f 1 -l "$count" "$pdf" | sed -n 's/^Page *[0-9]* size: *\([0-9.]*\) x \([0-9.]*\) pts.*/\1 \2/p' \
    >"$dir/sizes.txt"
  [[ $(wc -l <"$dir/sizes.txt") -eq $count ]] || fail "$paper: $(wc -l <"$dir/sizes.txt") page sizes"
  pdfimages -list "$pdf" | awk 'NR > 2' >"$dir/images.txt"
  [[ $(wc -l <"$dir/images.txt") -eq $count ]] || fail "$paper: $(wc -l <"$dir/images.txt") images"
  awk '$9 != "jpeg" { bad = 1 } END { exit bad }' "$dir/images.txt" ||
    fail "$paper: images not DCT: $(cat "$dir/images.txt")"
  rm -rf "$dir/extracted" && mkdir "$dir/extracted"
  pdfimages -all "$pdf" "$dir/extracted/image"
  local jpegs=0 i=0 photo page
  for photo in "${photos[@]}"; do
    page=$pages/$(basename "$photo" .jpg).jpg
    jpegs=$((jpegs + $(stat -c %s "$page")))
    cmp -s "$page" "$(printf '%s/extracted/image-%03d.jpg' "$dir" "$i")" ||
      fail "$paper: image $i is not the bytes of $page"
    # Each page on its paper, as the writer laid it out.
    read -r width height < <(sed -n "$((i + 1))p" "$dir/sizes.txt")
    case $paper in
      a4) [[ "$width $height" == "595.28 841.89" || "$width $height" == "841.89 595.28" ]] ||
            fail "a4: page $i is $width x $height" ;;
      fit)
        local w h
        read -r w h < <(identify -format '%w %h\n' "$page")
        awk -v a="$width" -v b="$height" -v w="$w" -v h="$h" -v d="$dpi" \
          'function off(x, y) { return x - y > 0.01 || y - x > 0.01 }
           END { exit off(a, w * 72 / d) || off(b, h * 72 / d) }' </dev/null ||
          fail "fit: page $i is $width x $height pt for $w x $h pixels at $dpi dpi"
        # At the page's own density the renderers draw the JPEG's pixels.
        pdftocairo -f $((i + 1)) -l $((i + 1)) -r "$dpi" -png "$pdf" "$dir/cairo"
        pdftoppm -f $((i + 1)) -l $((i + 1)) -r "$dpi" -png "$pdf" "$dir/drawn"
        local cairo drawn rmse
        cairo=$(ls "$dir"/cairo*.png | head -1)
        drawn=$(ls "$dir"/drawn*.png | head -1)
        [[ $(identify -format '%w %h' "$cairo") == "$w $h" ]] ||
          fail "fit: page $i drawn $(identify -format '%w x %h' "$cairo"), the JPEG is $w x $h"
        [[ $(compare -metric AE "$page" "$cairo" null: 2>&1) == 0 ]] ||
          fail "fit: page $i drawn by pdftocairo differs from its JPEG in $(compare -metric AE "$page" "$cairo" null: 2>&1) pixels"
        [[ $(identify -format '%w %h' "$drawn") == "$w $h" ]] ||
          fail "fit: page $i drawn $(identify -format '%w x %h' "$drawn") by pdftoppm, the JPEG is $w x $h"
        rmse=$(compare -metric RMSE "$page" "$drawn" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
        awk -v e="$rmse" 'END { exit !(e < 0.15) }' </dev/null ||
          fail "fit: page $i drawn by pdftoppm differs from its JPEG by RMSE $rmse"
        rm -f "$dir"/cairo*.png
        rm -f "$dir"/drawn*.png ;;
    esac
    i=$((i + 1))
  done
  local size
  size=$(stat -c %s "$pdf")
  echo "$paper: $count pages, the PDF $size bytes, the JPEGs $jpegs bytes ($((size - jpegs)) more)"
  ((size > jpegs && size - jpegs < 1024 + 512 * count)) ||
    fail "$paper: the PDF is $size bytes for $jpegs bytes of JPEGs"
}
check a4 300
check fit 150

if [[ $failures -ne 0 ]]; then echo "$failures failed"; exit 1; fi
echo "all checks passed"
