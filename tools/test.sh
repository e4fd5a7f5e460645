#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build with warnings as errors, and a build under the address and
# undefined-behaviour sanitizers. A third build, without the desktop program,
# shows the driver and the end-to-end tests need no SDL.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
jobs=$(nproc)

cmake -S "$root" -B "$root/build-ci" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMORIA_WERROR=ON >/dev/null
cmake --build "$root/build-ci" -j"$jobs"
ctest --test-dir "$root/build-ci" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DQUELMORIA_WERROR=ON \
      -DQUELMORIA_SANITIZE=ON -DQUELMORIA_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs"

cmake -S "$root" -B "$root/build-headless" -DCMAKE_BUILD_TYPE=Release -DQUELMORIA_APP=OFF \
      -DQUELMORIA_BENCH=OFF >/dev/null
if grep -qi sdl "$root/build-headless/compile_commands.json"; then
  echo "test.sh: the build without the desktop program still uses SDL" >&2
  exit 1
fi
cmake --build "$root/build-headless" --target driver_tests e2e_tests -j"$jobs"
ctest --test-dir "$root/build-headless" --output-on-failure -j"$jobs" -R '^(Driver|EndToEnd|Links)\.'
"$root/tools/fuzz.sh"
