#!/usr/bin/env bash
# Renders pages of real English text with Debian's fonts into DIR, for the
# upright-by-content measurement: page_NNN.pgm (300 dpi, A4 or Letter, as
# printed: upright) and pages.txt (one line per page: name font points layout).
# Usage: make_text_pages.sh DIR [COUNT] [SEED]
# Needs ImageMagick's convert, fonts-dejavu and fonts-liberation (scripts/setup
# installs them). The same seed gives the same pages.
set -euo pipefail
dir=$1 count=${2:-48} seed=${3:-1}
mkdir -p "$dir"
RANDOM=$seed

fonts=(DejaVu-Serif DejaVu-Sans DejaVu-Sans-Mono DejaVu-Serif-Condensed DejaVu-Sans-Condensed
       Liberation-Serif Liberation-Sans Liberation-Mono Liberation-Sans-Narrow
       DejaVu-Serif-Italic Liberation-Serif-Bold)
layouts=(full full two letter heading)
# Plain texts every Debian system has, paragraphs on one line each.
corpus=$dir/corpus.txt
if [[ ! -s $corpus ]]; then
  for f in GPL-3 GPL-2 LGPL-2.1 Apache-2.0 MPL-2.0 GFDL-1.3 Artistic; do
    awk 'NF == 0 { if (p != "") print p; p = ""; next }
         { gsub(/^[ \t]+/, ""); p = (p == "" ? $0 : p " " $0) }
         END { if (p != "") print p }' "/usr/share/common-licenses/$f"
  done | awk 'length($0) > 60' >"$corpus"
fi
paragraphs=$(wc -l <"$corpus")

# text CHARS: paragraphs from a random one on, about CHARS characters.
text() {
  local start=$((RANDOM * 32768 + RANDOM))
  awk -v start=$((start % paragraphs + 1)) -v want="$1" -v n="$paragraphs" '
    { p[NR] = $0 }
    END { i = start; got = 0
          while (got < want) { print p[i]; got += length(p[i]); i = i % n + 1 } }' "$corpus"
}


: >"$dir/pages.txt"
for ((i = 0; i < count; ++i)); do
  name=$(printf 'page_%03d' "$i")
  font=${fonts[RANDOM % ${#fonts[@]}]}
  points=$((9 + RANDOM % 6))   # 9 ... 14 pt
  layout=${layouts[RANDOM % ${#layouts[@]}]}
  if ((RANDOM % 3 == 0)); then size=2550x3300; else size=2480x3508; fi
  width=${size%x*}
  height=${size#*x}
  margin=$((150 + RANDOM % 150))
  px=$((points * 300 / 72))
  # Characters per line of a column, from the font's width (hundredths of an em).
  case $font in
    *Mono*) em=60 ;;
    *Condensed* | *Narrow*) em=47 ;;
    *) em=53 ;;
  esac
  body=$dir/$name.txt
  case $layout in
    full) text 6000 >"$body" ;;
    two) text 7000 >"$body" ;;
    letter) text $((400 + RANDOM % 1200)) >"$body" ;;
    heading) text 4000 >"$body" ;;
  esac
  echo "$name $font $points $layout" >>"$dir/pages.txt"
  cmd=(convert -size "$size" xc:white -fill black -font "$font" -pointsize "$px"
       -interline-spacing $((px / 5)))
  # column X Y WIDTH HEIGHT FROM_LINE: the body's lines from FROM_LINE that fit.
  column() {
    local lines=$(($4 * 10 / (px * 14)))
    local t
    t=$(fold -s -w $(($3 * 100 / (px * em))) "$body" |
        awk -v from="$5" -v n="$lines" 'NR >= from && NR < from + n' |
        sed -e 's/%/%%/g' -e 's/\\/\\\\/g')
    cmd+=(-annotate "+$1+$(($2 + px))" "$t")
    next_line=$(($5 + lines))
  }
  inner=$((width - 2 * margin))
  case $layout in
    two)
      col=$(((inner - margin) / 2))
      column "$margin" "$margin" "$col" $((height - 2 * margin)) 1
      column $((2 * margin + col)) "$margin" "$col" $((height - 2 * margin)) "$next_line" ;;
    heading)
      title=$(awk 'NR == 1 { $0 = substr($0, 1, 50); $NF = ""; print }' "$body" | sed 's/%/%%/g')
      cmd+=(-pointsize $((px * 2)) -annotate "+$margin+$((margin + 2 * px))" "$title"
            -pointsize "$px")
      column "$margin" $((margin + 4 * px)) "$inner" $((height - 2 * margin - 4 * px)) 1 ;;
    *)
      column "$margin" "$margin" "$inner" $((height - 2 * margin)) 1 ;;
  esac
  cmd+=(-colorspace Gray -depth 8 "$dir/$name.pgm")
  printf '%q ' "${cmd[@]}" >"$dir/$name.sh"
done
ls "$dir"/page_*.sh | xargs -P "${JOBS:-4}" -n 1 bash
rm -f "$dir"/page_*.sh "$dir"/page_*.txt
echo "$count pages in $dir"
