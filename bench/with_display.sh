#!/usr/bin/env bash
# Builds and runs one benchmark that shows a window (scripts/bench.sh <target> [args...])
# on a private X display when none is set, inside a session bus as a desktop has one
# (bench/in_session.sh: with an unlocked keyring): without the bus D-Bus autolaunches a
# bus of its own for the display in the measured program (the toolkit's accessibility
# bridge joins one at the first item laid out), and that bus outlives the display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  scratch=$(mktemp -d /tmp/lumivo-bench.XXXXXX)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true; rm -rf "$scratch"' EXIT
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$scratch/display")"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- bash "$root/bench/in_session.sh" "$@"
else
  bash "$root/scripts/bench.sh" "$@"
fi
