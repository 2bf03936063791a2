#!/usr/bin/env bash
# Installs what this checkout needs and is missing: the Debian packages listed in
# scripts/debian-packages.txt, Node.js with npm, and the front end's npm packages.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = "installed" ]
}

missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  installed "$pkg" || missing+=("$pkg")
done < "$root/scripts/debian-packages.txt"
# Node.js may come from another source than Debian, with npm inside it.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Front-end packages, reinstalled only when the lock file changed since the last install.
for dir in "$root/ui"; do
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.package-lock.json"
  if [ ! -f "$stamp" ] || [ "$dir/package-lock.json" -nt "$stamp" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund)
  fi
done
