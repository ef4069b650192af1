#!/usr/bin/env bash
# The installed program, from a built tree (default build/). Needs root: it runs the program as
# the unprivileged user nobody and installs the Debian package on this machine (meant for a
# throw-away CI machine; the package is purged again at the end).
#  1. `cmake --install` into a scratch DESTDIR under a prefix: the layout is complete and its
#     desktop entry, AppStream data, manual pages, icons and sound are well formed. nobody runs
#     the installed quorvane (virtual clock, offscreen) against the installed quorvane-sim on a
#     pty: it synchronizes, reads its sound from <prefix>/share/quorvane/ and writes DEVO.LOG,
#     DEVO.HIS and ZODAZUZI.LOG in ~/.local/state/quorvane/ (made 0700), never beside itself,
#     not even when nobody may write there.
#  2. `cpack -G DEB`: lintian finds no error and no warning. Installed with apt-get:
#     /usr/bin/quorvane and /usr/lib/quorvane/ZIZODI are root:quorvane 0750 with
#     cap_sys_time=p; /run/quorvane (the marker's place) is root:quorvane 1770; nobody cannot
#     run the program; nobody in the group quorvane runs it with the capability permitted but
#     not effective while idle, on the virtual clock. An administrator's override that makes
#     the program executable by all takes the capability away. Purged: the program, the
#     group, the runtime directory and the owner overrides go.
# quorvane always runs here with QUORVANE_CLOCK=virtual: never on the machine's clock.
#   bash scripts/test-install.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/demo-settings.sh
build=$(realpath "${1:-build}")
id=org.quorvane.Quorvane

if [ "$(id -u)" -ne 0 ]; then
  echo "test-install: needs root (runs the program as nobody, installs the package); skipped"
  exit 0
fi

scratch=$(mktemp -d)
chmod 755 "$scratch"
pids=()
installed_package=0
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ $installed_package = 1 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quorvane >/dev/null 2>&1 || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() { echo "test-install: FAILED: $*" >&2; exit 1; }

# Becomes a command run as nobody (group nogroup, plus the groups given in $as_groups) with
# only the environment given. It execs: call it in a subshell, `(as_nobody ...)` or
# `as_nobody ... &`, so that the process started is the command itself.
as_groups=""
as_nobody() {
  local groups=(--clear-groups)
  [ -n "$as_groups" ] && groups=(--groups "$as_groups")
  exec setpriv --reuid=nobody --regid=nogroup "${groups[@]}" env -i "$@"
}

# One session of a user: nobody with a home of its own runs <bin dir>/quorvane against
# <bin dir>/quorvane-sim on a pty until the first synchronization has written its DEVO.LOG line,
# then ends it with SIGTERM. Leaves the home in $home, the program's capability sets (from
# /proc while it ran) in $caps and, with $trace set, the program's file opens in $home/open.trace.
session() {
  local bin=$1 name=$2
  home=$scratch/$name
  install -d -o nobody -g nogroup -m 700 "$home" "$home/.config" "$home/.config/quorvane" \
    "$home/runtime"
  as_nobody "$bin/quorvane-sim" --ring-ms 1500 >"$home/sim.out" 2>"$home/sim.log" &
  local sim=$!
  pids+=("$sim")
  local pty=""
  for _ in $(seq 50); do
    pty=$(sed -n 's/^PTY //p' "$home/sim.out" | head -n 1)
    [ -n "$pty" ] && break
    sleep 0.1
  done
  [ -n "$pty" ] || fail "$name: the simulator did not start: $(cat "$home/sim.log")"
  write_demo_settings "$home/.config/quorvane/NUV.INI" "$pty"
  chown nobody:nogroup "$home/.config/quorvane/NUV.INI"
  local tracer=()
  [ -n "${trace:-}" ] && tracer=(strace -f --seccomp-bpf -qq -e trace=openat -o "$home/open.trace")
  as_nobody HOME="$home" XDG_RUNTIME_DIR="$home/runtime" PATH=/usr/bin:/bin \
    QT_QPA_PLATFORM=offscreen QUORVANE_CLOCK=virtual:offset=-7s \
    "${tracer[@]}" "$bin/quorvane" >"$home/quorvane.out" 2>&1 &
  local started=$!
  pids+=("$started")
  # The program itself, once setpriv and env have made way for it (under strace, its child).
  local prog=""
  for _ in $(seq 50); do
    for p in "$started" $(pgrep -P "$started" || true); do
      [ "$(cat "/proc/$p/comm" 2>/dev/null)" = quorvane ] && prog=$p
    done
    [ -n "$prog" ] && break
    sleep 0.1
  done
  [ -n "$prog" ] || fail "$name: quorvane did not start: $(cat "$home/quorvane.out")"
  pids+=("$prog")
  caps=$(grep -E '^Cap(Prm|Eff):' "/proc/$prog/status" | tr '\n' ' ')
  local state=$home/.local/state/quorvane
  for _ in $(seq 120); do
    [ -s "$state/DEVO.LOG" ] && break
    kill -0 "$prog" 2>/dev/null || break
    sleep 1
  done
  [ -s "$state/DEVO.LOG" ] || fail "$name: no DEVO.LOG line within 120 s in $state:
$(cat "$home/quorvane.out"; tail -n 20 "$home/sim.log")"
  kill -TERM "$prog"
  wait "$started" || true
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  echo "  $name: DEVO.LOG: $(cat "$state/DEVO.LOG")"
  # The data directory is nobody's alone, and holds what a synchronization writes.
  [ "$(stat -c '%U %a' "$state")" = "nobody 700" ] || fail "$name: $state is $(stat -c '%U %a' "$state")"
  for f in DEVO.LOG DEVO.HIS ZODAZUZI.LOG; do
    [ "$(stat -c %U "$state/$f" 2>/dev/null)" = nobody ] || fail "$name: no $f of nobody in $state"
  done
}

