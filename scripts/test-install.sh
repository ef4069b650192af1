#!/usr/bin/env bash
# The installed program, from a built tree (default build/, with the probe libraries of
# tests/install_probes built). Needs root: it runs the program as the unprivileged user nobody
# and installs the Debian package on this machine (meant for a throw-away CI machine; the package
# is purged again at the end).
#  1. `cmake --install` into a scratch DESTDIR under a prefix: the layout is complete and its
#     desktop entry, AppStream data, manual pages, icons and sound are well formed; the AppStream
#     data and the copyright file say GPL-3.0-or-later, COPYING is the GPL's text and no
#     placeholder licence is left. The owner,
#     mode and capability steps the README gives for an install from source, with nobody's group
#     nogroup standing in for quorvane: then the clock helper holds exactly cap_sys_time=p and the
#     program and ZIZODI hold nothing. nobody runs the installed quorvane (virtual clock,
#     offscreen) against the installed quorvane-sim on a pty: it synchronizes, reads its sound
#     from <prefix>/share/quorvane/ and writes DEVO.LOG, DEVO.HIS and ZODAZUZI.LOG in
#     ~/.local/state/quorvane/ (made 0700), never beside itself, not even when nobody may write
#     there.
#  2. `cpack -G DEB`: lintian finds no error and no warning. Installed with apt-get:
#     /usr/bin/quorvane, /usr/lib/quorvane/ZIZODI and /usr/libexec/quorvane/quorvane-clock are
#     root:quorvane 0750; the helper alone holds cap_sys_time=p, and the post-install step takes
#     away a capability an earlier install gave the program or ZIZODI; /run/quorvane (the
#     marker's place) is root:quorvane 1770; nobody can run neither program nor helper. An
#     administrator's override that makes the helper executable by all takes its capability
#     away. nobody in the group quorvane runs the program (virtual clock) in two sessions that
#     plant code of the user's through Qt's and ALSA's configuration: a Qt generic plugin
#     (QT_PLUGIN_PATH, QT_QPA_GENERIC_PLUGINS), a style (QT_STYLE_OVERRIDE) and a sound plugin in
#     ~/.asoundrc; then a platform plugin (QT_QPA_PLATFORM_PLUGIN_PATH, QT_QPA_PLATFORM) and an
#     alsa.conf of the user's (ALSA_CONFIG_PATH). Each probe must be loaded by the program, see
#     neither CAP_SYS_TIME permitted nor effective, and never be in the clock helper (the
#     program's child); the program's threads hold no capability at all, the helper
#     cap_sys_time permitted and nothing effective while idle, and it ends with the program.
#     Purged: the program, the group, the runtime directory and the owner overrides go.
# The checks of who holds the right are gathered: each fault is said as it is found, the run
# goes on, and the script fails at its end when there was any.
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
problems=()
problem() {
  echo "test-install: FAULT: $*" >&2
  problems+=("$*")
}

# CAP_SYS_TIME is bit 25 of the capability sets. A container whose bounding set lacks it
# cannot grant it to any file.
sys_time=0x2000000
bounding_has_sys_time=0
(( 0x$(sed -n 's/^CapBnd:[[:space:]]*//p' /proc/self/status) & sys_time )) && bounding_has_sys_time=1
helper_path=libexec/quorvane/quorvane-clock
probes=$build/install_probes
for f in generic/libquorvane_probe_generic.so styles/libquorvane_probe_style.so \
  platforms/libquorvane_probe_platform.so alsa/libquorvane_probe_alsa.so; do
  [ -f "$probes/$f" ] || fail "no $probes/$f: build the target install_probes"
done

