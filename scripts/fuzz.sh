#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one for a fixed time.
#   scripts/fuzz.sh <target> [seconds] [corpus/seed folders...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1; seconds=${2:-60}; shift $(( $# > 1 ? 2 : 1 ))
bash "$root/scripts/setup.sh"
build="$root/build/fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMIVO_BUILD_FUZZ=ON -DLUMIVO_BUILD_TESTS=OFF -DLUMIVO_TEST_HOOKS=ON >/dev/null
cmake --build "$build" --target "$target"
corpus="$build/corpus/$target"; mkdir -p "$corpus"
export ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp"
exec "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "$@"
