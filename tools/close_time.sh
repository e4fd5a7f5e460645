#!/bin/bash
# How long the window takes to close after SIGTERM while it plays a movie
# that no machine plays in time (tools/overload_movie.py: 120 frames a
# second, 16,384 moving squares), and the same for the game's own movie.
# Then two hostile cases, where the main thread cannot answer in time and
# the watchdog ends the program (status 1, one line): the overload movie's
# squares made to cover the stage and 32 of them the elbow's drawing, so one
# turn draws for seconds (about 3 s at 480 x 720), and the
# game's movie with its main thread stuck for good in the first frame tick,
# as inside a library call that never returns (a test seam). Runs under its
# own Xvfb; each figure is the median of RUNS runs, with the exit statuses.
#
#   tools/close_time.sh [RUNS]   (default 3)
# Environment: BUILD_DIR (default build-measure), PLAY_SECS (time played
# before SIGTERM, default 15; the stuck case waits 3 s, within its 10 s
# step limit).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-measure}
runs=${1:-3}

if [ "${INSIDE_XVFB:-}" != 1 ]; then
  if ! command -v xvfb-run >/dev/null; then
    echo "close_time.sh: needs xvfb-run (Debian: apt-get install xvfb xauth)" >&2
    exit 1
  fi
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUELMORIA_BENCH=OFF -DQUELMORIA_WERROR=OFF >/dev/null
  cmake --build "$build" --target quelmoria -j "$(nproc)" >/dev/null
  INSIDE_XVFB=1 BUILD_DIR="$build" exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

play=${PLAY_SECS:-15}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$root/tools/overload_movie.py" "$scratch"
mkdir -p "$scratch/slow"
cp -R "$scratch/assets" "$scratch/slow/"
python3 - "$scratch/slow/assets/movie/90_overload.json" <<'PY'
import json, sys
path = sys.argv[1]
movie = json.load(open(path))
for k, clip in enumerate(movie["characters"]):
    for life in clip["lives"]:
        for key in life["keys"]:
            key["sx"] = key["sy"] = 40  # larger than the stage
        if k == 0 and life["depth"] <= 32:
            life["char"] = 2  # the elbow's drawing, too large to keep as an image: drawn anew each time
json.dump(movie, open(path, "w"))
PY

# close_ms SECS ARGS...: starts the game, waits, sends SIGTERM, prints ms to
# exit and the exit status.
close_ms() {
  local secs=$1
  shift
  SDL_AUDIODRIVER=dummy "$build/app/quelmoria" "$@" 2>/dev/null &
  local pid=$! t0 t1 status=0
  sleep "$secs"
  t0=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" || status=$?
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000000)):$status"
}
# median LABEL SECS ARGS...
median() {
  local label=$1 all=()
  shift
  for ((i = 0; i < runs; i++)); do all+=("$(close_ms "$@")"); done
  printf '%-10s closes in %s ms (runs, ms:status: %s)\n' "$label" \
    "$(printf '%s\n' "${all[@]%%:*}" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}')" "${all[*]}"
}
median game "$play"
median overload "$play" --assets "$scratch/assets"
median slow "$play" --assets "$scratch/slow/assets"
QUELMORIA_TEST_STALL="$scratch/stalled" median stuck 3