echo "-- cmake --install into a scratch root, run by nobody"
prefix=/opt/quorvane-test
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null
top=$root$prefix
expected=(bin/quorvane bin/quorvane-sim lib/quorvane/ZIZODI lib/tmpfiles.d/quorvane.conf
  libexec/quorvane/quorvane-headless
  lib/systemd/system/quorvane.service lib/systemd/system/quorvane-chrony.service
  share/quorvane/DEVO.WAV
  share/applications/$id.desktop share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/quorvane.1.gz share/man/man1/quorvane-sim.1.gz
  share/doc/quorvane/copyright share/doc/quorvane/changelog.gz)
for f in data/*; do [ -f "$f" ] && expected+=("share/quorvane/$(basename "$f")"); done
for size in 16 22 24 32 48 64 128 256; do
  png=share/icons/hicolor/${size}x$size/apps/$id.png
  expected+=("$png")
  file -b "$top/$png" | grep -q "PNG image data, $size x $size," || fail "$png is not $size x $size"
done
for f in "${expected[@]}"; do [ -f "$top/$f" ] || fail "not installed: $prefix/$f"; done
file -b "$top/share/quorvane/DEVO.WAV" | grep -q 'WAVE audio, Microsoft PCM, 16 bit, mono' ||
  fail "DEVO.WAV is no 16-bit PCM wave: $(file -b "$top/share/quorvane/DEVO.WAV")"
desktop-file-validate "$top/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net --explain "$top/share/metainfo/$id.metainfo.xml" >"$scratch/as.log" ||
  fail "AppStream data: $(cat "$scratch/as.log")"
for page in quorvane quorvane-sim; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$top/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page $page.1: $warnings"
done
# ZIZODI needs no right to report (virtual clock: never the machine's battery clock).
(as_nobody QUORVANE_CLOCK=virtual "$top/lib/quorvane/ZIZODI" S) >"$scratch/zizodi.out" 2>&1 ||
  fail "ZIZODI S as nobody: $(cat "$scratch/zizodi.out")"
grep -q '^ZIZODI S: ' "$scratch/zizodi.out" || fail "ZIZODI S: $(cat "$scratch/zizodi.out")"
# nobody may write beside the installed program: its data must still go to its state directory.
chown nobody "$top/bin"
trace=1 session "$top/bin" scratch-install
[ -z "$(ls -A "$top/bin" | grep -v -x -e quorvane -e quorvane-sim)" ] ||
  fail "files written beside the installed program: $(ls "$top/bin")"
grep -q "\"$top/share/quorvane/DEVO.WAV\", O_RDONLY.* = [0-9]" "$home/open.trace" ||
  fail "the sound was not read from $prefix/share/quorvane/: $(grep DEVO.WAV "$home/open.trace")"

echo "-- Debian package"
(cd "$build" && rm -f quorvane_*.deb && cpack -G DEB >"$scratch/cpack.log" 2>&1) ||
  fail "cpack: $(tail -n 20 "$scratch/cpack.log")"
deb=$(ls "$build"/quorvane_*.deb)
echo "  $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
lintian_ok=1
lintian --fail-on error,warning --display-info "$deb" >"$scratch/lintian.log" 2>&1 || lintian_ok=0
grep -v '^running with root' "$scratch/lintian.log" | sed 's/^/  lintian: /' || true
[ $lintian_ok = 1 ] || fail "lintian"
if dpkg-query -W -f='${Status}' quorvane 2>/dev/null | grep -q installed || getent group quorvane >/dev/null; then
  fail "quorvane is installed, or a group quorvane exists, on this machine already: not touching them"
fi
installed_package=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1 ||
  fail "apt-get install: $(tail -n 20 "$scratch/apt.log")"
gid=$(getent group quorvane | cut -d: -f3)
[ -n "$gid" ] && [ "$gid" -lt 1000 ] || fail "no system group quorvane (gid '$gid')"
[ "$(stat -c '%U:%G %a' /usr/bin/quorvane)" = "root:quorvane 750" ] ||
  fail "/usr/bin/quorvane is $(stat -c '%U:%G %a' /usr/bin/quorvane)"
getcap /usr/bin/quorvane | grep -q 'cap_sys_time=p$' || fail "capability: '$(getcap /usr/bin/quorvane)'"
echo "  $(getcap /usr/bin/quorvane), $(stat -c '%U:%G %a' /usr/bin/quorvane)"
# The services are installed, not enabled, and well formed where systemd can say so.
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /lib/systemd/system/quorvane.service \
    /lib/systemd/system/quorvane-chrony.service >"$scratch/verify.log" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$scratch/verify.log")"
fi
[ ! -e /etc/systemd/system/multi-user.target.wants/quorvane.service ] ||
  fail "the package enabled quorvane.service"

zizodi=/usr/lib/quorvane/ZIZODI
[ "$(stat -c '%U:%G %a' $zizodi)" = "root:quorvane 750" ] || fail "$zizodi is $(stat -c '%U:%G %a' $zizodi)"
getcap $zizodi | grep -q 'cap_sys_time=p$' || fail "capability of ZIZODI: '$(getcap $zizodi)'"
[ "$(stat -c '%U:%G %a %F' /run/quorvane)" = "root:quorvane 1770 directory" ] ||
  fail "/run/quorvane is $(stat -c '%U:%G %a %F' /run/quorvane 2>&1)"
# An administrator's override that lets everyone run the program: no capability, and why.
dpkg-statoverride --remove /usr/bin/quorvane
dpkg-statoverride --update --add root root 0755 /usr/bin/quorvane
/var/lib/dpkg/info/quorvane.postinst configure >"$scratch/postinst.out" 2>&1 || fail "postinst: $(cat "$scratch/postinst.out")"
[ -z "$(getcap /usr/bin/quorvane)" ] || fail "a program anyone may run kept '$(getcap /usr/bin/quorvane)'"
grep -q 'executable by every user' "$scratch/postinst.out" || fail "postinst said: $(cat "$scratch/postinst.out")"
dpkg-statoverride --remove /usr/bin/quorvane
dpkg-statoverride --update --add root quorvane 0750 /usr/bin/quorvane
/var/lib/dpkg/info/quorvane.postinst configure >"$scratch/postinst.out" 2>&1 || fail "postinst: $(cat "$scratch/postinst.out")"
getcap /usr/bin/quorvane | grep -q 'cap_sys_time=p$' || fail "capability after 0750: '$(getcap /usr/bin/quorvane)'"
# (On the virtual clock, should it run after all.)
(as_nobody HOME="$scratch" QT_QPA_PLATFORM=offscreen QUORVANE_CLOCK=virtual \
  timeout 10 /usr/bin/quorvane) >"$scratch/denied.out" 2>&1 && fail "nobody outside the group ran quorvane"
grep -q 'Permission denied' "$scratch/denied.out" || fail "nobody: $(cat "$scratch/denied.out")"
as_groups=quorvane session /usr/bin group-member
# CAP_SYS_TIME is bit 25: permitted, raised into the effective set only around a change. A
# container whose bounding set lacks it cannot grant it to any file.
prm=$(sed -n 's/.*CapPrm:[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$caps")
eff=$(sed -n 's/.*CapEff:[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$caps")
if (( 0x$(sed -n 's/^CapBnd:[[:space:]]*//p' /proc/self/status) & 0x2000000 )); then
  [ "$prm" = 0000000002000000 ] && [ "$eff" = 0000000000000000 ] ||
    fail "capabilities of the running program: '$caps'"
else
  echo "  CAP_SYS_TIME is outside this machine's bounding set: the running program's capabilities are not judged"
fi
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quorvane >"$scratch/apt.log" 2>&1 ||
  fail "apt-get purge: $(tail -n 20 "$scratch/apt.log")"
installed_package=0
[ ! -e /usr/bin/quorvane ] || fail "/usr/bin/quorvane is still there after the purge"
! getent group quorvane >/dev/null || fail "the group quorvane is still there after the purge"
! dpkg-statoverride --list /usr/bin/quorvane >/dev/null || fail "the owner override is still there"
! dpkg-statoverride --list /usr/lib/quorvane/ZIZODI >/dev/null || fail "ZIZODI's owner override is still there"
[ ! -e /run/quorvane ] || fail "/run/quorvane is still there after the purge"
echo "test-install: passed"
