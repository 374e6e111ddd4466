#!/usr/bin/env bash
# taksor.exe's answers that need no printer: each case's exit status and a piece of its output
# (run it inside scripts/wine-ns.sh).
#   taksor_exe_front.sh TAKSOR.EXE VERSION
set -uo pipefail
# Wine starts below: only where /dev holds no serial port, console or virtual terminal.
"$(dirname "$0")/../../scripts/wine-ns.sh" --check-dev /dev || exit 1
exe=$1 version=$2
failed=0
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# status | what stdout or stderr holds | the arguments
cases=(
  "0|taksor $version|--version"
  "0|--program new|--help"
  "0|%LOCALAPPDATA%|--help"
  "0|%APPDATA%|--help"
  "1|the standard input is not a console|"
  "2|--list-ports and --find are not yet available on Windows|--list-ports"
  "2|--list-ports and --find are not yet available on Windows|--find --json"
  "2|Try 'taksor --help'|--no-such-option"
  "2|cannot read the configuration|--config Z:\\nonexistent\\taksor.conf --read"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r want text arguments <<<"$entry"
  read -r -a words <<<"$arguments"
  # Into a file: Wine's own services keep a pipe open after the program ends.
  TAKSOR_SYSTEM_CONFIG=/nonexistent wine64 "$exe" "${words[@]}" >"$out" 2>&1
  status=$?
  output=$(<"$out")
  if [[ $status != "$want" || $output != *"$text"* ]]; then
    echo "taksor.exe $arguments: status $status (wanted $want), output:"
    echo "$output"
    failed=1
  else
    echo "taksor.exe $arguments: $status"
  fi
done
exit "$failed"
