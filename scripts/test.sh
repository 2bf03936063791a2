#!/usr/bin/env bash
# Builds and runs every test: unit tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the integration and end-to-end tests against real peers on loopback.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/setup.sh"

common=(-G Ninja -DMERVOK_TESTING=ON -DMERVOK_WERROR=ON)

cmake -S "$root" -B "$root/build/san" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DMERVOK_SANITIZE=ON
cmake --build "$root/build/san"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/san" -L unit -j "$jobs" --output-on-failure

cmake -S "$root" -B "$root/build/main" "${common[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build/main"
ctest --test-dir "$root/build/main" -LE unit -j "$jobs" --output-on-failure
