#!/usr/bin/env bash
# The one test command: installs the dependencies, builds Quorvane and runs every test,
# first in a plain build, then the installed program and its Debian package, then the unit tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, then the threaded tests under
# ThreadSanitizer (the sanitizer trees are built meanwhile, beside the first two stages).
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
# The two sanitizer builds go on beside the plain tests and the install test, which mostly wait
# on real time, at the lowest CPU priority: every process of a test comes first (and the
# simulator and the serial reader have real-time priority besides). Their output is shown when
# their stages begin.
mkdir -p build-asan build-tsan
set -m # a process group of their own, so that a failure below ends every compiler too
(
  renice -n 19 -p "$BASHPID" >/dev/null
  build build-asan "address,undefined" unit_tests
  build build-tsan "thread" quorvane-sim real_tests
) >build/sanitizer-builds.log 2>&1 &
sanitizer_builds=$!
set +m
trap 'kill -- -$sanitizer_builds 2>/dev/null || true' EXIT
ctest --test-dir build --output-on-failure -j "$test_jobs"

stage "installed program and Debian package"
bash scripts/test-install.sh build

stage "address + undefined sanitizers: unit tests"
if ! wait $sanitizer_builds; then
  cat build/sanitizer-builds.log
  echo "a sanitizer build failed"
  exit 1
fi
trap - EXIT
cat build/sanitizer-builds.log
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

stage "thread sanitizer: threaded tests"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$test_jobs" -L threads
stage ""
echo "all tests passed in $SECONDS s"
