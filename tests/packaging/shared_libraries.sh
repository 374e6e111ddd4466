#!/usr/bin/env bash
# PROGRAM loads no shared library but the C library's own (libc, libm, the dynamic loader) and,
# with --curses, curses (libncursesw, libtinfo): the C++ runtime, and curses without --curses,
# are linked into it, so that its start does not pay for loading them. A change in how the build
# names curses or the runtime would bring them back without a word.
#   shared_libraries.sh [--curses] PROGRAM
set -euo pipefail
allowed='libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1'
if [[ $1 == --curses ]]; then
  allowed+='|libncursesw\.so\.6|libtinfo\.so\.6'
  shift
fi
program=$1
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[[ -n $needed ]] || {
  echo "shared_libraries: $program names no shared library at all; is it an ELF program?" >&2
  exit 1
}
others=$(grep -vxE "$allowed" <<<"$needed" || true)
if [[ -n $others ]]; then
  echo "shared_libraries: $program loads" $others "besides those allowed" >&2
  exit 1
fi
echo "$program loads only" $needed
