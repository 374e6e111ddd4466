#!/usr/bin/env bash
# The console layer's demo (tests/console/console_demo.cpp) built for Linux and for Windows,
# side by side in two tmux panes of 80x25 on the same keys: the Windows program under Wine, the
# Linux one on the terminal writer (TERM=xterm-256color, UTF-8). After each step both screens
# are read with their attributes (capture-pane -e) and compared cell by cell by screen_cells.py,
# which lists the differences Wine forces (grey on black as the default colours; no blinking
# cells), and so is the cursor (shown or hidden, and where). Keys whose forms differ under Wine are sent in the form both understand: Home and End
# as xterm's ESC [ H and ESC [ F (tmux's ESC [ 1 ~ and ESC [ 4 ~ reach a Windows program under
# Wine as no key at all).
#
# Run inside the namespace of scripts/wine-ns.sh (never Wine on this machine directly):
#   wine-ns.sh bash console_compare_test.sh LINUX_DEMO WINDOWS_DEMO.exe
set -euo pipefail
linux=${1:?usage: console_compare_test.sh LINUX_DEMO WINDOWS_DEMO.exe}
windows=${2:?}
command -v wine64 >/dev/null || { echo "wine64 is not on the PATH (run inside wine-ns.sh)"; exit 1; }
# Wine starts below: only where /dev holds no serial port, console or virtual terminal.
"$(dirname "$0")/../../scripts/wine-ns.sh" --check-dev /dev || exit 1
here=$(cd "$(dirname "$0")" && pwd)

out=$(mktemp -d)
# A server of its own for every start: one just killed may still hold its socket.
runs=0
t() { tmux -S "$out/tmux-$runs" -f /dev/null "$@"; }
cleanup() {
  local n
  for ((n = 0; n <= runs; n++)); do tmux -S "$out/tmux-$n" kill-server 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "cursor: linux $(cursor_of linux 2>/dev/null), windows $(cursor_of windows 2>/dev/null)"
  python3 "$here/screen_cells.py" "$out/linux.txt" "$out/windows.txt" || true
  echo "--- linux:"; cat "$out/linux.txt" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' || true
  echo "--- windows:"; cat "$out/windows.txt" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' || true
  exit 1
}
capture() {
  t capture-pane -p -e -N -t linux > "$out/linux.txt"
  t capture-pane -p -e -N -t windows > "$out/windows.txt"
}
# Whole captures, not piped into grep -q: with pipefail, grep ending early fails the pipe.
both_show() {
  local a b
  a=$(t capture-pane -p -t linux) && b=$(t capture-pane -p -t windows) &&
    [[ $a == *"$1"* && $b == *"$1"* ]]
}
# The cursor: shown or not, and where when shown.
cursor_of() {
  local c
  c=$(t display-message -p -t "$1" '#{cursor_flag} #{cursor_x} #{cursor_y}')
  [[ $c == 1\ * ]] && echo "$c" || echo "hidden"
}
same() {
  capture && python3 "$here/screen_cells.py" "$out/linux.txt" "$out/windows.txt" >/dev/null &&
    [[ $(cursor_of linux) == "$(cursor_of windows)" ]]
}
# Polls until the condition holds or the deadline passes; Wine's first start takes seconds.
until_true() {
  local what=$1 deadline=$((SECONDS + 60))
  shift
  while ! "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.02
  done
}
start() {
  local cols=$1 rows=$2
  t kill-server 2>/dev/null || true
  runs=$((runs + 1))
  t new-session -d -s linux -x "$cols" -y "$rows" \
    "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 '$linux'; sleep 600"
  t new-session -d -s windows -x "$cols" -y "$rows" \
    "cd '$(dirname "$windows")' && wine64 '$(basename "$windows")'; sleep 600"
}
# step WHAT MARKER [KEYS...]: the keys to both, then both screens show MARKER and are the same.
step() {
  local what=$1 marker=$2
  shift 2
  if (($# > 0)); then
    t send-keys -t linux "$@"
    t send-keys -t windows "$@"
  fi
  until_true "$what: \"$marker\" on both screens" both_show "$marker"
  until_true "$what: the same screens" same
}

start 80 25
step "the start screen" "Zażółć gęślą jaźń"
step "the bar two down" "Wybierz." Down Down
step "the bar at the end (xterm's End)" "Wybierz." -H 1b 5b 46
step "the bar at the top (xterm's Home)" "Wybierz." -H 1b 5b 48
step "the input field" "Port =" Enter
step "a digit, which fills the field and ends it" "Pole: 3" 3
step "the alert" "Komunikat: wybierz przycisk" Down Enter
step "the alert's other button" "Komunikat: wybierz przycisk" Right
step "the button taken" "Przycisk 2" Enter
step "the bar on a prompt with a Polish letter" "Przycisk 2" Down Down
step "the timed wait ended by a key" "Klawisz 55" Up Enter 7

start 70 20
step "a window smaller than 80x25" "Za male okno terminala: 70x20."
echo "the console demo on Linux and on Windows: the same screens"
