#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time on a scratch copy of its seed corpus, so the repository is
# never written. Fails when any target finds a crash, hang, leak or undefined
# behaviour; the input that did it is kept in build-fuzz/fuzz-artifacts.
# FUZZ_SECONDS sets the time per target (default 20).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-20}
targets=(fuzz_movie_json fuzz_wav fuzz_svg fuzz_picture fuzz_driver)

CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMORIA_FUZZ=ON \
  -DQUELMORIA_APP=OFF -DQUELMORIA_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

# The targets run side by side, each in its own scratch folder.
declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus"
  cp -R "$root/tests/fuzz/corpus/$t/." "$work/$t/corpus/"
  (cd "$work/$t" && TMPDIR="$work/$t" UBSAN_OPTIONS=print_stacktrace=1 \
     "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
     -artifact_prefix="$artifacts/$t-" corpus >log 2>&1) &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "fuzz: $t: $(grep -Eo 'Done [0-9]+ runs in [0-9]+ second' "$work/$t/log" | tail -1)s"
  else
    failed+=("$t")
    echo "fuzz: $t FAILED; the end of its log:"
    tail -n 60 "$work/$t/log"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: faults in ${failed[*]}; inputs in $artifacts"
  exit 1
fi
