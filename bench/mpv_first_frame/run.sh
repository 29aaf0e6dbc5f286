#!/usr/bin/env bash
# Runs the first-frame benchmark against the mpv program (installed when missing) on a
# private X display and session bus when none is set. Arguments go to the benchmark.
set -euo pipefail
bench=$(cd "$(dirname "$0")/.." && pwd)
bash "$bench/need_mpv.sh"
exec bash "$bench/with_display.sh" mpv_first_frame_bench "$@"
