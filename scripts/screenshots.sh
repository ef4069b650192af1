#!/usr/bin/env bash
# Pictures of the quorvane window, each written by the program itself on SIGUSR1: under Xvfb the
# normal window and the window with its title hidden (NoTitle=1); offscreen, as in the demo, the
# window during the first automatic synchronization (a status word on the face). The fourth run starts
# minimised (Style=2,...): its caption, which then carries the time and date, is read from the
# X server (WM_NAME) and written beside the picture as window-minimised-caption.txt. The About
# box and the help window (about.png, help.png, help-topic.png) are drawn offscreen by their
# tests.
# Runs on the VIRTUAL clock against quorvane-sim on a pty; never touches the machine's clock.
#   bash scripts/screenshots.sh [output-directory]   (default docs)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/demo-settings.sh
root=$PWD
out=$(realpath -m "${1:-docs}")
mkdir -p "$out"

bash scripts/install-deps.sh
# Only the pictures need the input and property tools.
extra=()
for p in xdotool x11-utils; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || extra+=("$p")
done
if [ ${#extra[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${extra[@]}" >/dev/null
fi
[ -d build ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target quorvane quorvane-sim about_box_test help_window_test 2>&1 | tail -n 1

scratch=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The X server (no window manager: the window is drawn without a frame).
display=:$((200 + RANDOM % 100))
Xvfb "$display" -screen 0 800x520x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
export DISPLAY=$display

# The simulator on a pty: its first line names the pty.
"$root/build/tools/simulator/quorvane-sim" --ring-ms 1500 >"$scratch/sim.out" 2>"$scratch/sim.log" &
pids+=($!)
pty=""
for _ in $(seq 50); do
  pty=$(sed -n 's/^PTY //p' "$scratch/sim.out" | head -n 1)
  [ -n "$pty" ] && break
  sleep 0.1
done
[ -n "$pty" ] || { echo "the simulator did not start:"; cat "$scratch/sim.log"; exit 1; }

# The program's own picture of its window.
shoot() { # $1: png
  rm -f "$1"
  kill -USR1 "$prog"
  for _ in $(seq 30); do [ -s "$1" ] && break; sleep 0.1; done
  [ -s "$1" ] || { echo "no picture $1"; exit 1; }
}

# One run of quorvane in its own scratch home; $1: name, $2: extra NUV.INI lines, $3: png,
# $4: the clock (default a fixed virtual start), $5: the Qt platform (default xcb).
start_quorvane() {
  local dir="$scratch/$1"
  mkdir -p "$dir/config/quorvane" "$dir/home" "$dir/runtime"
  chmod 700 "$dir/runtime"
  # As in the demo: no result box (nobody is there to close it).
  write_demo_settings "$dir/config/quorvane/NUV.INI" "$pty" "" 60,60,520,260,0,0,0 "" "$2"
  XDG_CONFIG_HOME="$dir/config" QUORVANE_HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" \
    QUORVANE_CLOCK="${4:-virtual:start=2026-12-24T17:59:52}" QT_QPA_PLATFORM="${5:-xcb}" QUORVANE_SCREENSHOT="$3" \
    "$root/build/quorvane" 2>"$dir/err" &
  prog=$!
  pids+=("$prog")
  win=""
  if [ "${5:-xcb}" = offscreen ]; then sleep 1.5; return 0; fi
  for _ in $(seq 100); do
    win=$(xdotool search --name "^Quorvane" 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "no window for $1:"; cat "$dir/err"; exit 1; }
  sleep 1.5 # mapped, framed and painted
}

stop_quorvane() {
  kill -TERM "$prog" 2>/dev/null || true
  wait "$prog" 2>/dev/null || true
}

start_quorvane normal "" "$out/window-normal.png"
shoot "$out/window-normal.png"
stop_quorvane

start_quorvane notitle "NoTitle=1" "$out/window-notitle.png"
shoot "$out/window-notitle.png"
stop_quorvane

# The run: offscreen, 7 s behind the simulator, the first automatic synchronization (within
# about a minute, as in the demo). The picture is taken once the simulator has answered the
# dial, while the face shows the run's status word.
start_quorvane run "" "$out/window-run.png" "virtual:offset=-7s" offscreen
for _ in $(seq 120); do
  grep -q -i 'dial' "$scratch/sim.log" && break
  sleep 0.5
done
grep -q -i 'dial' "$scratch/sim.log" || { echo "no synchronization within 60 s:"; cat "$scratch/sim.log"; exit 1; }
sleep "${QUORVANE_SHOT_RUN_DELAY:-0.5}"
shoot "$out/window-run.png"
stop_quorvane

# Started as an icon: the first paint minimises the window; each second then writes the time
# and date into the caption.
start_quorvane minimised "Style=2,700,1,128" "$out/window-minimised.png"
sleep 1.2
caption=$(xprop -id "$win" WM_NAME | sed -n 's/^WM_NAME([^)]*) = "\(.*\)"$/\1/p')
shoot "$out/window-minimised.png"
stop_quorvane
echo "$caption" >"$out/window-minimised-caption.txt"

# The About box and the help window (the contents, and the context topic of Show Date(2)).
for test in about_box_test help_window_test; do
  QUORVANE_SHOT_DIR="$out" QT_QPA_PLATFORM=offscreen QUORVANE_CLOCK=virtual \
    "$root/build/tests/$test" >"$scratch/$test.log" 2>&1 || { cat "$scratch/$test.log"; exit 1; }
done

echo "written: $out/window-{normal,notitle,run,minimised}.png, $out/about.png, $out/help{,-topic}.png"
echo "caption while minimised: $caption"
