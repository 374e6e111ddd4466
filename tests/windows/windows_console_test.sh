#!/usr/bin/env bash
# Drives the Windows console demo under Wine in tmux and reads the screen back, cell by cell
# with attributes: the picture in the program's own screen buffer, its colours and Polish
# letters, the keys by virtual-key code, the type-ahead dropped, the notice in a window smaller
# than 80x25, and the user's buffer back after Esc and after Ctrl+C.
#
# Run inside the namespace of scripts/wine-ns.sh (never Wine on this machine directly):
#   wine-ns.sh bash windows_console_test.sh DEMO.exe
#
# What Wine forces, so not tested here or tested as Wine does it:
#   - Wine's console on a Unix terminal keeps the size it found at its start: a tmux resize
#     reaches neither the program nor its buffer, so the notice is tested by starting in a
#     small window; the redraw after a resize, with the resize event written into the console's
#     input, is windows_console_test.cpp's.
#   - tmux sends Home and End as ESC [ 1 ~ and ESC [ 4 ~, which Wine hands over with key code
#     0 and no character: no key. The xterm forms (ESC [ H, ESC [ F) arrive as Home and End.
#   - Esc and a digit in one write arrive as Alt+digit: no key, as on the Linux terminal.
#   - The console has no blinking cells: the blinking red prompt is red.
#   - The user's buffer is Wine's console's: what the shell wrote before Wine started is not in
#     it, so the test has cmd write a line into it before the demo starts.
set -euo pipefail
demo=${1:?usage: windows_console_test.sh DEMO.exe}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }
command -v wine64 >/dev/null || { echo "wine64 is not on the PATH (run inside wine-ns.sh)"; exit 1; }
# Wine starts below: only where /dev holds no serial port, console or virtual terminal.
"$(dirname "$0")/../../scripts/wine-ns.sh" --check-dev /dev || exit 1

out=$(mktemp -d)
# A server of its own for every start: one just killed may still hold its socket.
runs=0
t() { tmux -S "$out/tmux-$runs" -f /dev/null "$@"; }
fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  t capture-pane -p -e -t demo 2>/dev/null | cat -v || true
  [[ -s $out/stderr ]] && { echo "--- stderr:"; cat "$out/stderr"; }
  exit 1
}
cleanup() {
  local n
  for ((n = 0; n <= runs; n++)); do tmux -S "$out/tmux-$n" kill-server 2>/dev/null || true; done
  rm -rf "$out"
}
trap cleanup EXIT

screen() { t capture-pane -p -t demo; }
coloured() { t capture-pane -p -e -t demo; }
# Row N (from 1) with its attributes, taken whole before it is looked at.
coloured_row() {
  local s
  s=$(coloured) && sed -n "$1p" <<<"$s"
}
row() { screen | sed -n "$(($1 + 1))p"; }
# Whole captures, not piped into grep -q: with pipefail, grep ending early fails the pipe.
shows() {
  local s
  s=$(screen) && [[ $s == *"$1"* ]]
}
lacks() {
  local s
  s=$(screen) && [[ $s != *"$1"* ]]
}
has_status() { [[ -s $out/status ]]; }
# Polls the pane until the condition holds or the deadline passes; Wine's first start in a
# fresh prefix takes seconds.
until_true() {
  local what=$1 deadline=$((SECONDS + 90))
  shift
  while ! "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.02
  done
}

# start COLS ROWS [direct]: the demo after a line that cmd writes into Wine's console, or
# (direct) alone, so that its own exit status is the one seen.
start() {
  local cols=$1 rows=$2 run env=${4:-}
  run="cmd /c 'echo LINE-BEFORE-THE-DEMO & $(basename "$demo")'"
  [[ ${3:-} == direct ]] && run=$(basename "$demo")
  t kill-server 2>/dev/null || true
  runs=$((runs + 1))
  rm -f "$out/status" "$out/stderr"
  t new-session -d -s demo -x "$cols" -y "$rows" \
    "cd '$(dirname "$demo")' && trap : INT; $env wine64 $run 2>$out/stderr; echo \$? > $out/status; sleep 600"
}
expect_exit() {
  until_true "the demo to end" has_status
  local status
  status=$(cat "$out/status")
  [[ $status == "$1" ]] || fail "exit status $status, expected $1"
}
keys_row() { row 20; }
keys_end_with() { [[ $(keys_row) == *"$1" ]]; }
key() {
  local expected=$1
  shift
  t send-keys -t demo "$@"
  until_true "key code $expected after $*" keys_end_with " $expected"
}

