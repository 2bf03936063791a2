#!/usr/bin/env bash
# The sending benchmark in one command: builds it (build/main), starts an SMTP server and a
# Dovecot of its own and prints each figure beside its reference.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/main" -G Ninja -DMERVOK_TESTING=ON -DMERVOK_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build/main" --target send_bench
run="$(mktemp -d /tmp/mervok-bench-peers.XXXXXX)"
trap '"$root/scripts/peers/stop" "$run" || true; rm -rf "$run"' EXIT
"$root/scripts/peers/start" "$run" imap smtp
MERVOK_TEST_PEERS="$run/peers.json" "$root/build/main/bench/send/send_bench" "$@"