# expect_capability <file> <capability or "">: what getcap says of the file, exactly.
expect_capability() {
  local file=$1 want=$2 got
  got=$(getcap "$file" 2>&1 | sed "s|^$file ||")
  [ "$got" = "$want" ] || problem "capability of $file: '$got', not '$want'"
}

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
# then ends it with SIGTERM. The variables in the array $session_env are added to the program's
# environment, after the session's own. Leaves the home in $home, the program's process id in
# $prog, its capability sets (from /proc, at its start) in $caps, each thread's sets just before
# its end in $home/program.caps, the process ids of its clock helpers (its children that run
# quorvane-clock) then in $helpers, each one's sets in $home/helper.<pid>.caps and its mapped
# files in $home/helper.<pid>.maps, and, with $trace set, the program's file opens in
# $home/open.trace. A helper still running a few seconds after the program ended is a fault.
session_env=()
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
    QT_QPA_PLATFORM=offscreen QUORVANE_CLOCK=virtual:offset=-7s "${session_env[@]}" \
    "${tracer[@]}" "$bin/quorvane" >"$home/quorvane.out" 2>&1 &
  local started=$!
  pids+=("$started")
  # The program itself, once setpriv and env have made way for it (under strace, its child).
  prog=""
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
  # Everything the run loads is loaded now (the sound has played): who holds what.
  for task in /proc/"$prog"/task/*; do
    echo "$(basename "$task") $(grep -E '^Cap(Prm|Eff):' "$task/status" | tr -s '\t\n' '  ')"
  done >"$home/program.caps"
  # A helper is known by its name, or by its file should it have started itself again through
  # /proc/self/exe (which names the process "exe").
  helpers=""
  for child in $(pgrep -P "$prog" || true); do
    if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = quorvane-clock ] ||
      [ "$(basename "$(readlink "/proc/$child/exe" 2>/dev/null)")" = quorvane-clock ]; then
      helpers+=" $child"
    fi
  done
  for helper in $helpers; do
    grep -E '^Cap(Prm|Eff|Inh|Amb):' "/proc/$helper/status" | tr -s '\t\n' '  ' >"$home/helper.$helper.caps"
    cat "/proc/$helper/maps" >"$home/helper.$helper.maps"
  done
  kill -TERM "$prog"
  wait "$started" || true
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  for helper in $helpers; do
    for _ in $(seq 30); do kill -0 "$helper" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$helper" 2>/dev/null; then
      problem "$name: the clock helper $helper still runs after the program ended"
      kill -KILL "$helper" 2>/dev/null || true
    fi
  done
  echo "  $name: DEVO.LOG: $(cat "$state/DEVO.LOG")"
  # What the serial reader got (real-time directly, through RealtimeKit, or the fallback): the
  # program says it once on its standard error.
  local priority
  priority=$(grep -m 1 'the serial reader runs' "$home/quorvane.out" || true)
  [ -n "$priority" ] || problem "$name: the program did not say what its serial reader runs with"
  echo "  $name: ${priority#quorvane scheduling: }"
  # The data directory is nobody's alone, and holds what a synchronization writes.
  [ "$(stat -c '%U %a' "$state")" = "nobody 700" ] || fail "$name: $state is $(stat -c '%U %a' "$state")"
  for f in DEVO.LOG DEVO.HIS ZODAZUZI.LOG; do
    [ "$(stat -c %U "$state/$f" 2>/dev/null)" = nobody ] || fail "$name: no $f of nobody in $state"
  done
}

# After a session: no thread of the program held any capability, and its clock helper ran,
# holding cap_sys_time permitted (where the machine can grant it) and nothing effective.
check_session_rights() {
  local name=$1
  if grep -v -E 'CapPrm: 0+ CapEff: 0+ *$' "$home/program.caps" >"$home/program.caps.bad"; then
    problem "$name: threads of the running program hold capabilities: $(cat "$home/program.caps.bad")"
  fi
  [ -n "$helpers" ] || problem "$name: the program ran no clock helper (quorvane-clock) as its child"
  for helper in $helpers; do
    local prm eff
    prm=$(sed -n 's/.*CapPrm: \([0-9a-f]*\).*/\1/p' "$home/helper.$helper.caps")
    eff=$(sed -n 's/.*CapEff: \([0-9a-f]*\).*/\1/p' "$home/helper.$helper.caps")
    local want=0000000000000000
    [ $bounding_has_sys_time = 1 ] && want=0000000002000000
    [ "$prm" = $want ] && [ "$eff" = 0000000000000000 ] ||
      problem "$name: the idle clock helper holds: $(cat "$home/helper.$helper.caps")"
  done
}

