#!/usr/bin/env bash
# Runs the classic elements benchmark on a private display and session bus when none is
# set. Arguments go to the benchmark (--rounds N).
set -euo pipefail
exec bash "$(dirname "$0")/../with_display.sh" classic_elements_bench "$@"
