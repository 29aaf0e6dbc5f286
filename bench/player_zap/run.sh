#!/usr/bin/env bash
# Runs the channel-change benchmark against the mpv program (installed when missing) on a
# private X display and session bus when none is set. Arguments go to the benchmark.
set -euo pipefail
bench=$(cd "$(dirname "$0")/.." && pwd)
bash "$bench/need_mpv.sh"
exec bash "$bench/with_display.sh" player_zap_bench "$@"
