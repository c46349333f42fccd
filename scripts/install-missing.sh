#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet,
# with sudo when not root; nothing at all (not even apt-get update) when every
# one is there.
#
#   scripts/install-missing.sh [--no-recommends] PACKAGE...
set -euo pipefail
apt_options=()
if [ "${1:-}" = --no-recommends ]; then
    apt_options=(--no-install-recommends)
    shift
fi
missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${apt_options[@]}" "${missing[@]}"
