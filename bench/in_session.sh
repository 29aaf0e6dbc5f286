#!/usr/bin/env bash
# Inside the benchmark's session bus: an unlocked keyring, as a desktop has, then the
# benchmark (scripts/bench.sh <target> [args...]). Without the keyring each read of the
# secure store starts one that fails to ask for its password, a wait no user's start has.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
LUMIVO_KEYRING_DATA=$(mktemp -d /tmp/lumivo-keyring.XXXXXX)
source "$root/scripts/keyring.sh"
trap 'if [ -n "$keyring" ]; then kill $keyring 2>/dev/null || true; fi; rm -rf "$LUMIVO_KEYRING_DATA"' EXIT
bash "$root/scripts/bench.sh" "$@"
