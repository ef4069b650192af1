#!/usr/bin/env bash
# The one test command: installs the dependencies, builds Quorvane and runs every test,
# first in a plain build, then the unit tests under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export QUORVANE_CLOCK=virtual   # belt and braces: CTest sets it for every test as well

build() { # build <dir> <sanitizer or empty>
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE="$2" >/dev/null
  cmake --build "$1" -j "$jobs" 2>&1 | grep -E 'error|warning' || true
  cmake --build "$1" -j "$jobs" >/dev/null
}

echo "== plain build: every test"
build build ""
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== address + undefined sanitizers: unit tests"
build build-asan "address,undefined"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

echo "== thread sanitizer: threaded tests"
build build-tsan "thread"
if [ -n "$(ctest --test-dir build-tsan -N -L threads | grep 'Test *#')" ]; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
fi
