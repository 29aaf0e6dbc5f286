#!/usr/bin/env bash
# Runs the first-frame benchmark: installs the mpv program when it is missing (it is
# only the peer measured against, so it is not among the build packages) and runs it on a
# private X display and session bus when none is set. Arguments go to the benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v mpv >/dev/null; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends mpv ||
    { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends mpv; }
fi
exec bash "$root/bench/with_display.sh" mpv_first_frame_bench "$@"
