#!/usr/bin/env bash
# Quorvane's sets against ntpsec's modem reference clock ("refclock modem", the telephone time
# services driver), both calling the same quorvane-sim, in interleaved rounds: in each round a
# fresh simulator and a fresh ntpd make CALLS calls (each call filters up to 20 lines into one
# offset), then a fresh simulator and bench_sync make CALLS synchronizations (each sets from one
# line). The simulator serves the machine's own clock (offset 0), so ntpd's measured offset is
# its error; bench_sync's error is the set clock against the simulator's at the set.
#
# ntpd never touches the clock: it runs with `disable ntp` and `disable kernel`, and as root
# under `capsh --drop=cap_sys_time` (checked in /proc before the first call), so even the
# kernel-clock adjustment it tries at start-up is refused. Debian's ntpsec package is unpacked, never
# installed (installing starts a daemon that disciplines the clock). Debian 12's build lacks
# the modem driver; the script then builds ntpd with it from Debian's source package
# (./waf configure --refclock=modem,local), which needs bison, python3, gcc, libssl-dev and
# libcap-dev. The source comes through `apt-get source --download-only` from a private source
# list, so apt checks it against the archive's signed index; it is built as nobody, with no
# capabilities and no way to gain any, and only the finished ntpd is installed as root.
# The script runs as root only: that is what lets it start ntpd with CAP_SYS_TIME gone from
# every set, checked, and ntpd binds the NTP port.
#
#   bash scripts/bench-ntpsec.sh [rounds] [calls] [build-dir]   (default 4 rounds of 5, build/)
#   environment: QUORVANE_BENCH_SERVICE (default 0), QUORVANE_BENCH_PACE (baud, default none),
#                QUORVANE_BENCH_BUSY (N: N `yes` processes keep the cores busy for the whole
#                run, both sides alike; default 0),
#                QUORVANE_NTPSEC_DIR (/opt/quorvane-test/ntpsec: the unpacked package),
#                QUORVANE_NTPSEC_MODEM_DIR (/opt/quorvane-test/ntpsec-modem: ntpd built here)
# Build bench_sync and quorvane-sim first:
#   cmake --build build --target bench_sync quorvane-sim
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-4}
calls=${2:-5}
build=$(realpath "${3:-build}")
service=${QUORVANE_BENCH_SERVICE:-0}
pace=${QUORVANE_BENCH_PACE:-}
busy=${QUORVANE_BENCH_BUSY:-0}
package_dir=${QUORVANE_NTPSEC_DIR:-/opt/quorvane-test/ntpsec}
modem_dir=${QUORVANE_NTPSEC_MODEM_DIR:-/opt/quorvane-test/ntpsec-modem}
sim=$build/tools/simulator/quorvane-sim
bench=$build/tools/bench_sync/bench_sync
numbers=(13034944774 31152617181 3223730320 49531512038 43316472366)

fail() { echo "bench-ntpsec: $*" >&2; exit 1; }
[[ $rounds =~ ^[1-9][0-9]*$ && $calls =~ ^[1-9][0-9]*$ ]] || fail "rounds and calls are counts"
[[ $service =~ ^[0-4]$ ]] || fail "QUORVANE_BENCH_SERVICE is 0-4"
[[ -z $pace || $pace =~ ^[1-9][0-9]*$ ]] || fail "QUORVANE_BENCH_PACE is a baud rate"
[[ $busy =~ ^[0-9]$ ]] || fail "QUORVANE_BENCH_BUSY is 0-9"
[ -x "$sim" ] && [ -x "$bench" ] ||
  fail "build first: cmake --build $build --target bench_sync quorvane-sim"
[ "$(id -u)" -eq 0 ] ||
  fail "run as root: ntpd is started under capsh with CAP_SYS_TIME dropped from every set (checked before it runs), which an ordinary user cannot do, and it binds the NTP port"
command -v capsh >/dev/null ||
  fail "capsh (package libcap2-bin) is needed to drop CAP_SYS_TIME from ntpd"

has_modem_driver() { [ -x "$1" ] && grep -aq 'Automated Computer Time Service' "$1"; }

