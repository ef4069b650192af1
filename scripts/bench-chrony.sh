#!/usr/bin/env bash
# How far chronyd's estimate lies from the time service after one call of quorvane --headless:
# for each call a fresh chronyd (-x: it never touches the clock; as root also without
# CAP_SYS_TIME) with `refclock SOCK ... poll 0 filter 1`, a fresh quorvane-sim 2.7 s ahead of
# the machine's clock and quorvane --headless (virtual clock, SetClock=0) whose start runs one
# synchronization; once the call has ended, chronyc's "System time" against the 2.700 s the
# simulator is ahead. Prints each call and p50/p99/max of |error|.
#   bash scripts/bench-chrony.sh [calls] [build-dir]     (default 20 calls, build/)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/demo-settings.sh
calls=${1:-20}
build=$(realpath "${2:-build}")
chrony=${QUORVANE_CHRONY_DIR:-/opt/quorvane-test/chrony}
chronyd=$chrony/usr/sbin/chronyd chronyc=$chrony/usr/bin/chronyc
[ -x "$chronyd" ] || { chronyd=$(command -v chronyd) && chronyc=$(command -v chronyc); } ||
  { echo "bench-chrony: no chronyd (bash scripts/install-deps.sh)"; exit 1; }
scratch=$(mktemp -d /tmp/quorvane-bench-chrony-XXXXXX)
pids=()
stop() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; pids=(); }
trap 'stop; rm -rf "$scratch"' EXIT
free_port() { python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

errors=()
for call in $(seq 1 "$calls"); do
  run=$scratch/$call
  mkdir -p "$run/config/quorvane" "$run/home" "$run/runtime"
  cmdport=$(free_port)
  cat >"$run/chrony.conf" <<CONF
refclock SOCK $run/chrony.sock refid TEL poll 0 filter 1
port 0
cmdport $cmdport
bindcmdaddress 127.0.0.1
bindcmdaddress $run/chronyd.cmd.sock
pidfile $run/chronyd.pid
CONF
  start="exec $chronyd -x -d -u $(id -un) -f $run/chrony.conf"
  if [ "$(id -u)" -eq 0 ]; then capsh --drop=cap_sys_time -- -c "$start" >"$run/chronyd.out" 2>&1 &
  else sh -c "$start" >"$run/chronyd.out" 2>&1 & fi
  pids+=($!)
  "$build/tools/simulator/quorvane-sim" --quiet --ring-ms 500 --offset-ms 2700 \
    --record "$run/sim.jsonl" >"$run/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q '^PTY ' "$run/sim.out" 2>/dev/null && [ -S "$run/chrony.sock" ] && break; sleep 0.1; done
  pty=$(awk '/^PTY /{print $2; exit}' "$run/sim.out")
  write_demo_settings "$run/config/quorvane/NUV.INI" "$pty"
  printf '[Chrony]\nSocket=%s\nSetClock=0\n' "$run/chrony.sock" >>"$run/config/quorvane/NUV.INI"
  env DISPLAY= QT_QPA_PLATFORM= QUORVANE_CLOCK=virtual XDG_CONFIG_HOME="$run/config" \
    QUORVANE_HOME="$run/home" XDG_RUNTIME_DIR="$run/runtime" \
    "$build/quorvane" --headless >"$run/program.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do grep -q ATH0 "$run/sim.jsonl" 2>/dev/null && break; sleep 0.1; done
  tracking=$("$chronyc" -h 127.0.0.1 -p "$cmdport" -n tracking)
  line=$(grep 'System time' <<<"$tracking")
  if ! grep -q '(TEL)' <<<"$tracking"; then
    echo "call $call: chronyd did not select the source"; echo "$tracking"; stop; continue
  fi
  error=$(awk -v l="$line" 'BEGIN { split(l, f, " "); v = f[4]; if (f[6] == "fast") v = -v;
    printf "%.6f", (v - 2.7) * 1000 }')
  echo "call $call: $line  error $error ms"
  errors+=("$error")
  stop
  sleep 0.5
done
printf '%s\n' "${errors[@]}" | awk '{ print ($1 < 0 ? -$1 : $1) }' | sort -g | awk '
  { a[NR] = $1 } END { n = NR; if (n == 0) exit 1;
  p50 = a[int((n - 1) * 0.50) + 1]; p99 = a[int((n - 1) * 0.99) + 1];
  printf "%d calls: |chronyd estimate - simulator| p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", n, p50, p99, a[n] }'
