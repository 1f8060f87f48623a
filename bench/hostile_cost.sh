#!/usr/bin/env bash
# What the tool spends on small files whose headers claim huge pictures: each
# of make_hostile_jpegs' claims, in every coding, gray and colour, through
# detect and rectify at 1/1 and 1/8, scan and enhance, with the peak resident
# memory and the wall time of each run, then the worst of them. It checks
# nothing; run it by hand on a release build:
#   bench/hostile_cost.sh build/release/tools/rectifier build/release/testing/make_hostile_jpegs
set -uo pipefail
tool=$1
maker=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$maker" claims "$dir/in" || exit 1
printf '%-52s %-10s %5s %9s %7s %4s  %s\n' file command scale peak_MB seconds exit reason
worst_kb=0 worst_s=0 worst_kb_cell="" worst_s_cell=""
for f in "$dir"/in/*.jpg; do
  name=$(basename "$f" .jpg)
  size=${name#claim_}
  size=${size%%_*}
  w=${size%x*}
  h=${size#*x}
  runs=("detect 1 detect $f --scale 1" "detect 8 detect $f --scale 8"
        "scan - scan $f $dir/out.jpg" "enhance - enhance $f $dir/out.jpg"
        "rectify 1 rectify $f $dir/out.jpg --corners 0,0,$w,0,$w,$h,0,$h --scale 1"
        "rectify 8 rectify $f $dir/out.jpg --corners 0,0,$w,0,$w,$h,0,$h --scale 8")
  for run in "${runs[@]}"; do
    read -r command scale args <<<"$run"
    # shellcheck disable=SC2086
    /usr/bin/time -f '%M %e' -o "$dir/time" timeout 60 "$tool" $args >/dev/null 2>"$dir/err"
    status=$?
    # The last line: time prefixes a line of its own for a failing command.
    read -r kb seconds < <(tail -1 "$dir/time")
    reason=$(grep -m1 '^rectifier: ' "$dir/err" | sed 's/^rectifier: [^:]*: //')
    printf '%-52s %-10s %5s %9.1f %7.2f %4s  %s\n' "$name" "$command" "$scale" \
      "$(echo "$kb / 1024" | bc -l)" "$seconds" "$status" "$reason"
    if ((kb > worst_kb)); then worst_kb=$kb; worst_kb_cell="$name $command $scale"; fi
    if (($(echo "$seconds > $worst_s" | bc) == 1)); then worst_s=$seconds; worst_s_cell="$name $command $scale"; fi
    rm -f "$dir/out.jpg"
  done
done
printf 'worst peak: %.1f MB (%s); worst time: %s s (%s)\n' "$(echo "$worst_kb / 1024" | bc -l)" \
  "$worst_kb_cell" "$worst_s" "$worst_s_cell"
