#!/usr/bin/env bash
# Runs the first-frame benchmark of the program's window on a private X display and
# session bus when none is set. Arguments go to the benchmark.
set -euo pipefail
exec bash "$(dirname "$0")/../with_display.sh" app_first_frame_bench "$@"
