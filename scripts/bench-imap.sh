#!/usr/bin/env bash
# Runs a benchmark that needs the test Dovecot: builds the target (build/main), starts a Dovecot
# of its own and runs the binary with the peers' description.
# Usage: scripts/bench-imap.sh <target> <binary under build/main> [benchmark arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="$1"
binary="$2"
shift 2
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/main" -G Ninja -DMERVOK_TESTING=ON -DMERVOK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build/main" --target "$target"
run="$(mktemp -d /tmp/mervok-bench-peers.XXXXXX)"
trap '"$root/scripts/peers/stop" "$run" || true; rm -rf "$run"' EXIT
"$root/scripts/peers/start" "$run" imap
MERVOK_TEST_PEERS="$run/peers.json" "$root/build/main/$binary" "$@"
