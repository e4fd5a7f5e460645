#!/bin/bash
# CPU of the game while nobody touches it: on the intro, on the title screen,
# and on the game screen (after a click on JUGAR), each as % of one core, with
# a screenshot of each phase. Runs under its own Xvfb, the window at the size
# it opens at on a 1024x768 screen.
#
#   tools/idle_cpu.sh [GAME ARGS...]
# Environment: BUILD_DIR (default build-measure), OUT_DIR (default
# /tmp/quelmoria-idle), INTRO_SECS (time from start to the title screen,
# default 14), JUGAR (stage point of the JUGAR button, default 132,354),
# SECS (seconds per measurement, default 10), FLOOR (the floor program,
# floor_scene: run beside the game on the same display and measured over the
# same seconds, so that the machine's noise cancels).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-measure}
out=${OUT_DIR:-/tmp/quelmoria-idle}
mkdir -p "$out"

if [ "${INSIDE_XVFB:-}" != 1 ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUELMORIA_BENCH=OFF -DQUELMORIA_WERROR=OFF >/dev/null
  cmake --build "$build" --target quelmoria -j "$(nproc)" >/dev/null
  # Beside the floor, a wider screen keeps the two windows apart; the game
  # still opens at 480x720, its height deciding.
  screen=1024x768x24
  [ -n "${FLOOR:-}" ] && screen=1600x768x24
  INSIDE_XVFB=1 BUILD_DIR="$build" OUT_DIR="$out" exec xvfb-run -a -s "-screen 0 $screen" "$0" "$@"
fi

intro=${INTRO_SECS:-14}
jugar=${JUGAR:-132,354}
secs=${SECS:-10}
tck=$(getconf CLK_TCK)

floor=
if [ -n "${FLOOR:-}" ]; then
  "$FLOOR" --software >/dev/null 2>&1 &
  floor=$!
  # Off to the left, clear of the game's window.
  xdotool search --sync --onlyvisible --name '^floor' windowmove 0 0 >/dev/null
fi
"$build/app/quelmoria" "$@" 2>"$out/stderr.txt" &
pid=$!
trap 'kill -TERM $pid ${floor:+$floor} 2>/dev/null || true' EXIT
t0=$(date +%s.%N)
win=$(xdotool search --sync --onlyvisible --name '^QUELMORIA$' | head -1)

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# measure LABEL SECONDS: CPU % of one core over the next SECONDS.
measure() {
  local c0 c1 f0 f1 w0 w1
  c0=$(cpu_ticks $pid); [ -n "$floor" ] && f0=$(cpu_ticks $floor); w0=$(date +%s.%N)
  sleep "$2"
  c1=$(cpu_ticks $pid); [ -n "$floor" ] && f1=$(cpu_ticks $floor); w1=$(date +%s.%N)
  import -window "$win" "$out/$1.png" 2>/dev/null || true
  awk -v l="$1" -v c="$((c1 - c0))" -v t="$tck" -v w0="$w0" -v w1="$w1" \
    'BEGIN { printf "%-12s %6.2f %% of one core over %.1f s", l, 100 * c / t / (w1 - w0), w1 - w0 }'
  if [ -n "$floor" ]; then
    awk -v c="$((f1 - f0))" -v t="$tck" -v w0="$w0" -v w1="$w1" \
      'BEGIN { printf "   (floor beside it %6.2f %%)", 100 * c / t / (w1 - w0) }'
  fi
  echo
}
# sleep_until SECONDS: since the start.
sleep_until() { awk -v t0="$t0" -v s="$1" -v now="$(date +%s.%N)" 'BEGIN { d = t0 + s - now; print (d > 0 ? d : 0) }'; }

measure intro "$(awk -v s="$secs" -v i="$intro" 'BEGIN { d = i - 2; print (d < s ? d : s) }')"
sleep "$(sleep_until "$intro")"
measure title "$secs"
# The window opens with no bars: its width gives the scale.
width=$(xwininfo -id "$win" | awk '/Width:/ {print $2}')
xdotool mousemove --window "$win" $(awk -v w="$width" -v p="$jugar" \
  'BEGIN { split(p, a, ","); s = w / 320; printf "%d %d", a[1] * s, a[2] * s }') click 1
sleep 3
measure game "$secs"
echo "resident: $(awk '/VmRSS/ {printf "%.1f MiB", $2 / 1024}' "/proc/$pid/status")"
echo "screenshots: $out/{intro,title,game}.png"
[ -n "$floor" ] && kill -TERM "$floor"
kill -TERM "$pid"
wait "$pid" && echo "exit status 0" || echo "exit status $?"
trap - EXIT
