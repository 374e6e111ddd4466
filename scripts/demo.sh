#!/usr/bin/env bash
# Builds TAKSOR alone (no tests or benchmarks, so only what building and running it needs is
# installed) and starts it on the built-in emulated printer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --demo
cmake --preset demo >/dev/null
cmake --build --preset demo -j "$(nproc)"
# COM2 to COM4 lead to no device, so that trying the menu never reaches this machine's own
# ports; a --com given here still maps one.
exec build/demo/app/taksor --demo --com 2=/nonexistent/taksor-demo/com2 \
  --com 3=/nonexistent/taksor-demo/com3 --com 4=/nonexistent/taksor-demo/com4 "$@"
