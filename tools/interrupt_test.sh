#!/usr/bin/env bash
# SIGINT and SIGTERM at 20 points spread over a 12-megapixel scan (with its
# overlay) and over a 50-photo batch: every run ends with 0 (the signal came
# too late) or 128 + the signal, leaves no temporary file and no partial
# output (every file there decodes whole), and the batch prints one JSON line
# for every input, those it did not finish as "interrupted".
# Usage: interrupt_test.sh TOOL MAKE_TOOL_TEST_INPUTS MAKE_HOSTILE_JPEGS [EMULATOR...]
set -uo pipefail
tool=$1
make_inputs=$2
make_jpegs=$3
shift 3
emulator=("$@")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"${emulator[@]}" "$make_inputs" "$dir/in" >/dev/null || exit 1
"${emulator[@]}" "$make_jpegs" photo 4000 3000 90 baseline rgb "$dir/in/big.jpg" || exit 1
batch=("$dir"/in/batch/*.jpg)
((${#batch[@]} == 50)) || { echo "expected 50 batch photos, got ${#batch[@]}"; exit 1; }
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Seconds since the epoch, as a decimal.
now() { date +%s.%N; }

# run_interrupted SECONDS SIGNAL COMMAND...: starts the command, sends SIGNAL
# that long after it started, and sets $status.
run_interrupted() {
  local after=$1 signal=$2
  shift 2
  # A shell starts a background job with SIGINT ignored, which the tool
  # keeps; env restores its default first.
  env --default-signal=INT "$@" >"$dir/stdout" 2>"$dir/stderr" &
  local pid=$!
  # The time counts from when the tool catches both signals (a slow start
  # under a sanitizer would otherwise take the first signals).
  local caught
  for _ in $(seq 1 500); do
    caught=$(awk '/^SigCgt:/ { print $2 }' "/proc/$pid/status" 2>/dev/null)
    [[ -z $caught ]] && break
    (((16#$caught & 16#4002) == 16#4002)) && break
    sleep 0.01
  done
  sleep "$after"
  kill -s "$signal" "$pid" 2>/dev/null
  wait "$pid"
  status=$?
}

# Every file in $dir/out decodes whole (a damaged one warns, which --strict
# fails), and none is a temporary.
check_outputs() {
  local what=$1 f
  for f in "$dir"/out/* "$dir"/out/.[!.]*; do
    [[ -e $f ]] || continue
    case $(basename "$f") in
      *.tmp* | *.part*) fail "$what: temporary file left: $(basename "$f")" ;;
      *) "$tool" --strict --quiet detect "$f" >/dev/null 2>"$dir/check"
         local rc=$?
         ((rc == 0 || rc == 3)) || fail "$what: partial output $(basename "$f"): $(cat "$dir/check")" ;;
    esac
  done
}

# How long a whole run takes, for points spread over it.
duration() {
  rm -rf "$dir/out"
  mkdir -p "$dir/out"
  local t0
  t0=$(now)
  "$@" >/dev/null 2>&1
  echo "$(now) - $t0" | bc -l
}

single=("$tool" scan "$dir/in/big.jpg" "$dir/out/page.jpg" --overlay "$dir/out/overlay.jpg")
many=("$tool" scan "${batch[@]}" --out-dir "$dir/out" --jobs 2)
for kind in single batch; do
  if [[ $kind == single ]]; then cmd=("${single[@]}"); else cmd=("${many[@]}"); fi
  total=$(duration "${cmd[@]}")
  interrupted=0
  for i in $(seq 1 20); do
    # Over the whole run but its start, which is not counted.
    after=$(echo "$total * (0.05 + 0.9 * ($i - 1) / 19)" | bc -l)
    if ((i % 2)); then signal=INT; code=130; else signal=TERM; code=143; fi
    what="$kind, SIG$signal after ${after:0:6} s of ${total:0:6}"
    rm -rf "$dir/out"
    mkdir -p "$dir/out"
    run_interrupted "$after" "$signal" "${cmd[@]}"
    if ((status == code)); then
      interrupted=$((interrupted + 1))
    elif ((status != 0)); then
      fail "$what: exit status $status: $(head -1 "$dir/stderr")"
    fi
    check_outputs "$what"
    if [[ $kind == single ]]; then
      page=0 overlay=0
      [[ -e $dir/out/page.jpg ]] && page=1
      [[ -e $dir/out/overlay.jpg ]] && overlay=1
      ((page == overlay)) || fail "$what: one of the page and its overlay"
      continue
    fi
    lines=$(wc -l <"$dir/stdout")
    ((lines == 50)) || fail "$what: $lines JSON lines for 50 inputs"
    for f in "${batch[@]}"; do
      n=$(grep -c "\"input\":\"$f\"" "$dir/stdout")
      ((n == 1)) || fail "$what: $n lines for $(basename "$f")"
    done
    others=$(grep '"error"' "$dir/stdout" | grep -vc '"reason":"interrupted"')
    ((others == 0)) || fail "$what: $others inputs failed for another reason"
    done_here=$(grep -vc '"error"' "$dir/stdout")
    written=$(find "$dir/out" -type f | wc -l)
    ((written == done_here)) || fail "$what: $written outputs for $done_here inputs done"
  done
  echo "$kind: $interrupted of 20 runs interrupted, the others done (a run takes ${total:0:6} s)"
  # Most signals come while the work runs; a run that finishes first is no test.
  ((interrupted >= 8)) || fail "$kind: only $interrupted of 20 runs interrupted"
done
((failures == 0)) || { echo "$failures failures"; exit 1; }
echo "interrupt test passed"
