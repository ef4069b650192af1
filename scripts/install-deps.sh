#!/usr/bin/env bash
# Installs everything Quorvane needs to build, test and run on Debian 12, and generates the
# de_DE.UTF-8 locale the tests use to check that numbers keep their decimal point under a
# comma locale. Idempotent: when everything is already there it prints nothing and does nothing.
set -euo pipefail

# libqt6opengl6-dev: Qt Charts' CMake package needs Qt's OpenGL one, which qt6-charts-dev does
# not bring along.
packages=(
  cmake g++ make pkg-config libgtest-dev libgmock-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libcap-dev libasound2-dev
  fonts-liberation xvfb xauth xdotool clang-format locales dbus-daemon
  # the install layout and the Debian package (packaging/, scripts/test-install.sh): the icon
  # renderer, the package tools and checkers, and what the package depends on
  librsvg2-bin dpkg-dev lintian file desktop-file-utils appstream man-db strace procps
  adduser libcap2-bin qt6-qpa-plugins
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# A comma locale for the tests ("de_DE.utf8" is how locale -a lists it).
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  if grep -q '^[#[:space:]]*de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^[#[:space:]]*\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  else
    echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
