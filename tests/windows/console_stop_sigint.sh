#!/usr/bin/env bash
# A Ctrl+C ends a Windows program's wait with SIGINT's outcome and status (130). Under Wine a
# Ctrl+C at the terminal is the SIGINT of the program's process, which Wine hands to the
# console's handlers as CTRL_C_EVENT. Run inside scripts/wine-ns.sh: this starts the program,
# sends SIGINT once it says it is ready, and passes when it stopped with 130.
#   console_stop_sigint.sh WAIT_FOR_CTRL_C.EXE
set -uo pipefail
# Wine starts below: only where /dev holds no serial port, console or virtual terminal.
"$(dirname "$0")/../../scripts/wine-ns.sh" --check-dev /dev || exit 1
exe=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Job control: a background job of a script ignores SIGINT otherwise.
set -m
wine64 "$exe" >"$out" 2>&1 &
program=$!
set +m
ready=0
for ((i = 0; i < 300; i++)); do
  grep -q "^ready" "$out" && { ready=1; break; }
  kill -0 "$program" 2>/dev/null || break
  sleep 0.05
done
if ((!ready)); then
  echo "the program never said it was ready:"
  cat "$out"
  kill "$program" 2>/dev/null
  exit 1
fi
kill -INT "$program"
wait "$program"
status=$?
cat "$out"
echo "exit status $status"
((status == 130)) && grep -q "^stopped" "$out"
