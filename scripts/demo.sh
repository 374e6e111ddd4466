#!/usr/bin/env bash
# Builds TAKSOR alone (no tests or benchmarks, so only what building and running it needs is
# installed) and starts it on the built-in emulated printer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --demo
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
exec build/demo/app/taksor --demo "$@"
