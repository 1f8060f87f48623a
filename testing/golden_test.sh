#!/usr/bin/env bash
# The rectifier tool's outputs, bit for bit: the SHA-256 of every output on the
# sample photo and on the synthetic photos of make_golden_photos must be those
# in DIGESTS, with every compiler and on every platform. The synthetic photos
# are rows of their own, so that a difference tells the generator's from the
# library's.
#
# Usage: golden_test.sh RECTIFIER MAKE_GOLDEN_PHOTOS SAMPLES DIGESTS [EMULATOR...]
# EMULATOR is the command prefix the two binaries run under (e.g. qemu-aarch64),
# none on a native build.
#
# RECTIFIER_GOLDEN_UPDATE=1: compare nothing; write this run's digests over
# DIGESTS, keeping its leading comment, and print them.
set -u
export LC_ALL=C  # the order of the photos, and so of the rows

absolute() { [[ $1 == /* ]] && echo "$1" || echo "$PWD/$1"; }
if [[ $# -lt 4 ]]; then
  echo "usage: golden_test.sh RECTIFIER MAKE_GOLDEN_PHOTOS SAMPLES DIGESTS [EMULATOR...]" >&2
  exit 2
fi
tool=$(absolute "$1")
maker=$(absolute "$2")
samples=$(absolute "$3")
digests=$(absolute "$4")
shift 4
emulator=("$@")

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
names=()
declare -A actual

row() {  # row NAME FILE: FILE's digest, or "missing"
  names+=("$1")
  if [[ -f $2 ]]; then
    actual[$1]=$(sha256sum <"$2" | cut -d' ' -f1)
  else
    actual[$1]=missing
  fi
}

rectifier() {  # rectifier ARGS...: the tool, its standard output into stdout.txt
  rm -f stdout.txt
  "${emulator[@]}" "$tool" "$@" >stdout.txt 2>stderr.txt
  local status=$?
  if [[ $status -ne 0 ]]; then
    echo "FAIL: rectifier $*: exit $status" >&2
    cat stderr.txt >&2
    rm -f stdout.txt
    failures=$((failures + 1))
  fi
}

photo_rows() {  # photo_rows NAME CORNERS: every command on $dir/NAME/in.jpg
  local name=$1 corners=$2 method
  # Relative names only: they are in the printed lines.
  cd "$dir/$name" || exit 1
  rectifier detect in.jpg
  row "$name/detect.json" stdout.txt
  # At the enhanceFile native's default quality, which the tool's default (90)
  # is not.
  for method in none auto color bw color-drawing; do
    rectifier enhance in.jpg "enhance_$method.jpg" --method "$method" --quality 80
    row "$name/enhance_$method.jpg" "enhance_$method.jpg"
  done
  rectifier rectify in.jpg rectify.jpg --corners "$corners"
  row "$name/rectify.jpg" rectify.jpg
  rectifier scan in.jpg scan.jpg
  row "$name/scan.jpg" scan.jpg
  row "$name/scan.json" stdout.txt
}

# The sample, with its true corners in its own 2000 x 1500 frame.
mkdir "$dir/desk_page"
cp "$samples/desk_page.jpg" "$dir/desk_page/in.jpg"
photo_rows desk_page 683.9,134.8,1492.3,269.9,1263.3,1262.2,559.8,1179.3

mkdir "$dir/photos"
if ! "${emulator[@]}" "$maker" "$dir/photos"; then
  echo "FAIL: make_golden_photos" >&2
  failures=$((failures + 1))
fi
for photo in "$dir"/photos/*.jpg; do
  [[ -f $photo ]] || continue
  name=$(basename "$photo" .jpg)
  mkdir "$dir/$name"
  cp "$photo" "$dir/$name/in.jpg"
  row "$name/photo.jpg" "$photo"
  row "$name/corners" "${photo%.jpg}.corners"
  photo_rows "$name" "$(cat "${photo%.jpg}.corners")"
done

table() {  # the rows in DIGESTS' format
  local name
  for name in "${names[@]}"; do printf '%-44s %s\n' "$name" "${actual[$name]}"; done
}

if [[ ${RECTIFIER_GOLDEN_UPDATE:-} == 1 ]]; then
  if [[ $failures -ne 0 ]]; then
    echo "$failures commands failed; $digests left as it was" >&2
    exit 1
  fi
  {
    [[ -f $digests ]] && sed -n '/^#/!q;p' "$digests"
    table
  } >"$digests.new"
  mv "$digests.new" "$digests"
  cat "$digests"
  echo "wrote ${#names[@]} rows into $digests" >&2
  exit 0
fi

declare -A expected
expected_names=()
if [[ -f $digests ]]; then
  while read -r name digest; do
    [[ -z $name || $name == \#* ]] && continue
    expected[$name]=$digest
    expected_names+=("$name")
  done <"$digests"
else
  echo "FAIL: no $digests" >&2
  failures=$((failures + 1))
fi

# Every row, marked: "ok", "DIFF", "new" (not in DIGESTS), "gone" (not made).
report=()
differ=0
for name in "${names[@]}"; do
  want=${expected[$name]:-none}
  if [[ $want == "${actual[$name]}" ]]; then mark=ok; elif [[ $want == none ]]; then mark=new; else mark=DIFF; fi
  [[ $mark == ok ]] || differ=$((differ + 1))
  report+=("$(printf '%-4s %-44s %-64s %s' "$mark" "$name" "$want" "${actual[$name]}")")
done
for name in "${expected_names[@]}"; do
  if [[ -z ${actual[$name]+set} ]]; then
    differ=$((differ + 1))
    report+=("$(printf '%-4s %-44s %-64s %s' gone "$name" "${expected[$name]}" none)")
  fi
done

if [[ $differ -eq 0 && $failures -eq 0 ]]; then
  echo "all ${#names[@]} rows match $digests"
  exit 0
fi
printf '%-4s %-44s %-64s %s\n' "" row expected actual
printf '%s\n' "${report[@]}"
for name in "${names[@]}"; do
  [[ $name == */photo.jpg ]] || continue
  photo=${name%/*}
  if [[ -n ${expected[$name]+set} && ( ${expected[$name]} != "${actual[$name]}" ||
        ${expected[$photo/corners]:-} != "${actual[$photo/corners]}" ) ]]; then
    echo "$photo: the synthetic photo itself differs, so its other rows say nothing of the library"
  fi
done
echo "$differ of ${#names[@]} rows differ, $failures commands failed"
echo "to take this run's digests after an intended change: RECTIFIER_GOLDEN_UPDATE=1 ctest -L golden"
exit 1
