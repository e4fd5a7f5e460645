#!/bin/bash
# How long the window takes to close after SIGTERM while it plays a movie
# that no machine plays in time (tools/overload_movie.py: 120 frames a
# second, 16,384 moving squares), and the same for the game's own movie. Runs
# under its own Xvfb; each figure is the median of RUNS runs.
#
#   tools/close_time.sh [RUNS]   (default 3)
# Environment: BUILD_DIR (default build-measure), PLAY_SECS (time played
# before SIGTERM, default 15).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-measure}
runs=${1:-3}

if [ "${INSIDE_XVFB:-}" != 1 ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUELMORIA_BENCH=OFF -DQUELMORIA_WERROR=OFF >/dev/null
  cmake --build "$build" --target quelmoria -j "$(nproc)" >/dev/null
  INSIDE_XVFB=1 BUILD_DIR="$build" exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

play=${PLAY_SECS:-15}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$root/tools/overload_movie.py" "$scratch"

# close_ms ARGS...: starts the game, waits, sends SIGTERM, prints ms to exit.
close_ms() {
  SDL_AUDIODRIVER=dummy "$build/app/quelmoria" "$@" 2>/dev/null &
  local pid=$! t0 t1
  sleep "$play"
  t0=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || true
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
# median LABEL ARGS...
median() {
  local label=$1 all=()
  shift
  for ((i = 0; i < runs; i++)); do all+=("$(close_ms "$@")"); done
  printf '%-10s closes in %s ms (runs: %s)\n' "$label" \
    "$(printf '%s\n' "${all[@]}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')" "${all[*]}"
}
median game
median overload --assets "$scratch/assets"
