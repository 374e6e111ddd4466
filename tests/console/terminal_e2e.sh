#!/usr/bin/env bash
# Drives the console demo in tmux at 80x25 and reads the screen back: Unicode letters and box
# lines under a UTF-8 locale, the ASCII stand-ins under the C locale, a resize below 80x25 and
# back, the menu, an input field, an alert, and the ways out (Esc, Ctrl+C).
set -euo pipefail
demo=${1:?usage: terminal_e2e.sh DEMO}
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 1; }

# The server's socket lives in the test's own directory: tmux leaves the file behind when it
# is killed, and the directory goes with the test.
out=$(mktemp -d)
t() { tmux -S "$out/tmux" -f /dev/null "$@"; }

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  t capture-pane -p -t demo 2>/dev/null || true
  exit 1
}
screen() { t capture-pane -p -t demo; }
row() { screen | sed -n "$(($1 + 1))p"; }
row_shows() { row "$1" | grep -qF -- "$2"; }

# Polls the pane until the condition holds or the deadline passes.
until_true() {
  local what=$1 deadline=$((SECONDS + 10))
  shift
  while ! "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.01
  done
}
shows() { screen | grep -qF -- "$1"; }
lacks() { ! screen | grep -qF -- "$1"; }
shell_pid=
# The wrapper shell and the demo may outlive tmux (the hang-up case); a failure must not leave
# them behind. The pid is only trusted while it still runs our command line: a wrapper that
# ended long ago may have handed its number to someone else's process.
cleanup() {
  t kill-server 2>/dev/null || true
  if [[ -n $shell_pid ]] && grep -qaF -- "$out/status" "/proc/$shell_pid/cmdline" 2>/dev/null; then
    pkill -KILL -P "$shell_pid" 2>/dev/null || true
    kill -KILL "$shell_pid" 2>/dev/null || true
  fi
  rm -rf "$out"
}
trap cleanup EXIT

# A wrapper shell records the demo's exit status and its error output in files. `trap` with a
# command (not "") lets the shell outlive Ctrl+C while the demo still gets it.
start() {
  local locale=$1 traps=${2:-"trap : INT"}
  t kill-server 2>/dev/null || true
  rm -f "$out/status" "$out/stderr"
  LANG=C.UTF-8 t new-session -d -s demo -x 80 -y 25 \
    "sh -c '$traps; env LANG=$locale LC_ALL=$locale $demo 2>$out/stderr; echo \$? > $out/status'"
  shell_pid=$(t display-message -p -t demo '#{pane_pid}')
}
has_status() { [[ -s $out/status ]]; }
expect_exit() {
  until_true "the demo to end" has_status
  local status
  status=$(cat "$out/status")
  [[ $status == "$1" ]] || { cat "$out/stderr"; fail "exit status $status, expected $1"; }
}

rule() { printf "%s%${2}s%s" "$1" "" "$3" | sed "s/ /$4/g"; }

# --- UTF-8 locale: the characters of code page 852 as Unicode.
start C.UTF-8
until_true "the demo's screen" shows "Zażółć gęślą jaźń"
shows "Konsola: próba ekranu" || fail "ó in the title"
shows "4. Koniec (też Esc)" || fail "ż in a prompt"
[[ $(row 3) == "$(rule ┌ 46 ┐ ─)" ]] || fail "single box top: $(row 3)"
[[ $(row 7) == "$(rule │ 46 │ ─)" ]] || fail "rule of height one: $(row 7)"
[[ $(row 10) == "$(rule └ 46 ┘ ─)" ]] || fail "single box bottom: $(row 10)"
[[ $(row 12) == "$(printf '%50s' '')$(rule ╔ 27 ╗ ═)" ]] || fail "double box top: $(row 12)"
[[ $(row 14) == "$(printf '%50s' '')║ Zażółć gęślą jaźń         ║" ]] || fail "double box side: $(row 14)"
[[ $(row 16) == "$(printf '%50s' '')$(rule ╚ 27 ╝ ═)" ]] || fail "double box bottom: $(row 16)"
t capture-pane -e -p -t demo | sed -n 2p | grep -qF $'\e[31mKonsola' || fail "title not in red"

# Too small: a notice instead of the picture; back to 80x25: the picture again.
t resize-window -t demo -x 60 -y 20
until_true "the size notice" shows "Za male okno terminala: 60x20."
lacks "Zażółć" || fail "picture drawn on a small terminal"
t resize-window -t demo -x 80 -y 25
until_true "the redraw after the resize" shows "Zażółć gęślą jaźń"
lacks "Za male okno" || fail "notice left after the resize"

# The alert: two buttons, Right moves to the second, Enter chooses it; the box goes away.
t send-keys -t demo 2
until_true "the alert" shows "Komunikat: wybierz przycisk"
shows " Tak " || fail "alert buttons"
t send-keys -t demo Right Enter
until_true "the alert's answer" shows "Przycisk 2"
lacks "wybierz przycisk" || fail "alert left on the screen"

# The digit field: 7 is refused and the field stays open, 3 is taken at once.
t send-keys -t demo 1
until_true "the field" shows "Port ="
t send-keys -t demo 7
until_true "the typed digit" row_shows 4 "Port = 7"
shows "Przycisk 2" || fail "the field closed on a refused digit"
t send-keys -t demo 3
until_true "the field's value" shows "Pole: 3"

# A timed wait runs out by itself on the real clock, or ends at a key.
t send-keys -t demo 3
until_true "the wait to run out" shows "Czas minal"
t send-keys -t demo 3 x
until_true "the key that ended the wait" shows "Klawisz 120"

# Esc in the menu ends the demo normally.
t send-keys -t demo Escape
expect_exit 0

# --- C locale: ASCII stand-ins for letters and lines; Ctrl+C ends through the clean-up.
start C
until_true "the demo's screen in ASCII" shows "Zazolc gesla jazn"
[[ $(row 3) == "$(rule + 46 + -)" ]] || fail "ASCII box top: $(row 3)"
[[ $(row 5) == "|2. Komunikat                                  |" ]] || fail "ASCII box side: $(row 5)"
shows "+---------------------------+" || fail "ASCII double box"
t send-keys -t demo C-c
expect_exit 130

# The terminal goes away (the pty closes) with the hang-up signal ignored: the demo sees the
# end of its input and ends by itself, well within the deadline, instead of spinning.
start C.UTF-8 'trap "" HUP'
until_true "the demo's screen before the hang-up" shows "Zażółć"
t kill-server
until_true "the demo to end after the hang-up" has_status
[[ $(cat "$out/status") == 0 ]] || { cat "$out/stderr"; echo "FAIL: status $(cat "$out/status") after the hang-up"; exit 1; }

echo "PASS"
