#!/usr/bin/env bash
# Runs the playlist benchmark against its npm peers, installed here into a temporary
# folder of the run's own (nothing goes into the source checkout) and removed after it.
# A peer that cannot be installed is reported by the benchmark. Arguments go to it.
set -euo pipefail
peers=$(mktemp -d /tmp/lumivo-m3u-peers.XXXXXX)
trap 'rm -rf "$peers"' EXIT
if command -v npm >/dev/null; then
  npm install --no-audit --no-fund --loglevel=error --prefix "$peers" \
    @iptv/playlist@1.2.1 iptv-playlist-parser@0.15.2 ||
    echo "npm could not install the peer parsers" >&2
else
  echo "npm is missing: the peer parsers are not installed" >&2
fi
LUMIVO_BENCH_PEERS="$peers" bash "$(dirname "$0")/../../scripts/bench.sh" bench_m3u "$@"
