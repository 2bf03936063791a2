#!/usr/bin/env bash
# Checks that every C++ file of the repository is formatted by .clang-format (clang-format 14).
# With --fix it formats them in place instead. Prints the files that differ and fails on any.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
format="${CLANG_FORMAT:-clang-format-14}"
fix=0
[[ "${1:-}" == "--fix" ]] && fix=1

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  '*.cpp' '*.hpp' '*.h' '*.cc' | grep -v '^build/' || true)
[[ ${#files[@]} -eq 0 ]] && exit 0

if [[ $fix -eq 1 ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 20 "$format" -i
  exit 0
fi

# One clang-format a file, in parallel; each prints the name of a file that differs.
bad="$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -I{} \
  sh -c '"$0" "$1" | cmp -s - "$1" || echo "not formatted: $1"' "$format" {})"
if [[ -n "$bad" ]]; then
  echo "$bad"
  echo "Run scripts/check-format.sh --fix to format them." >&2
  exit 1
fi
