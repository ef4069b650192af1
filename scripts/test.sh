#!/usr/bin/env bash
# The one test command: installs the dependencies, builds Quorvane and runs every test,
# first in a plain build, then the installed program and its Debian package, then the unit tests
# under AddressSanitizer + UndefinedBehaviorSanitizer, then the threaded tests under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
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

# The test programs of one folder of tests/, by name.
tests_in() { for f in tests/"$1"/*_test.cpp; do basename "$f" .cpp; done; }

echo "== plain build: every test"
build build ""
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== installed program and Debian package"
bash scripts/test-install.sh build

echo "== address + undefined sanitizers: unit tests"
build build-asan "address,undefined" $(tests_in unit)
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit

echo "== thread sanitizer: threaded tests"
build build-tsan "thread" quorvane-sim $(tests_in real)
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
