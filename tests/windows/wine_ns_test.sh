#!/usr/bin/env bash
# The namespace that every Wine run goes through: it refuses a /dev with a serial device or a
# console in it, its own /dev holds exactly the harmless nodes, Wine's server is up before the
# command starts, and the command's status comes back.
#   wine_ns_test.sh SCRIPT [PREFIX]   (PREFIX: the script's own default)
set -uo pipefail
script=$1
prefix=${2:-${WINEPREFIX:-${TMPDIR:-/tmp}/taksor-wine}}
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each forbidden node alone, among harmless ones, refuses the run and is named.
for name in ttyS0 ttyS31 ttyUSB0 ttyACM2 ttyAMA0 console hvc0 ttyprintk tty0 tty1 tty63; do
  dir=$work/dev-$name
  mkdir "$dir"
  touch "$dir/null" "$dir/tty" "$dir/ptmx" "$dir/$name"
  err=$("$script" --check-dev "$dir" 2>&1 >/dev/null)
  status=$?
  [[ $status -eq 99 ]] || fail "$name: status $status, wanted 99"
  [[ $err == *"$name"* ]] || fail "$name: the refusal does not name it: $err"
done
# Names that only look alike are not refused.
mkdir "$work/dev-fine"
touch "$work/dev-fine/"{null,zero,full,random,urandom,tty,ptmx,ttyp0,ttysclp,loop0}
"$script" --check-dev "$work/dev-fine" || fail "a harmless /dev was refused"

# The namespace's /dev, pts with no pty of the host's, and the host's /dev untouched.
listing=$("$script" --prefix "$prefix" bash -c 'ls -A /dev; echo --; ls -A /dev/pts' | tr '\n' ' ')
wanted="fd full null ptmx pts random shm stderr stdin stdout tty urandom zero -- ptmx "
[[ $listing == "$wanted" ]] || fail "the namespace's /dev is [$listing], wanted [$wanted]"
[[ -e /dev/null && -d /dev/pts ]] || fail "the host's /dev changed"

# Wine's server runs before the command does; Wine runs, and finds no COM1 to open.
# shellcheck disable=SC2016 # expanded inside the namespace
out=$("$script" --prefix "$prefix" bash -c '
  compgen -G "$TMPDIR/wine-*/server-*/socket" >/dev/null || echo "no server socket"
  wine64 cmd /c echo wine-ran
  [[ -e /dev/ttyS0 ]] && echo "ttyS0 is there"
  true' 2>&1)
[[ $out == *wine-ran* ]] || fail "Wine did not run: $out"
[[ $out != *"no server socket"* ]] || fail "the command started before the server"
[[ $out != *"ttyS0 is there"* ]] || fail "Wine's start made a ttyS0"

# The command's status is the script's.
"$script" --prefix "$prefix" bash -c 'exit 7'
status=$?
[[ $status -eq 7 ]] || fail "status $status, wanted 7"

exit $((failures > 0))
