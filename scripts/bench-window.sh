#!/usr/bin/env bash
# Figures of the real quorvane binary, offscreen and under Xvfb, on the virtual clock: the time
# from exec to the first paint of the face, then, once the synchronization that every start runs
# has ended against quorvane-sim (its DEVO.LOG line written), the CPU it uses while idle over a
# period and its resident memory then. A run ticks every 99 ms by design: only the idle clock
# (one tick per 1000/Interrupt ms) is measured. Prints figures; judges nothing.
#   bash scripts/bench-window.sh [idle-seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/demo-settings.sh
idle=${1:-60}
bin=$PWD/build/quorvane
sim=$PWD/build/tools/simulator/quorvane-sim
[ -x "$bin" ] && [ -x "$sim" ] ||
  { echo "build first: cmake --build build --target quorvane quorvane-sim"; exit 1; }

# The CPU time all threads of `pid` have run, in nanoseconds (the scheduler's own count, not
# the 10 ms ticks of /proc/<pid>/stat, which over a minute are 0.017 % each).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ sum += $1 } END { printf "%d\n", sum }'; }

run() { # $1: label; the rest: the command prefix that provides the display
  local label=$1; shift
  local scratch; scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-bench-XXXXXX")
  mkdir -p "$scratch/config/quorvane" "$scratch/home" "$scratch/runtime"; chmod 700 "$scratch/runtime"
  "$sim" --ring-ms 500 >"$scratch/sim.out" 2>"$scratch/sim.log" &
  local sim_pid=$!
  # (the redirections above are made by the children: the files may not be there yet)
  local pty=""
  for _ in $(seq 50); do
    pty=$(sed -n 's/^PTY //p' "$scratch/sim.out" 2>/dev/null | head -n 1) || true
    [ -n "$pty" ] && break
    sleep 0.1
  done
  write_demo_settings "$scratch/config/quorvane/NUV.INI" "$pty" "" 80,80,480,280,0,0,0 30
  local start; start=$(date +%s%3N)
  XDG_CONFIG_HOME="$scratch/config" QUORVANE_HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
    QUORVANE_CLOCK=virtual QUORVANE_TRACE_FIRST_PAINT=1 "$@" "$bin" 2>"$scratch/err" &
  local launcher=$!
  local painted=""
  for _ in $(seq 100); do
    painted=$(sed -n 's/^first paint //p' "$scratch/err" 2>/dev/null | head -n 1) || true
    [ -n "$painted" ] && break
    sleep 0.05
  done
  local pid; pid=$(pgrep -n -f "^$bin" || true)
  local synced=""
  for _ in $(seq 120); do
    [ -s "$scratch/home/DEVO.LOG" ] && { synced=1; break; }
    sleep 0.5
  done
  [ -n "$synced" ] || echo "$label: the synchronization at start did not end within 60 s; idle figures are of a run"
  sleep 3 # the port closed, the idle clock ticking
  local cpu0; cpu0=$(cpu_ns "$pid")
  sleep "$idle"
  local cpu1; cpu1=$(cpu_ns "$pid")
  local rss; rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$launcher" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true
  printf '%-10s start to first paint %5s ms   idle CPU %6.3f %% of one core over %s s   RSS %6.1f MB\n' \
    "$label" "$([ -n "$painted" ] && echo $((painted - start)) || echo '?')" \
    "$(echo "($cpu1 - $cpu0) * 100 / 1000000000 / $idle" | bc -l)" "$idle" "$(echo "$rss / 1024" | bc -l)"
  rm -rf "$scratch"
}

run offscreen env QT_QPA_PLATFORM=offscreen
if command -v Xvfb >/dev/null; then
  # The X server is up before the clock starts: only the program's own start is measured.
  display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  run xvfb env DISPLAY="$display" QT_QPA_PLATFORM=xcb
fi
