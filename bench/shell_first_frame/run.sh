#!/usr/bin/env bash
# Runs the shell's first-frame benchmark as a desktop starts the program: with a session
# bus and an unlocked keyring, which the start-up screen reads, on a private X display
# when none is set (with_display.sh). Arguments go to the benchmark.
set -euo pipefail
if [ -z "${LUMIVO_BENCH_SESSION:-}" ]; then
  export LUMIVO_BENCH_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi
before=$(pgrep -x gnome-keyring-d || true)
eval "$(echo lumivo-bench | gnome-keyring-daemon --unlock --components=secrets)"
keyring=$(comm -13 <(echo "$before" | sort) <(pgrep -x gnome-keyring-d | sort) || true)
trap '[ -n "$keyring" ] && kill $keyring 2>/dev/null || true' EXIT
bash "$(dirname "$0")/../with_display.sh" shell_first_frame_bench "$@"
