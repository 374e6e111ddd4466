#!/usr/bin/env bash
# Builds and runs every test. With --preset asan: the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
if [[ ${1:-} == --preset ]]; then
  preset=${2:?--preset needs a name}
fi

scripts/setup.sh
jobs=$(nproc)
cmake --preset "$preset" -DTAKSOR_WERROR=ON >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
