#!/usr/bin/env bash
# The files that an installation holds, relative to its prefix, one a line, sorted: the install
# test and the package check compare against this one list.
#   expected_files.sh SOURCE_DIR
set -euo pipefail
source=$1
{
  printf '%s\n' bin/taksor bin/fiscal-printer-emulator \
    share/man/man1/taksor.1.gz share/man/man1/fiscal-printer-emulator.1.gz \
    share/bash-completion/completions/taksor \
    share/doc/taksor/README.md share/doc/taksor/copyright share/doc/taksor/changelog.gz
  cd "$source"
  find docs -type f -printf 'share/doc/taksor/%p\n'
  if [[ -d examples ]]; then
    find examples -name __pycache__ -prune -o -type f -printf 'share/doc/taksor/%p\n'
  fi
} | LC_ALL=C sort
