#!/bin/bash
# Window figures of the game beside the floor program, in one run so that the
# machine's noise cancels: start-up to the first frame on screen, resident
# memory, idle CPU and CPU under ten clicks a second, the game at the size it
# opens at on a 1024x768 screen (scale 1.5).
#
#   tools/measure_window.sh [RUNS [GAME ARGS...]]   (default 3 runs each)
# Environment: SHARED_TOOLS (required: the folder holding floor/ and
# winbench.py), BUILD_DIR (default build-measure), OUT_DIR (default
# BUILD_DIR/winbench), CLICK (default the window's centre, window-relative).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${SHARED_TOOLS:-}" || ! -f "$SHARED_TOOLS/winbench.py" || ! -d "$SHARED_TOOLS/floor" ]]; then
  echo "measure_window.sh: set SHARED_TOOLS to the folder holding floor/ and winbench.py" >&2
  exit 1
fi
tools=$SHARED_TOOLS
build=${BUILD_DIR:-$root/build-measure}
out=${OUT_DIR:-$build/winbench}
runs=${1:-3}
shift || true  # the rest goes to the game, e.g. --assets DIR
click=()
[[ -n "${CLICK:-}" ]] && click=(--click "$CLICK")

make -s -C "$tools/floor" OUT="$out/floor-bin"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUELMORIA_BENCH=OFF -DQUELMORIA_WERROR=OFF >/dev/null
cmake --build "$build" --target quelmoria -j "$(nproc)" >/dev/null

mkdir -p "$out"
results="$out/results.jsonl"
: >"$results"
python3 "$tools/winbench.py" --label floor --runs "$runs" --outdir "$out/floor" --json-append "$results" \
  -- "$out/floor-bin/floor_scene" --software | grep -v '^{'
python3 "$tools/winbench.py" --label game --runs "$runs" "${click[@]}" --outdir "$out/game" \
  --json-append "$results" -- "$build/app/quelmoria" "$@" | grep -v '^{'

# The medians beside each other, with the limits they are held to.
python3 - "$results" <<'PY'
import json, sys
summ = {}
for line in open(sys.argv[1]):
    if line.startswith("{"):
        d = json.loads(line)
        summ[d["label"]] = d.get("summary", {})

def med(label, key):
    return summ.get(label, {}).get(key, {}).get("median")

def row(name, key, div=1.0):
    g, f = med("game", key), med("floor", key)
    fmt = lambda v: "-" if v is None else f"{v / div:.2f}"
    print(f"{name:30s} game {fmt(g):>8s}   floor {fmt(f):>8s}")
    return g, f

print()
g, f = row("start-up to first frame (ms)", "startup_final_ms")
if g and f:
    print(f"{'  ratio game/floor':30s} {g / f:.2f} (at most 1.3)")
row("settled resident (MiB)", "rss_settled_kb", 1024)
g, f = row("idle CPU (% of one core)", "idle_cpu_pct")
if g is not None and f is not None:
    print(f"{'  game - floor':30s} {g - f:+.2f} points (at most +1.5)")
row("clicked CPU (% of one core)", "click_cpu_pct")
PY
