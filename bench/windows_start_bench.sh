#!/usr/bin/env bash
# Start-up under Wine, inside the namespace of scripts/wine-ns.sh (never Wine on this machine
# directly), in tmux at 80x25: Wine's own start (a program that only returns), the floor (a
# console program that shows one 80x25 picture in a buffer of its own), and PROGRAM to the
# moment MARKER is on the screen. Medians of RUNS runs, in milliseconds.
#   scripts/wine-ns.sh bash bench/windows_start_bench.sh FLOOR.exe PROGRAM.exe MARKER [RUNS]
# The pane is read every 2 ms: each figure holds up to 2 ms of that.
set -euo pipefail
# Wine starts below: only where /dev holds no serial port, console or virtual terminal.
"$(dirname "$0")/../scripts/wine-ns.sh" --check-dev /dev || exit 1
floor=${1:?usage: windows_start_bench.sh FLOOR.exe PROGRAM.exe MARKER [RUNS]}
program=${2:?} marker=${3:?} runs=${4:-10}
out=$(mktemp -d)
t() { tmux -S "$out/tmux" -f /dev/null "$@"; }
trap 't kill-server 2>/dev/null || true; rm -rf "$out"' EXIT
now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# One run: ms from the session's start to MARKER on the screen.
drawn_ms() {
  local start deadline
  t kill-server 2>/dev/null || true
  start=$(now_ms)
  t new-session -d -s b -x 80 -y 25 "wine64 $1; sleep 60"
  deadline=$((start + 60000))
  until t capture-pane -p -t b 2>/dev/null | grep -qF -- "$2"; do
    (($(now_ms) < deadline)) || { echo "no $2 within 60 s" >&2; exit 1; }
    sleep 0.002
  done
  echo $(($(now_ms) - start))
  t send-keys -t b Escape
}

wine64 "$floor" --nothing  # the prefix made before the first timed run
for _ in $(seq "$runs"); do
  start=$(now_ms)
  wine64 "$floor" --nothing
  echo $(($(now_ms) - start))
done | median | sed 's/^/wine start (a program that only returns): /; s/$/ ms/'
for _ in $(seq "$runs"); do drawn_ms "$floor" FLOOR-DRAWN; done | median |
  sed 's/^/floor (one 80x25 picture in its own buffer): /; s/$/ ms/'
for _ in $(seq "$runs"); do drawn_ms "$program" "$marker"; done | median |
  sed "s|^|$(basename "$program") to \"$marker\": |; s/$/ ms/"
