#!/usr/bin/env bash
# Quorvane without a modem: builds the program and the modem simulator, starts the simulator on
# a pseudo-terminal, writes a complete NUV.INI into a scratch directory with COM1 pointing at it,
# and runs quorvane on the VIRTUAL clock a few seconds off the simulator's. The first automatic
# synchronization sets the virtual clock (never the machine's) and writes its DEVO.LOG line.
# With a display the window stays until you close it; without one ($DISPLAY empty) it runs
# offscreen, prints the DEVO.LOG line, writes a screenshot and ends.
#   bash scripts/demo.sh [screenshot.png]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/demo-settings.sh
root=$PWD
shot=$(realpath -m "${1:-quorvane-demo.png}")

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target quorvane quorvane-sim 2>&1 | tail -n 2

scratch=$(mktemp -d)
sim_pid=""
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The simulator on a pty: its first line names the pty.
"$root/build/tools/simulator/quorvane-sim" --ring-ms 1500 >"$scratch/sim.out" 2>"$scratch/sim.log" &
sim_pid=$!
pty=""
for _ in $(seq 50); do
  pty=$(sed -n 's/^PTY //p' "$scratch/sim.out" | head -n 1)
  [ -n "$pty" ] && break
  sleep 0.1
done
[ -n "$pty" ] || { echo "the simulator did not start:"; cat "$scratch/sim.log"; exit 1; }

offscreen=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then offscreen=1; fi
# Offscreen nobody can close a result box, so the demo shows none there.
if [ $offscreen = 1 ]; then options="0,0,0,0,1,0,0,1,2"; else options="0,0,0,0,1,1,1,1,2"; fi

mkdir -p "$scratch/config/quorvane" "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
write_demo_settings "$scratch/config/quorvane/NUV.INI" "$pty" "$options"

export XDG_CONFIG_HOME="$scratch/config" QUORVANE_HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
export QUORVANE_CLOCK="virtual:offset=-7s" QUORVANE_SCREENSHOT="$shot"
[ $offscreen = 1 ] && export QT_QPA_PLATFORM=offscreen
echo "simulator on $pty; quorvane starts 7 s behind it on the virtual clock"
"$root/build/quorvane" &
prog_pid=$!

if [ $offscreen = 0 ]; then
  echo "the window is open: a synchronization runs within about a minute; close it to end"
  wait "$prog_pid" || true
  prog_pid=""
  [ -f "$scratch/home/DEVO.LOG" ] && { echo "DEVO.LOG:"; cat "$scratch/home/DEVO.LOG"; }
  exit 0
fi

log="$scratch/home/DEVO.LOG"
for _ in $(seq 120); do
  [ -s "$log" ] && break
  kill -0 "$prog_pid" 2>/dev/null || break
  sleep 1
done
if [ ! -s "$log" ]; then
  echo "no DEVO.LOG line within 120 s; the simulator's log:"
  tail -n 20 "$scratch/sim.log"
  exit 1
fi
echo "DEVO.LOG: $(cat "$log")"
sleep 2                      # the face shows the new time
kill -USR1 "$prog_pid"       # picture of the window
sleep 1
kill -TERM "$prog_pid"       # ends like a session end: settings, history and log saved once
wait "$prog_pid" || true
prog_pid=""
echo "screenshot: $shot"
