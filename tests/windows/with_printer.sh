#!/usr/bin/env bash
# Runs CMD beside the emulated printer on a pseudo-terminal of this namespace (run it inside
# scripts/wine-ns.sh): TAKSOR_TEST_PRINTER holds the pty's name as Windows programs under Wine
# open it (\\?\unix\dev\pts\N), and COM7 of the run's own prefix leads to it too. The emulator
# stops when CMD ends; CMD's status is the script's.
#   with_printer.sh EMULATOR [EMULATOR OPTIONS...] -- CMD [ARGS...]
set -euo pipefail
emulator=$1
shift
options=()
while [[ $# -gt 0 && $1 != -- ]]; do
  options+=("$1")
  shift
done
[[ ${1:-} == -- ]] || { echo "usage: with_printer.sh EMULATOR [OPTIONS...] -- CMD..." >&2; exit 2; }
shift

coproc printer { exec "$emulator" --pty "${options[@]}"; }
# shellcheck disable=SC2154 # coproc makes printer_PID
printer_pid=$printer_PID
trap 'kill "$printer_pid" 2>/dev/null || true; wait "$printer_pid" 2>/dev/null || true' EXIT
# Its first line is the pty's path; an emulator that says nothing in 10 s failed to start.
IFS= read -r -t 10 path <&"${printer[0]}" || { echo "with_printer: no pty from the emulator" >&2; exit 1; }
[[ $path == /dev/pts/* ]] || { echo "with_printer: the emulator said: $path" >&2; exit 1; }
export TAKSOR_TEST_PRINTER="\\\\?\\unix${path//\//\\}"
export TAKSOR_TEST_PRINTER_UNIX=$path
# Wine keeps a COM link it did not make itself (it makes those of /dev/ttyS*, none here).
ln -sfn "$path" "$WINEPREFIX/dosdevices/com7"
status=0
"$@" || status=$?
exit "$status"
