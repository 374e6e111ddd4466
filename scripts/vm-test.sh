#!/usr/bin/env bash
# The vm label: the program against the kernel's own 8250 and USB FTDI drivers in a QEMU guest
# (tests/vm). Builds like scripts/test.sh (the ci preset), then boots the guest once and runs
# every case. The guest's kernel package is downloaded once into the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$(nproc)"
ctest --preset vm --no-tests=error
