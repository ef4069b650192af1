#!/usr/bin/env bash
# Builds and runs one libFuzzer target of tests/fuzz (not part of CI or scripts/test.sh).
#   bash scripts/fuzz.sh <target> [seconds]     e.g. bash scripts/fuzz.sh profile_fuzz 180
# Installs clang and its fuzzer runtime from Debian when missing, builds the targets with
# -fsanitize=fuzzer,address into fuzz-build/, and runs the target for the given time (default
# 60 s) on its corpus in fuzz-build/corpus/<target>/, seeded from tests/fuzz/seeds/<target>/
# when that exists. Crashes land in fuzz-build/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:?usage: scripts/fuzz.sh <target> [seconds]}"
seconds="${2:-60}"

need=()
command -v clang++ >/dev/null || need+=(clang)
dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q 'install ok installed' \
  || need+=(libclang-rt-14-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
bash scripts/install-deps.sh

cmake -S . -B fuzz-build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUORVANE_SANITIZE="address,fuzzer-no-link" -DQUORVANE_FUZZ=ON >/dev/null
cmake --build fuzz-build -j "$(nproc)" --target "$target"

corpus="fuzz-build/corpus/$target"
artifacts="fuzz-build/artifacts/$target"
mkdir -p "$corpus" "$artifacts"
seeds=()
[ -d "tests/fuzz/seeds/$target" ] && seeds+=("tests/fuzz/seeds/$target")

export QUORVANE_CLOCK=virtual
exec "fuzz-build/tests/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}"
