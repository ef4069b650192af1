#!/usr/bin/env bash
# The one test command: installs the dependencies, builds Quorvane and runs every test,
# first in a plain build, then the installed program and its Debian package, then the unit tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, then the threaded tests under
# ThreadSanitizer. The sanitizer trees are built in the background while a stage runs that does
# not measure time to the millisecond (the install test; the unit tests on the fake platform);
# the plain tests and the threaded ones, which do, run alone.
set -euo pipefail
cd "$(dirname "$0")/.."

# stage <title>: ends the timing of the last stage and starts the next ("" ends the last).
stage() {
  if [ -n "${stage_title:-}" ]; then echo "   ($stage_title: $((SECONDS - stage_start)) s)"; fi
  stage_title=$1
  stage_start=$SECONDS
  if [ -n "$1" ]; then echo "== $1"; fi
}

stage "dependencies"
bash scripts/install-deps.sh

jobs=$(nproc)
# Most tests wait on real time (the simulator sends one time-code line a second, the runs count
# seconds and watchdogs): the plain stage's tests use about 20 s of CPU in 80 s, so they run
# three to a core. The timing checks do not suffer: the simulator and the serial reader ask for
# real-time priority.
test_jobs=$((jobs * 3))
export QUORVANE_CLOCK=virtual   # belt and braces: CTest sets it for every test as well

# build <dir> <sanitizers or empty> [targets...]: configure and build; on failure show why.
build() {
  local dir=$1 sanitize=$2; shift 2
  local type=RelWithDebInfo flags=""
  if [ -n "$sanitize" ]; then type=Debug; flags="-O1"; fi
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=$type -DCMAKE_CXX_FLAGS="$flags" \
    -DQUORVANE_SANITIZE="$sanitize" >/dev/null
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  if ! cmake --build "$dir" -j "$jobs" "${targets[@]}" >"$dir/build.log" 2>&1; then
    grep -E -A5 'error|Error' "$dir/build.log" | head -n 80
    echo "build failed in $dir (whole log: $dir/build.log)"
    exit 1
  fi
  grep -E 'warning:' "$dir/build.log" || true
}

stage "plain build: every test"
build build ""
ctest --test-dir build --output-on-failure -j "$test_jobs"

# background <name> <build args...>: a sanitizer tree built at the lowest CPU priority, in a
# process group of its own (so that a failure ends every compiler too), beside a stage whose
# results do not hang on timing to the millisecond; its output is shown by `finish`.
background() {
  local name=$1; shift
  set -m
  ( renice -n 19 -p "$BASHPID" >/dev/null; build "$@" ) >"build/$name.log" 2>&1 &
  eval "${name}_pid=$!"
  set +m
}
finish() {
  local name=$1 pid
  pid=$(eval echo "\$${name}_pid")
  if ! wait "$pid"; then
    cat "build/$name.log"
    echo "the $name build failed"
    exit 1
  fi
  cat "build/$name.log"
}
trap 'for p in ${asan_pid:-} ${tsan_pid:-}; do kill -- -$p 2>/dev/null || true; done' EXIT

stage "installed program and Debian package (the ASan tree built meanwhile)"
background asan build-asan "address,undefined" unit_tests
bash scripts/test-install.sh build

stage "address + undefined sanitizers: unit tests (the TSan tree built meanwhile)"
finish asan
background tsan build-tsan "thread" quorvane-sim real_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

stage "thread sanitizer: threaded tests"
finish tsan
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$test_jobs" -L threads
stage ""
echo "all tests passed in $SECONDS s"
