#!/usr/bin/env bash
# clang-format over every C++ file; clang-tidy and cppcheck over the project's own sources (not
# tests, benchmarks or fuzzers).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

mapfile -t everything < <(git ls-files '*.cpp' '*.hpp')
echo "== clang-format (${#everything[@]} files)"
clang-format --dry-run --Werror "${everything[@]}"

cmake --preset default >/dev/null
# The Windows files are not in this build's compilation database: the windows preset compiles
# them, warnings as errors.
mapfile -t sources < <(git ls-files 'runtime/*.cpp' 'serial/*.cpp' 'printer/*.cpp' 'app/*.cpp' 'emulator/*.cpp' | grep -v -e '/windows/' -e '_windows\.cpp$')
echo "== clang-tidy (${#sources[@]} files)"
# One file to a run, the largest files first, so that the cores end at about the same time.
ls -S "${sources[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy -p build/default --quiet --extra-arg=-Wno-unknown-warning-option 2>/dev/null
echo "== cppcheck"
# Each layer's face; its own headers are found beside its sources.
mapfile -t faces < <(git ls-files '*/include/*' | sed -E 's|/include/.*|/include|' | sort -u)
cppcheck --quiet --error-exitcode=1 --std=c++20 --language=c++ --inline-suppr \
  --enable=warning,performance,portability "${faces[@]/#/-I}" "${sources[@]}"
