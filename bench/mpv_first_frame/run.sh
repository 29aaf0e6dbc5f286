#!/usr/bin/env bash
# Runs the first-frame benchmark: installs the mpv program when it is missing (it is
# only the peer measured against, so it is not among the build packages) and starts a
# private X display when none is set. Arguments go to the benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v mpv >/dev/null; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends mpv ||
    { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends mpv; }
fi
if [ -z "${DISPLAY:-}" ]; then
  scratch=$(mktemp -d /tmp/lumivo-bench.XXXXXX)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$scratch/display")"
fi
# A desktop session has a session bus, which the toolkit's accessibility bridge joins at
# the first item it lays out. Without one, D-Bus starts a bus of its own for the display
# ("autolaunch") in the measured program, and that bus outlives the display.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash "$root/scripts/bench.sh" mpv_first_frame_bench "$@"
else
  bash "$root/scripts/bench.sh" mpv_first_frame_bench "$@"
fi
