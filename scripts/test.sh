#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, and runs every test
# under Xvfb with a private D-Bus session and a real, unlocked gnome-keyring.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build="$root/build/test"
# Let ccache reuse objects across checkouts of the tree (CI clones afresh).
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMIVO_SANITIZE=ON -DLUMIVO_TEST_HOOKS=ON >/dev/null
# LUMIVO_JOBS caps the build and ctest jobs (default: every core), for a machine shared
# with other builds.
export LUMIVO_JOBS=${LUMIVO_JOBS:-$(nproc)}
cmake --build "$build" -j "$LUMIVO_JOBS"

# With LUMIVO_RELEASE_TESTS=1 (CI sets it), the page tests and the end-to-end journeys
# once more in the release configuration (optimised, no sanitizers, the test switches
# compiled in): the program as it ships, where faults that the sanitizers' padded heap
# hides show. Only what those tests need is built there; ctest arguments given pick
# among these tests too. The benchmarks are built there as well (not run), so a
# benchmark that stops building is seen.
release=""
if [ "${LUMIVO_RELEASE_TESTS:-0}" = 1 ]; then
  release="$root/build/release"
  cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMIVO_SANITIZE=OFF \
    -DLUMIVO_TEST_HOOKS=ON -DLUMIVO_BUILD_BENCH=ON >/dev/null
  cmake --build "$release" -j "$LUMIVO_JOBS" --target journey_tests benchmarks
fi
status=0
dbus-run-session -- bash "$root/scripts/test-session.sh" "$build" "$@" || status=$?
if [ -n "$release" ]; then
  echo "Release configuration: page tests and end-to-end journeys"
  dbus-run-session -- bash "$root/scripts/test-session.sh" "$release" -L journey "$@" || status=$?
fi
exit "$status"
