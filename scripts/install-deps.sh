#!/usr/bin/env bash
# Installs the Debian packages listed in packages.txt that are not installed yet. A line
# "PACKAGE COMMAND" installs the package only when COMMAND is not on the PATH either (npm comes
# with some Node.js builds whose package conflicts with Debian's npm).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t wanted < <(grep -vE '^\s*(#|$)' "$here/packages.txt")
missing=()
for line in "${wanted[@]}"; do
  read -r pkg command _ <<<"$line"
  if [ -n "${command:-}" ] && command -v "$command" >/dev/null 2>&1; then
    continue
  fi
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Packages must not start their services (Dovecot) on install: the tests start their own.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null && $sudo chmod +x "$policy" && made_policy=1
fi
$sudo apt-get update -qq
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
[ "$made_policy" -eq 1 ] && $sudo rm -f "$policy"
exit 0
