#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build with warnings as errors, and a build under the address and
# undefined-behaviour sanitizers; the test of threads runs a third time under
# the thread sanitizer. Then the fuzz targets run, in a build without the
# desktop program that also shows the rest needs no SDL.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
jobs=$(nproc)

# Layers: the player includes nothing of the game, the program or SDL; the
# game nothing of the program or SDL.
cd "$root"
crossing=$(grep -rnE '^\s*#\s*include\s*[<"]((quelmoria_fla|pieces|levels|app)/|SDL)' player || true)
crossing+=$(grep -rnE '^\s*#\s*include\s*[<"](app/|SDL)' quelmoria_fla pieces levels || true)
if [ -n "$crossing" ]; then
  printf '%s\n' "$crossing" >&2
  echo "test.sh: an include crosses the layers" >&2
  exit 1
fi

cmake -S "$root" -B "$root/build-ci" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMORIA_WERROR=ON >/dev/null
cmake --build "$root/build-ci" -j"$jobs"
ctest --test-dir "$root/build-ci" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUELMORIA_WERROR=ON \
      -DQUELMORIA_SANITIZE=ON -DQUELMORIA_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

# The test of threads (a second player starting on a movie whose first
# player's mixer another thread pulls) under the thread sanitizer: only that
# test and the player it needs are built: about a minute from nothing at 4
# jobs on a busy machine, the run itself under 2 s.
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=Debug -DQUELMORIA_WERROR=ON -DQUELMORIA_APP=OFF \
      -DQUELMORIA_BENCH=OFF -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build "$root/build-tsan" --target player_thread_tests -j"$jobs"
TSAN_OPTIONS=halt_on_error=1 "$root/build-tsan/tests/player_thread_tests"

"$root/tools/fuzz.sh"
# The fuzz build leaves the desktop program out: nothing else may need SDL,
# and the driver and end-to-end tests build and pass there too.
if grep -qi sdl "$root/build-fuzz/compile_commands.json"; then
  echo "test.sh: the build without the desktop program still uses SDL" >&2
  exit 1
fi
cmake --build "$root/build-fuzz" --target driver_tests e2e_tests -j"$jobs"
ctest --test-dir "$root/build-fuzz" --output-on-failure -j"$jobs" -R '^(Driver|EndToEnd)\.'