# --- The picture, as the Linux build's writer puts it on a 16-colour terminal.
start 80 25
until_true "the demo's picture" shows "T A K S O R"
lacks "LINE-BEFORE-THE-DEMO" || fail "the user's buffer is still shown"
coloured_row 1 | grep -qF $'\e[31mT A K S O R' || fail "title not in red"
[[ $(row 3) == "╔$(printf '═%.0s' {1..46})╗" ]] || fail "frame top: $(row 3)"
[[ $(row 10) == "╚$(printf '═%.0s' {1..46})╝" ]] || fail "frame bottom: $(row 10)"
coloured_row 5 | grep -qF $'\e[30m\e[47m1. Wybor COMu' || fail "light bar not black on grey"
coloured_row 6 | grep -qF $'\e[31mwybierz COM' || fail "prompt not red"
coloured_row 6 | grep -qF $'\e[5m' && fail "a blinking cell on the console"
coloured_row 15 | grep -qF $'\e[97m\e[44mZażółć gęślą jaźń' ||
  fail "Polish letters not bright white on blue"
coloured_row 25 | grep -qF $'\e[97m\e[41mNaciśnij OK na drukarce' ||
  fail "row 24 not bright white on red"
[[ $(row 24) == "Naciśnij OK na drukarce$(printf '%56s' '')#" ]] || fail "row 24: $(row 24)"

# --- Keys by virtual-key code (keys.hpp's codes; characters as their code page 852 byte).
key 5 Up
key 24 Down
key 19 Left
key 4 Right
key 18 PPage
key 3 NPage
key 55 7
key 13 Enter
key 8 BSpace
key 5 C-e
key 1 -H 1b 5b 48   # xterm's Home
key 6 -H 1b 5b 46   # xterm's End
key 165 -l "ą"
key 157 -l "Ł"
# No key: tmux's Home and End, Alt+digit (Esc and a digit in one write), a function key.
t send-keys -t demo Home End F5
t send-keys -t demo -H 1b 31
key 57 9
keys_end_with " 157 57" || fail "a key where none belongs: $(keys_row)"

# --- The type-ahead dropped (FlushConsoleInputBuffer): keys typed while the demo waits are gone.
t send-keys -t demo d
until_true "the demo to wait" shows "czekam"
t send-keys -t demo 1 2
until_true "the wait to end" lacks "czekam"
key 51 3
keys_end_with " 57 100 51" || fail "typed-ahead keys not dropped: $(keys_row)"

# --- Esc ends it; the user's buffer is shown again, as it was.
t send-keys -t demo Escape
expect_exit 0
until_true "the user's buffer back" shows "LINE-BEFORE-THE-DEMO"
lacks "T A K S O R" || fail "the picture stayed"

# --- Ctrl+C: the control handler ends it and the user's buffer is back (under cmd, which
# Ctrl+C ends too, the line it wrote; alone, the demo's own status).
start 80 25
until_true "the demo's picture" shows "T A K S O R"
t send-keys -t demo C-c
until_true "the user's buffer back after Ctrl+C" shows "LINE-BEFORE-THE-DEMO"
lacks "T A K S O R" || fail "the picture stayed after Ctrl+C"
start 80 25 direct
until_true "the demo's picture" shows "T A K S O R"
t send-keys -t demo C-c
expect_exit 130

# --- NO_COLOR: no colours, reverse video for a coloured background, bright letters on black.
start 80 25 direct "env NO_COLOR=1"
until_true "the demo's picture without colours" shows "T A K S O R"
[[ $(coloured) =~ $'\e'\[[34][1-6]m ]] && fail "a colour under NO_COLOR"
coloured_row 5 | grep -qF $'\e[30m\e[47m1. Wybor COMu' || fail "NO_COLOR: light bar not reversed"
coloured_row 25 | grep -qF $'\e[30m\e[107mNaciśnij OK' ||
  fail "NO_COLOR: bright white on red not black on white"
coloured_row 15 | grep -qF $'\e[97mZażółć' || fail "NO_COLOR: bright white on blue not bright"
t send-keys -t demo Escape
expect_exit 0

# --- A window smaller than 80x25: the notice, and Esc still answers.
start 70 20
until_true "the notice" shows "Za male okno terminala: 70x20."
shows "Potrzeba co najmniej 80x25." || fail "notice's second line"
lacks "T A K S O R" || fail "the picture under the notice"
t send-keys -t demo Escape
expect_exit 0
echo "Windows console under Wine: all checks passed"
