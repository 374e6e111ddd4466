#!/usr/bin/env bash
# Processor time per menu key: the console demo's menu (tests/console/console_demo.cpp) built
# for Linux on the terminal writer and for Windows under Wine, side by side in tmux at 80x25,
# KEYS Down and Up keys each (the light bar moving), in the namespace of scripts/wine-ns.sh:
#   scripts/wine-ns.sh bash bench/windows_key_cpu_bench.sh LINUX_DEMO WINDOWS_DEMO.exe [KEYS]
# The program's utime + stime from /proc/PID/stat before and after, per key; under Wine also
# the Wine server's, which carries every console call.
set -euo pipefail
# Wine starts below: only where /dev holds no serial port, console or virtual terminal.
"$(dirname "$0")/../scripts/wine-ns.sh" --check-dev /dev || exit 1
linux=${1:?usage: windows_key_cpu_bench.sh LINUX_DEMO WINDOWS_DEMO.exe [KEYS]}
windows=${2:?} keys=${3:-200}
out=$(mktemp -d)
t() { tmux -S "$out/tmux" -f /dev/null "$@"; }
trap 't kill-server 2>/dev/null || true; rm -rf "$out"' EXIT
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# The pid of the process running PROGRAM under the pane's shell.
program_pid() {
  local pane=$1 name=$2 pid
  for pid in $(pgrep -P "$(t display-message -p -t "$pane" '#{pane_pid}')") ; do
    [[ $(tr '\0' ' ' < "/proc/$pid/cmdline") == *"$name"* ]] && { echo "$pid"; return; }
  done
  for pid in $(pgrep -f -- "$name"); do echo "$pid"; return; done
}
# The Wine server of this namespace (other runs' servers live in namespaces of their own).
own_server() {
  local pid mine
  mine=$(readlink /proc/$$/ns/mnt)
  for pid in $(pgrep wineserver); do
    [[ $(readlink "/proc/$pid/ns/mnt" 2>/dev/null) == "$mine" ]] && { echo "$pid"; return; }
  done
}
shows() { local s; s=$(t capture-pane -p -t "$1") && [[ $s == *"$2"* ]]; }
until_shows() {
  local deadline=$((SECONDS + 60))
  until shows "$1" "$2"; do ((SECONDS < deadline)) || { echo "no $2 on $1" >&2; exit 1; }; sleep 0.02; done
}
measure() {
  local pane=$1 name=$2 pid server before after sbefore safter i
  until_shows "$pane" "Wybierz."
  pid=$(program_pid "$pane" "$name")
  server=$(own_server)
  before=$(ticks "$pid"); sbefore=${server:+$(ticks "$server")}
  for ((i = 0; i < keys / 2; i++)); do
    t send-keys -t "$pane" Down
    t send-keys -t "$pane" Up
  done
  # The last key drawn: the bar back on the first prompt after the last Up.
  until_shows "$pane" "Wybierz."
  sleep 1  # let the last keys be drawn before reading the processor time
  after=$(ticks "$pid"); safter=${server:+$(ticks "$server")}
  echo "$pane: $(((after - before) * 1000000 / hz / keys)) us of processor time per key" \
    "(${keys} keys, $((after - before)) ticks of 1/${hz} s)"
  if [[ $pane == windows && -n $server ]]; then
    echo "windows: Wine's server $(((safter - sbefore) * 1000000 / hz / keys)) us per key"
  fi
}
t new-session -d -s linux -x 80 -y 25 "env TERM=xterm-256color LANG=C.UTF-8 '$linux'; sleep 600"
t new-session -d -s windows -x 80 -y 25 "cd '$(dirname "$windows")' && wine64 '$(basename "$windows")'; sleep 600"
measure linux "$(basename "$linux")"
measure windows "$(basename "$windows")"
