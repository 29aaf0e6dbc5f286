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
exec dbus-run-session -- bash "$root/scripts/test-session.sh" "$build" "$@"
