#!/usr/bin/env bash
# Runs the home and search benchmark on a private display and session bus when none is
# set. Arguments go to the benchmark (--runs N).
set -euo pipefail
exec bash "$(dirname "$0")/../with_display.sh" home_search_bench "$@"
