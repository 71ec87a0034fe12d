#!/usr/bin/env bash
# Installs the Debian packages the project needs. Each folder names what its code uses in
# an apt-packages.txt beside it (one package a line, '#' starts a comment); the build tools
# are in scripts/apt-packages.txt. Quiet and quick when everything is already there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t wanted < <(find "$top" -name apt-packages.txt -not -path '*/build*/*' -not -path '*/.git/*' -print0 \
  | xargs -0 cat | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
