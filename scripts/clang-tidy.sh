#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over the project's own sources of a build folder's compile database,
# in parallel; any finding fails. Usage: scripts/clang-tidy.sh [build folder] [file regex]
# (default build/san, every file), e.g. scripts/clang-tidy.sh build/dev 'src/engine/imap/'.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/san}"
files="${2:-}"
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "clang-tidy: no $build/compile_commands.json: configure and build that folder first" >&2
  exit 1
fi
# Our files only: not the generated asset table, not what a build folder holds. The file regex
# is searched in the whole path, so 'src/engine/imap/' and 'engine/imap/' both select that folder.
pattern="^$root/(?=(src|tests|bench|tools)/).*(${files})"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
run-clang-tidy-14 -quiet -p "$build" -j "${MERVOK_TIDY_JOBS:-$(nproc)}" \
  -extra-arg=-Wno-unknown-warning-option "$pattern" >"$log" 2>&1 || status=$?
# Only the findings, not the progress lines or the "N warnings generated" counts.
grep -E '(warning|error): ' "$log" | sort -u || true
if [[ $status -ne 0 ]]; then
  echo "clang-tidy: findings above (checks in .clang-tidy)" >&2
  exit 1
fi
echo "clang-tidy: no findings"
