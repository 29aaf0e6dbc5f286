#!/usr/bin/env bash
# Runs inside the private D-Bus session: keyring, X server, then ctest.
set -euo pipefail
build=$1; shift
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d /tmp/lumivo-tests.XXXXXX)
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"; chmod 700 "$XDG_RUNTIME_DIR"

# A real Secret Service, unlocked with a test password.
source "$root/scripts/keyring.sh"

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$scratch/display")"
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  [ -n "$keyring" ] && kill $keyring 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The sanitizers' settings, for a build that has them (the release tests run without).
if grep -q '^LUMIVO_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0"
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/sanitizer/ubsan.supp"
fi
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${LUMIVO_JOBS:-$(nproc)}" "$@"
