#!/usr/bin/env bash
# Builds TAKSOR and starts it on the built-in emulated printer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target taksor
exec build/default/app/taksor --demo "$@"
