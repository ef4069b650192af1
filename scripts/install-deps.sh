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
  # the stand-in RealtimeKit service of the reader priority test
  python3-dbus python3-gi
  # chronyd and chronyc of the reference-clock test (unpacked below, never installed) need these
  libcap2 libedit2 libgnutls30 libnettle8 libseccomp2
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

# chronyd for the reference-clock test, unpacked from its package: installing the package would
# start a daemon that disciplines this machine's clock. The test runs it with -x (the clock is
# never touched) and, as root, without CAP_SYS_TIME.
chrony_dir=/opt/quorvane-test/chrony
if [ ! -x "$chrony_dir/usr/sbin/chronyd" ] || [ ! -x "$chrony_dir/usr/bin/chronyc" ]; then
  echo "Unpacking chrony into $chrony_dir (not installed, no daemon started)"
  scratch=$(mktemp -d)
  chmod 0755 "$scratch"
  if ! (cd "$scratch" && apt-get download -qq chrony >/dev/null 2>&1); then
    $SUDO apt-get update -qq
    (cd "$scratch" && apt-get download -qq chrony >/dev/null 2>&1)
  fi
  $SUDO mkdir -p "$chrony_dir"
  $SUDO dpkg-deb -x "$scratch"/chrony_*.deb "$chrony_dir"
  rm -rf "$scratch"
fi
