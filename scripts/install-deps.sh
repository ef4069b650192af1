#!/usr/bin/env bash
# Installs everything Quorvane needs to build, test and run on Debian 12.
# Idempotent: when every package is already there it prints nothing and does nothing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config libgtest-dev libgmock-dev
  qt6-base-dev libcap-dev libasound2-dev
  fonts-liberation xvfb xauth clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
