#!/usr/bin/env bash
# Runs the movie and series benchmark with a session bus and an unlocked keyring (the
# series list's secret lives there), on a private X display when none is set
# (with_display.sh). Arguments go to the benchmark.
set -euo pipefail
if [ -z "${LUMIVO_BENCH_SESSION:-}" ]; then
  export LUMIVO_BENCH_SESSION=1
  exec dbus-run-session -- bash "$0" "$@"
fi
before=$(pgrep -x gnome-keyring-d || true)
eval "$(echo lumivo-bench | gnome-keyring-daemon --unlock --components=secrets)"
keyring=$(comm -13 <(echo "$before" | sort) <(pgrep -x gnome-keyring-d | sort) || true)
trap '[ -n "$keyring" ] && kill $keyring 2>/dev/null || true' EXIT
bash "$(dirname "$0")/../with_display.sh" vod_browser_bench "$@"