how_to_build() {
  cat >&2 <<'HOW'
bench-ntpsec: no ntpd with the modem driver. Build one from ntpsec's public source
(https://gitlab.com/NTPsec/ntpsec, release tarballs at https://ftp.ntpsec.org/pub/releases/):
  python3 ./waf configure --refclock=modem,local --disable-doc --disable-manpage --disable-nts
  python3 ./waf build && install -D build/main/ntpd/ntpd /opt/quorvane-test/ntpsec-modem/sbin/ntpd
(needs bison, python3, gcc, libssl-dev, libcap-dev); never `apt install ntpsec`.
HOW
  exit 1
}

# Debian's ntpd, unpacked: used when its build carries the modem driver.
unpack_package() {
  [ -x "$package_dir/usr/sbin/ntpd" ] && return 0
  echo "Unpacking ntpsec into $package_dir (not installed, no daemon started)"
  local scratch
  scratch=$(mktemp -d)
  chmod 0755 "$scratch"
  (cd "$scratch" && apt-get download -qq ntpsec >/dev/null 2>&1) || {
    rm -rf "$scratch"
    return 1
  }
  mkdir -p "$package_dir"
  dpkg-deb -x "$scratch"/ntpsec_*.deb "$package_dir"
  rm -rf "$scratch"
}

# ntpd with the modem driver, built from Debian's source package of this release: apt fetches
# it through a private source list (the system's apt configuration is left alone) and checks
# the files against the archive's signed Sources index. The build runs as nobody with no
# capabilities and no_new_privs; only the installing of the finished ntpd runs as root.
build_from_source() {
  # The build runs with the system's PATH alone, so the tools are looked for there (a python3
  # of root's own, under /root, is out of nobody's reach).
  for tool in bison gcc python3 apt-get setpriv; do
    PATH=/usr/sbin:/usr/bin:/sbin:/bin command -v "$tool" >/dev/null ||
      { echo "bench-ntpsec: building ntpd needs $tool" >&2; return 1; }
  done
  local codename keyring scratch apt_options orig src
  codename=$(awk -F= '$1 == "VERSION_CODENAME" { print $2; exit }' /etc/os-release 2>/dev/null)
  keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  if [ -z "$codename" ] || [ ! -r "$keyring" ]; then
    echo "bench-ntpsec: no Debian release name or archive keyring to fetch the source with" >&2
    return 1
  fi
  scratch=$(mktemp -d /tmp/quorvane-ntpsec-src-XXXXXX)
  chmod 0755 "$scratch"
  mkdir -p "$scratch/apt/lists/partial" "$scratch/src"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main" \
    >"$scratch/apt/sources.list"
  apt_options=(-o "Dir::Etc::SourceList=$scratch/apt/sources.list" -o "Dir::Etc::SourceParts=-"
    -o "Dir::State::Lists=$scratch/apt/lists" -o "Dir::Cache=$scratch/apt/cache")
  echo "Building ntpd with the modem driver from ntpsec's $codename source (in $scratch)"
  if ! apt-get "${apt_options[@]}" -qq update >"$scratch/apt.log" 2>&1 ||
    ! (cd "$scratch/src" && apt-get "${apt_options[@]}" -qq source --download-only ntpsec \
      >>"$scratch/apt.log" 2>&1); then
    echo "bench-ntpsec: could not fetch ntpsec's source; see $scratch/apt.log" >&2
    return 1
  fi
  orig=$(find "$scratch/src" -maxdepth 1 -name 'ntpsec_*.orig.tar.*' ! -name '*.asc' | head -n 1)
  [ -n "$orig" ] || { echo "bench-ntpsec: no upstream tarball in ntpsec's source" >&2; return 1; }
  chown -R nobody:nogroup "$scratch/src"
  local as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs
    --inh-caps=-all --bounding-set=-all -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin
    HOME="$scratch/src")
  if ! "${as_nobody[@]}" tar -xf "$orig" -C "$scratch/src"; then
    echo "bench-ntpsec: could not unpack $orig" >&2
    return 1
  fi
  src=$(find "$scratch/src" -maxdepth 1 -type d -name 'ntpsec-*' | head -n 1)
  # waf's first line asks for `python`, which Debian 12 does not have: it is run by python3.
  if [ -z "$src" ] || ! (cd "$src" && "${as_nobody[@]}" python3 ./waf configure --refclock=modem,local \
    --disable-doc --disable-manpage --disable-nts --disable-mdns-registration \
    >"$scratch/configure.log" 2>&1 && "${as_nobody[@]}" python3 ./waf build >"$scratch/build.log" 2>&1); then
    echo "bench-ntpsec: the build failed; see $scratch/*.log" >&2
    return 1
  fi
  install -D -m 0755 "$src/build/main/ntpd/ntpd" "$modem_dir/sbin/ntpd"
  rm -rf "$scratch"
}

ntpd=""
if has_modem_driver "$modem_dir/sbin/ntpd"; then
  ntpd=$modem_dir/sbin/ntpd
