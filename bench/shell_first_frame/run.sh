#!/usr/bin/env bash
# Runs the shell's first-frame benchmark as a desktop starts the program: on an X
# display (a private Xvfb when none is set), with a session bus and an unlocked
# keyring, which the start-up screen reads. Arguments go to the benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${LUMIVO_BENCH_SESSION:-}" ]; then
  export LUMIVO_BENCH_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi
scratch=$(mktemp -d /tmp/lumivo-bench.XXXXXX)
cleanup() {
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "${keyring:-}" ] && kill $keyring 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
before=$(pgrep -x gnome-keyring-d || true)
eval "$(echo lumivo-bench | gnome-keyring-daemon --unlock --components=secrets)"
keyring=$(comm -13 <(echo "$before" | sort) <(pgrep -x gnome-keyring-d | sort) || true)
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(cat "$scratch/display")"
fi
bash "$root/scripts/bench.sh" shell_first_frame_bench "$@"
