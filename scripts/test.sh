#!/usr/bin/env bash
# Builds and runs every test with warnings as errors (the ci preset). With --preset asan: the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer; with --preset tsan: the tests
# that run threads, under ThreadSanitizer; with --preset windows: the Windows build and its tests
# under Wine (each in the namespace of scripts/wine-ns.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=ci
if [[ ${1:-} == --preset ]]; then
  preset=${2:?--preset needs a name}
fi

if [[ $preset == windows ]]; then
  scripts/setup.sh --windows
else
  scripts/setup.sh
fi
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" --no-tests=error