else
  unpack_package || echo "bench-ntpsec: apt-get download ntpsec failed" >&2
  if has_modem_driver "$package_dir/usr/sbin/ntpd"; then
    ntpd=$package_dir/usr/sbin/ntpd
  else
    echo "bench-ntpsec: Debian's ntpd has no modem driver; building one"
    build_from_source && has_modem_driver "$modem_dir/sbin/ntpd" && ntpd=$modem_dir/sbin/ntpd
  fi
fi
[ -n "$ntpd" ] || how_to_build
ntpd_version=$("$ntpd" --version 2>&1 | head -n 1)

scratch=$(mktemp -d /tmp/quorvane-bench-ntpsec-XXXXXX)
pids=() busy_pids=()
stop() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop; pids=("${busy_pids[@]}"); stop; rm -rf "$scratch"' EXIT
for _ in $(seq 1 "$busy"); do
  yes >/dev/null &
  busy_pids+=($!)
done

sim_options=(--quiet --ring-ms 100 --offset-ms 0 --no-banner)
bench_options=(--service "$service" --offset-ms 0)
if [ -n "$pace" ]; then
  sim_options+=(--pace "$pace")
  bench_options+=(--pace "$pace")
fi
load() { cut -d' ' -f1 /proc/loadavg; }
policy_of() { chrt -p "$1" 2>/dev/null | awk -F': ' '/policy/ { p = $2 } /priority/ { q = $2 }
  END { printf "%s %s", p, q }'; }
# CAP_SYS_TIME is capability 25.
holds_sys_time() {
  local eff
  eff=$(awk '/^CapEff:/ { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$eff" ] && (((0x$eff >> 25) & 1))
}

ntpd_errors=$scratch/ntpd-errors bench_errors=$scratch/bench-errors
wakes=$scratch/wakes programs=$scratch/programs loads=$scratch/loads
for f in "$ntpd_errors" "$bench_errors" "$wakes" "$programs" "$loads"; do : >"$f"; done
failures=0 ntpd_policy="" reader_policy="" reader_report=""

# One ntpd round: a fresh simulator and ntpd, `calls` calls of the modem driver; each call's
# offset from ntpd's peerstats.
ntpd_round() {
  local round=$1 run=$scratch/ntpd-$1 pty ntpd_pid
  mkdir -p "$run"
  "$sim" "${sim_options[@]}" --record "$run/sim.jsonl" >"$run/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^PTY ' "$run/sim.out" 2>/dev/null && break; sleep 0.1; done
  pty=$(awk '/^PTY /{ print $2; exit }' "$run/sim.out")
  [ -n "$pty" ] || fail "quorvane-sim did not start: $(cat "$run/sim.out")"
  cat >"$run/ntp.conf" <<CONF
# Never the clock: no discipline, no kernel loop (and no CAP_SYS_TIME as root).
disable ntp
disable kernel
refclock modem unit 0 path $pty mode 1 minpoll 4 maxpoll 4
phone ATDT${numbers[$service]}
driftfile $run/ntp.drift
statsdir $run/
statistics peerstats clockstats
filegen peerstats file peerstats type none enable
filegen clockstats file clockstats type none enable
CONF
  # The shell that becomes ntpd first checks that CAP_SYS_TIME is gone from every set: ntpd
  # asks the kernel to adjust its clock loop as it starts.
  local start="for set in CapEff CapPrm CapBnd CapAmb; do
      v=\$(awk -v s=\$set: '\$1 == s { print \$2 }' /proc/\$\$/status)
      if [ -z \"\$v\" ] || (( (0x\$v >> 25) & 1 )); then echo \"CAP_SYS_TIME in \$set\"; exit 3; fi
    done; exec $ntpd -n -N -c $run/ntp.conf -l $run/ntpd.log"
  capsh --drop=cap_sys_time -- -c "$start" >"$run/ntpd.out" 2>&1 &
  ntpd_pid=$!
  pids+=("$ntpd_pid")
  sleep 0.3
  if holds_sys_time "$ntpd_pid"; then
    stop
    fail "ntpd holds CAP_SYS_TIME; stopped it"
  fi
  if ! kill -0 "$ntpd_pid" 2>/dev/null; then
    stop
    fail "ntpd did not start: $(cat "$run/ntpd.out")"
  fi
  ntpd_policy=$(policy_of "$ntpd_pid")
  local deadline=$((SECONDS + 60 * calls + 60)) got=0
  while [ $SECONDS -lt $deadline ]; do
    got=0
    [ -f "$run/peerstats" ] && got=$(wc -l <"$run/peerstats")
    [ "$got" -ge "$calls" ] && break
    kill -0 "$ntpd_pid" 2>/dev/null || break
    sleep 1
  done
  stop
  if [ "$got" -lt "$calls" ]; then
    echo "round $round: ntpd gave $got of $calls offsets; its log:" >&2
    tail -n 20 "$run/ntpd.log" >&2 || true
    failures=$((failures + 1))
  fi
  # peerstats: day, second, peer, status, offset (s), delay, dispersion, jitter.
  awk -v n="$calls" 'NR <= n { printf "%.6f\n", $5 * 1000 }' "$run/peerstats" 2>/dev/null |
    tee -a "$ntpd_errors" | awk -v r="$round" '{ printf "round %d ntpd: offset %+.3f ms\n", r, $1 }'
}

# One bench_sync round: a fresh simulator (bench_sync starts it), `calls` synchronizations.
bench_round() {
  local round=$1 run=$scratch/bench-$1
  mkdir -p "$run"
  if ! "$bench" "$calls" "${bench_options[@]}" --seed "$round" >"$run/out" 2>"$run/err"; then
    echo "round $round: bench_sync failed:" >&2
    tail -n 5 "$run/err" >&2
    failures=$((failures + 1))
  fi
  awk '/^service .* error / { for (i = 1; i <= NF; ++i) if ($i == "error") print $(i + 1) }' \
    "$run/err" | tee -a "$bench_errors" |
    awk -v r="$round" '{ printf "round %d quorvane: error %+.3f ms\n", r, $1 }'
  awk '/^service .* \(wake / { for (i = 1; i <= NF; ++i) if ($i == "(wake") print $(i + 1) }' \
    "$run/err" >>"$wakes"
  awk '/^service .* \(wake / { for (i = 1; i <= NF; ++i) if ($i == "program") print $(i + 1) + 0 }' \
    "$run/err" >>"$programs"
  reader_policy=$(awk -F"reader's scheduling \\(seen\\)" 'NF > 1 { gsub(/^ +/, "", $2); print $2; exit }' "$run/out")
  reader_report=$(awk -F"reader's priority \\(the program's report\\)" 'NF > 1 { gsub(/^ +/, "", $2); print $2; exit }' "$run/out")
}

echo "bench-ntpsec: $ntpd_version ($ntpd) against bench_sync; service $service, pace ${pace:-none}, $busy busy loops;"
echo "  $rounds rounds of $calls ntpd calls then $calls bench_sync synchronizations"
for round in $(seq 1 "$rounds"); do
  echo "round $round: load $(load)"
  load >>"$loads"
  ntpd_round "$round"
  load >>"$loads"
  bench_round "$round"
done
load >>"$loads"

# p50/p99/max of the absolute values (nearest rank), and the signed extremes.
summary() {
  awk '{ v = $1 < 0 ? -$1 : $1; print v, $1 }' "$1" | sort -g | awk -v name="$2" '
    { a[NR] = $1; s = $2; if (NR == 1 || s < lo) lo = s; if (NR == 1 || s > hi) hi = s }
    function rank(q) { r = int(q * NR); if (r < q * NR) r++; if (r < 1) r = 1; return a[r] }
    END { if (NR == 0) { printf "  %-34s none\n", name; exit }
      printf "  %-34s %5d  %8.3f  %8.3f  %8.3f   %+8.3f .. %+8.3f\n", name, NR, rank(0.5),
        rank(0.99), a[NR], lo, hi }'
}
echo
echo "|error| in ms (ntpd: each call's filtered offset; quorvane: each set from one line)"
printf "  %-34s %5s  %8s  %8s  %8s   %s\n" "" n p50 p99 max "signed min .. max"
summary "$ntpd_errors" "ntpd modem driver"
summary "$bench_errors" "quorvane bench_sync"
summary "$wakes" "  quorvane wake: line end -> woke"
summary "$programs" "  quorvane program: woke -> set"
echo "scheduling: ntpd $ntpd_policy (-N); quorvane's reader ${reader_policy:-unknown} as seen,"
echo "  ${reader_report:-none} as the program reports it (last round)"
sort -g "$loads" | awk '{ a[NR] = $1 } END { printf "load average (1 min) during the run: %s .. %s\n", a[1], a[NR] }'
[ "$failures" -eq 0 ] || { echo "bench-ntpsec: $failures rounds failed" >&2; exit 1; }
