#!/usr/bin/env bash
# How often an idle `taksor` wakes up: the program waits in the menu, and under an alert, while
# strace counts every system call it makes (all threads) for SECONDS. A program that sleeps
# until a key, a resize, a signal or a deadline makes none (the poll it is blocked in when
# strace comes and goes is not counted; a poll that strace interrupts may show once as
# restart_syscall).
#
#   bench/idle_wakeups.sh TAKSOR EMULATOR [SECONDS]
set -euo pipefail
taksor=${1:?usage: idle_wakeups.sh TAKSOR EMULATOR [SECONDS]}
emulator=${2:?usage: idle_wakeups.sh TAKSOR EMULATOR [SECONDS]}
seconds=${3:-20}
for tool in tmux strace timeout; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done

out=$(mktemp -d)
emulator_pid=
t() { tmux -S "$out/tmux" -f /dev/null "$@"; }
cleanup() {
  t kill-server 2>/dev/null || true
  [[ -n $emulator_pid ]] && kill "$emulator_pid" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT

until_shows() {
  local deadline=$((SECONDS + 10))
  until t capture-pane -p -t bench 2>/dev/null | grep -qF -- "$1"; do
    ((SECONDS < deadline)) || { echo "timed out waiting for: $1" >&2; exit 1; }
    sleep 0.05
  done
}

# Starts the program in an 80x25 pane; its pid (kept by exec) in $pid.
start() {
  t kill-server 2>/dev/null || true
  rm -f "$out/pid"
  LANG=C.UTF-8 t new-session -d -s bench -x 80 -y 25 \
    "sh -c 'echo \$\$ > $out/pid; exec env TERM=xterm-256color $*'"
  local deadline=$((SECONDS + 10))
  until [[ -s $out/pid ]]; do
    ((SECONDS < deadline)) || { echo "the program did not start" >&2; exit 1; }
    sleep 0.05
  done
  pid=$(cat "$out/pid")
}

# Counts the system calls of $pid for $seconds; prints the summary line.
count() {
  local what=$1
  timeout -s INT "$seconds" strace -f -c -qq -p "$pid" -o "$out/summary" 2>/dev/null || true
  # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
  local calls=0
  [[ -s $out/summary ]] && calls=$(awk '$NF == "total" { print $4 }' "$out/summary")
  printf '%-24s %s system calls in %s s (%s per second)\n' "$what" "$calls" "$seconds" \
    "$(awk -v c="$calls" -v s="$seconds" 'BEGIN { printf "%.2f", c / s }')"
  [[ -s $out/summary ]] && awk 'NR > 2 && $NF != "total" && $1 !~ /^-/ { print "    " $4 " " $NF }' "$out/summary"
  return 0
}

# Every COM number the program does not use leads to no device: no key reaches this machine's own
# ports.
nowhere() {
  local com
  for com in "$@"; do printf -- '--com %s=/nonexistent/taksor-bench/com%s ' "$com" "$com"; done
}
start "$taksor $(nowhere 1 2 3 4)"
until_shows "5. Pomoc"
count "idle in the menu"

"$emulator" --pty --refuse 37 >"$out/emulator" &
emulator_pid=$!
deadline=$((SECONDS + 10))
until [[ -s $out/emulator ]]; do
  ((SECONDS < deadline)) || { echo "the emulator did not start" >&2; exit 1; }
  sleep 0.05
done
pty=$(head -n 1 "$out/emulator")
start "$taksor $(nowhere 2 3 4) --com 1=$pty 1"
until_shows "COM = 1"
t send-keys -t bench 2
until_shows "Problem z nowymi stawkami vat"
count "idle under an alert"
