#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it in a window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DQUELMORIA_BENCH=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target quelmoria
exec "$root/build/app/quelmoria" "$@"
