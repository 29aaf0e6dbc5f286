#!/usr/bin/env bash
# Installs the mpv program when it is missing: the benchmarks that play video measure
# against it, and it is only that peer, so it is not among the build packages.
set -euo pipefail
if ! command -v mpv >/dev/null; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends mpv ||
    { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends mpv; }
fi
