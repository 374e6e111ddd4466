#!/usr/bin/env bash
# Builds and runs every test with warnings as errors (the ci preset). With --preset asan: the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer; with --preset tsan: the tests
# that run threads, under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=ci
if [[ ${1:-} == --preset ]]; then
  preset=${2:?--preset needs a name}
fi

scripts/setup.sh
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" --no-tests=error