# plant_probes <session name> <kind>...: puts copies of the probe libraries where nobody's home
# of that session keeps them (<home>/probes/<kind>/, nobody's), without logs yet.
plant_probes() {
  local dir=$scratch/$1
  shift
  install -d -o nobody -g nogroup -m 700 "$dir" "$dir/probes"
  for kind in "$@"; do
    local from=$kind
    case $kind in alsa-*) from=alsa ;; esac
    install -d -o nobody -g nogroup -m 755 "$dir/probes/$kind"
    install -o nobody -g nogroup -m 644 "$probes/$from"/*.so "$dir/probes/$kind/"
  done
}

# check_probes <session name> <probe log>...: each log has a line of the program (the probe was
# loaded by it: else this proves nothing); no line shows CAP_SYS_TIME permitted or effective,
# nor comes from a clock helper; no helper of the session has a probe library mapped.
check_probes() {
  local name=$1
  shift
  for log in "$@"; do
    local probe=${log#"$home/probes/"}
    probe=${probe%.log}
    if [ ! -s "$log" ]; then
      problem "$name: the probe $probe was never loaded: that way in is not tried"
      continue
    fi
    grep -q "^[^ ]* $prog quorvane " "$log" ||
      problem "$name: the probe $probe was not loaded by the program (pid $prog): $(cat "$log")"
    echo "  $name: $probe: $(sort -u "$log" | tr '\n' ' ')"
    local line_probe pid comm prm eff
    while read -r line_probe pid comm prm eff; do
      prm=${prm#CapPrm=}
      eff=${eff#CapEff=}
      if ! [[ $prm =~ ^[0-9a-f]+$ && $eff =~ ^[0-9a-f]+$ ]] || (( (0x$prm | 0x$eff) & sys_time )); then
        problem "$name: $line_probe ran in $comm ($pid) with CapPrm=$prm CapEff=$eff"
      fi
      if [ "$comm" = quorvane-clock ] || [[ " $helpers " == *" $pid "* ]]; then
        problem "$name: the clock helper $pid loaded $line_probe"
      fi
    done <"$log"
  done
  for helper in $helpers; do
    if grep -F "$home/probes/" "$home/helper.$helper.maps" >"$home/helper.$helper.probes"; then
      problem "$name: the clock helper $helper has probe code mapped: $(cat "$home/helper.$helper.probes")"
    fi
  done
}

echo "-- cmake --install into a scratch root, run by nobody"
prefix=/opt/quorvane-test
root=$scratch/root
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >/dev/null
top=$root$prefix
expected=(bin/quorvane bin/quorvane-sim lib/quorvane/ZIZODI $helper_path lib/tmpfiles.d/quorvane.conf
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
for f in "${expected[@]}"; do
  if [ ! -f "$top/$f" ]; then
    # Without the helper nothing can set the clock: a fault of who holds the right.
    if [ "$f" = $helper_path ]; then problem "not installed: $prefix/$f"; else fail "not installed: $prefix/$f"; fi
  fi
done
file -b "$top/share/quorvane/DEVO.WAV" | grep -q 'WAVE audio, Microsoft PCM, 16 bit, mono' ||
  fail "DEVO.WAV is no 16-bit PCM wave: $(file -b "$top/share/quorvane/DEVO.WAV")"
desktop-file-validate "$top/share/applications/$id.desktop" || fail "desktop entry"
appstreamcli validate --no-net --explain "$top/share/metainfo/$id.metainfo.xml" >"$scratch/as.log" ||
  fail "AppStream data: $(cat "$scratch/as.log")"
# The licence: GPL-3.0-or-later wherever the installed files name it, the full text beside the
# sources, and no placeholder that withholds the right to copy.
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$top/share/metainfo/$id.metainfo.xml" ||
  fail "AppStream data: project_license is not GPL-3.0-or-later"
copyright=$top/share/doc/quorvane/copyright
grep -q '^License: GPL-3.0+$' "$copyright" && grep -q '/usr/share/common-licenses/GPL-3' "$copyright" ||
  fail "share/doc/quorvane/copyright does not grant GPL-3.0-or-later: $(grep '^License' "$copyright")"
cmp -s COPYING /usr/share/common-licenses/GPL-3 || fail "COPYING is not the text of the GPL, version 3"
if grep -rIil 'all rights reserved\|all-rights-reserved\|LicenseRef-proprietary' "$top" README.md docs packaging; then
  fail "a placeholder licence is left in the files above"
fi
for page in quorvane quorvane-sim; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$top/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "manual page $page.1: $warnings"
done
# The README's steps after an install from source, nobody's group standing in for quorvane:
# owner and mode of the three, then the capability of the helper alone.
for f in bin/quorvane lib/quorvane/ZIZODI $helper_path; do
  [ -f "$top/$f" ] || continue
  chown root:nogroup "$top/$f"
  chmod 0750 "$top/$f"
done
[ -f "$top/$helper_path" ] && setcap cap_sys_time=p "$top/$helper_path"
expect_capability "$top/$helper_path" cap_sys_time=p
expect_capability "$top/bin/quorvane" ""
expect_capability "$top/lib/quorvane/ZIZODI" ""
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
helper=/usr/$helper_path
# The services are installed, not enabled, and well formed where systemd can say so.
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /lib/systemd/system/quorvane.service \
    /lib/systemd/system/quorvane-chrony.service >"$scratch/verify.log" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$scratch/verify.log")"
fi
[ ! -e /etc/systemd/system/multi-user.target.wants/quorvane.service ] ||
  fail "the package enabled quorvane.service"
zizodi=/usr/lib/quorvane/ZIZODI
for f in /usr/bin/quorvane $zizodi $helper; do
  [ "$(stat -c '%U:%G %a' $f 2>&1)" = "root:quorvane 750" ] || problem "$f is $(stat -c '%U:%G %a' $f 2>&1)"
done
expect_capability $helper cap_sys_time=p
expect_capability /usr/bin/quorvane ""
expect_capability $zizodi ""
echo "  $helper: $(getcap $helper 2>&1), $(stat -c '%U:%G %a' $helper 2>&1)"
[ "$(stat -c '%U:%G %a %F' /run/quorvane)" = "root:quorvane 1770 directory" ] ||
  fail "/run/quorvane is $(stat -c '%U:%G %a %F' /run/quorvane 2>&1)"
# The program and ZIZODI as an earlier version (or its instructions) left them: the
# post-install step takes their capability away.
setcap cap_sys_time=p /usr/bin/quorvane
setcap cap_sys_time=p $zizodi
/var/lib/dpkg/info/quorvane.postinst configure >"$scratch/postinst.out" 2>&1 || fail "postinst: $(cat "$scratch/postinst.out")"
expect_capability /usr/bin/quorvane ""
expect_capability $zizodi ""
# An administrator's override that lets everyone run the helper: no capability, and why.
if [ -f $helper ]; then
  dpkg-statoverride --remove $helper
  dpkg-statoverride --update --add root root 0755 $helper
  /var/lib/dpkg/info/quorvane.postinst configure >"$scratch/postinst.out" 2>&1 || fail "postinst: $(cat "$scratch/postinst.out")"
  [ -z "$(getcap $helper)" ] || problem "a helper anyone may run kept '$(getcap $helper)'"
  grep -q "$helper is executable by every user" "$scratch/postinst.out" ||
    problem "postinst, helper executable by all, said: $(cat "$scratch/postinst.out")"
  dpkg-statoverride --remove $helper
  dpkg-statoverride --update --add root quorvane 0750 $helper
  /var/lib/dpkg/info/quorvane.postinst configure >"$scratch/postinst.out" 2>&1 || fail "postinst: $(cat "$scratch/postinst.out")"
  expect_capability $helper cap_sys_time=p
fi
# Neither the program nor the helper runs for someone outside the group (the program on the
# virtual clock, should it run after all; the helper has no socket to serve).
(as_nobody HOME="$scratch" QT_QPA_PLATFORM=offscreen QUORVANE_CLOCK=virtual \
  timeout 10 /usr/bin/quorvane) >"$scratch/denied.out" 2>&1 && fail "nobody outside the group ran quorvane"
grep -q 'Permission denied' "$scratch/denied.out" || fail "nobody: $(cat "$scratch/denied.out")"
if [ -f $helper ]; then
  (as_nobody timeout 10 $helper </dev/null) >"$scratch/denied.out" 2>&1 &&
    problem "nobody outside the group ran the clock helper"
  grep -q 'Permission denied' "$scratch/denied.out" || problem "nobody, helper: $(cat "$scratch/denied.out")"
fi

# A member of the group plants code of its own where Qt and ALSA look, in two sessions.
plant_probes group-member generic styles alsa-home
dir=$scratch/group-member/probes
cat >"$scratch/group-member/.asoundrc" <<CONF
pcm_type.quorvaneprobe { lib "$dir/alsa-home/libquorvane_probe_alsa.so" }
pcm.!default { type quorvaneprobe }
CONF
session_env=(QT_PLUGIN_PATH="$dir" QT_QPA_GENERIC_PLUGINS=quorvaneprobe QT_STYLE_OVERRIDE=quorvaneprobe)
as_groups=quorvane session /usr/bin group-member
check_session_rights group-member
prm=$(sed -n 's/.*CapPrm:[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$caps")
eff=$(sed -n 's/.*CapEff:[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$caps")
[ "$prm" = 0000000000000000 ] && [ "$eff" = 0000000000000000 ] ||
  problem "capabilities of the program at its start: '$caps'"
check_probes group-member "$dir/generic/libquorvane_probe_generic.so.log" \
  "$dir/styles/libquorvane_probe_style.so.log" "$dir/alsa-home/libquorvane_probe_alsa.so.log"

plant_probes group-member-2 platforms alsa-config
dir=$scratch/group-member-2/probes
cat >"$dir/alsa-config/alsa.conf" <<CONF
pcm_type.quorvaneprobe { lib "$dir/alsa-config/libquorvane_probe_alsa.so" }
pcm.!default { type quorvaneprobe }
CONF
session_env=(QT_QPA_PLATFORM_PLUGIN_PATH="$dir/platforms" "QT_QPA_PLATFORM=quorvaneprobe;offscreen"
  ALSA_CONFIG_PATH="$dir/alsa-config/alsa.conf")
as_groups=quorvane session /usr/bin group-member-2
check_session_rights group-member-2
check_probes group-member-2 "$dir/platforms/libquorvane_probe_platform.so.log" \
  "$dir/alsa-config/libquorvane_probe_alsa.so.log"
session_env=()

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quorvane >"$scratch/apt.log" 2>&1 ||
  fail "apt-get purge: $(tail -n 20 "$scratch/apt.log")"
installed_package=0
[ ! -e /usr/bin/quorvane ] || fail "/usr/bin/quorvane is still there after the purge"
! getent group quorvane >/dev/null || fail "the group quorvane is still there after the purge"
for f in /usr/bin/quorvane $zizodi $helper; do
  ! dpkg-statoverride --list $f >/dev/null || fail "the owner override of $f is still there"
done
[ ! -e /run/quorvane ] || fail "/run/quorvane is still there after the purge"
if [ ${#problems[@]} -gt 0 ]; then
  printf '  %s\n' "${problems[@]}" >&2
  fail "${#problems[@]} faults of who holds the right to set the clock (above)"
fi
echo "test-install: passed"
