#!/usr/bin/env bash
# The quick checks, in a few seconds and without a build: C++ formatting, the front end's ESLint,
# Prettier and type check, which library includes which, and the coroutine rule. clang-tidy needs a
# compile database and runs separately (scripts/clang-tidy.sh). Each check also runs alone.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
failed=()

run() {
  local name="$1"
  shift
  if ! "$@"; then failed+=("$name"); fi
}

run "C++ format (scripts/check-format.sh --fix)" "$root/scripts/check-format.sh"
run "layers (scripts/check-layers.py)" python3 "$root/scripts/check-layers.py"
run "co_await rule (scripts/check-co-await.py)" python3 "$root/scripts/check-co-await.py"
run "co_await self-test" python3 "$root/scripts/check-co-await.py" --self-test
run "front end lint (cd ui && npm run format)" bash -c "cd '$root/ui' && npm run --silent lint"
run "front end types (cd ui && npm run typecheck)" bash -c "cd '$root/ui' && npm run --silent typecheck"

if [[ ${#failed[@]} -gt 0 ]]; then
  printf 'lint: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "lint: all checks passed"
