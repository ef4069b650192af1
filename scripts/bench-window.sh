#!/usr/bin/env bash
# Figures of the real quorvane binary, offscreen and under Xvfb, on the virtual clock with no
# modem run due (all runs off): the time from exec to the first paint of the face, the CPU it
# uses while idle over a period, and its resident memory then. Prints figures; judges nothing.
#   bash scripts/bench-window.sh [idle-seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
idle=${1:-60}
bin=$PWD/build/quorvane
[ -x "$bin" ] || { echo "build quorvane first (cmake --build build --target quorvane)"; exit 1; }
ticks=$(getconf CLK_TCK)

run() { # $1: label; the rest: the command prefix that provides the display
  local label=$1; shift
  local scratch; scratch=$(mktemp -d)
  mkdir -p "$scratch/config/quorvane" "$scratch/home" "$scratch/runtime"; chmod 700 "$scratch/runtime"
  cat >"$scratch/config/quorvane/NUV.INI" <<INI
[NUV]
Country=0
Com=1
Interval=7
Wait=30
Interrupt=5
Options=0,1,1,0,1,0,0,1,2
Machine=PC
OS=NT
Position=80,80,480,280,0,0,0
[Ports]
COM1=$scratch/no-port
INI
  local start; start=$(date +%s%3N)
  XDG_CONFIG_HOME="$scratch/config" QUORVANE_HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" \
    QUORVANE_CLOCK=virtual QUORVANE_TRACE_FIRST_PAINT=1 "$@" "$bin" 2>"$scratch/err" &
  local launcher=$!
  local painted=""
  for _ in $(seq 100); do
    painted=$(sed -n 's/^first paint //p' "$scratch/err" | head -n 1)
    [ -n "$painted" ] && break
    sleep 0.05
  done
  local pid; pid=$(pgrep -n -f "^$bin" || true)
  sleep 3 # let start-up settle
  local cpu0; cpu0=$(awk '{print $14+$15}' "/proc/$pid/stat")
  sleep "$idle"
  local cpu1; cpu1=$(awk '{print $14+$15}' "/proc/$pid/stat")
  local rss; rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  kill -TERM "$pid"; wait "$launcher" 2>/dev/null || true
  printf '%-10s start to first paint %5s ms   idle CPU %6.3f %% of one core over %s s   RSS %6.1f MB\n' \
    "$label" "$([ -n "$painted" ] && echo $((painted - start)) || echo '?')" \
    "$(echo "($cpu1 - $cpu0) * 100 / $ticks / $idle" | bc -l)" "$idle" "$(echo "$rss / 1024" | bc -l)"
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
