#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs one: scripts/bench.sh <target> [args...]
# The test-only switches are compiled in: benchmarks drive them (lighter roots, traces).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1; shift
bash "$root/scripts/setup.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIVO_BUILD_BENCH=ON -DLUMIVO_BUILD_TESTS=OFF \
  -DLUMIVO_TEST_HOOKS=ON >/dev/null
cmake --build "$build" --target "$target"
exec "$build/bench/$target" "$@"
