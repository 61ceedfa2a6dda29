#!/usr/bin/env bash
# Start-up from launch to the window shown: the editor against a bare Qt program showing one empty
# window, run alternately on the same private X display (no window manager, so nothing but the
# programs themselves decides when the window maps). Reports both medians and their ratio; fails
# when the editor takes more than 1.5 times as long.
#   bench/startup_compare.sh ORVANTEL BARE_WINDOW STARTUP_WATCH [ROUNDS]
set -euo pipefail
if [[ $# -lt 3 ]]; then
  echo "usage: $0 ORVANTEL BARE_WINDOW STARTUP_WATCH [ROUNDS]" >&2
  exit 2
fi
orvantel="$1" bare="$2" watch="$3" rounds="${4:-21}"
limit=1.5

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/display" ]] && break
  sleep 0.1
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 2; }
display=":$(head -n1 "$work/display")"

# Each start gets a fresh home and runtime folder: no settings, caches or running instance carry over.
start_once() {
  local run
  run="$(mktemp -d "$work/run.XXXXXX")"
  mkdir -m 700 "$run/runtime"
  env -i PATH="$PATH" DISPLAY="$display" HOME="$run" XDG_RUNTIME_DIR="$run/runtime" LANG=C.UTF-8 \
    QT_QPA_PLATFORM=xcb "$watch" "$1"
  rm -rf "$run"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

start_once "$bare" >/dev/null   # warm the file cache for both
start_once "$orvantel" >/dev/null
: >"$work/bare" ; : >"$work/orvantel"
for i in $(seq "$rounds"); do
  if (( i % 2 )); then
    start_once "$bare" >>"$work/bare"; start_once "$orvantel" >>"$work/orvantel"
  else
    start_once "$orvantel" >>"$work/orvantel"; start_once "$bare" >>"$work/bare"
  fi
done

bare_ms="$(median <"$work/bare")"
orvantel_ms="$(median <"$work/orvantel")"
ratio="$(awk -v a="$orvantel_ms" -v b="$bare_ms" 'BEGIN { printf "%.2f", a / b }')"
printf 'start-up to window shown, median of %d: bare Qt window %.1f ms, Orvantel %.1f ms, ratio %s (limit %s)\n' \
  "$rounds" "$bare_ms" "$orvantel_ms" "$ratio" "$limit"
awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r <= l) }' || { echo "start-up is slower than $limit x the bare window" >&2; exit 1; }
