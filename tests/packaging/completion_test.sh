#!/usr/bin/env bash
# The bash completion, sourced in a non-interactive bash, against a fake device folder in which
# the serial device is a FIFO: a completion that opened it would hang there (the time limit
# catches that). Every option that taksor --help prints is offered after "--"; with --exact,
# no other option is.
#   completion_test.sh [--exact] COMPLETION_FILE TAKSOR
set -uo pipefail
exact=
if [[ $1 == --exact ]]; then
  exact=1
  shift
fi
completion=$1 taksor=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dev=$root/dev
mkdir -p "$dev/serial/by-id" "$dev/pts"
touch "$dev/ttyS0" "$dev/ttyS1" "$dev/ttyACM0" "$dev/tty0" "$dev/null" "$dev/ttyAMA0"
mkfifo "$dev/ttyUSB0"
by_id=usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0
ln -s ../../ttyUSB0 "$dev/serial/by-id/$by_id"
touch "$dev/pts/7"

failures=0
# What Tab offers for LINE (the cursor at its end), one word a line, in order. BREAKS, when
# set, stands for readline's word-break characters (bash's default otherwise).
offered() {
  TAKSOR_SYSTEM_ROOT=$root timeout 10 bash -c '
    source "$1" || exit 1
    [[ -n ${BREAKS:-} ]] && COMP_WORDBREAKS=$BREAKS
    COMP_LINE=$2 COMP_POINT=${#2}
    _taksor taksor "" ""
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$1"
}
expect() {
  local line=$1 want got
  shift
  want=$(printf '%s\n' "$@")
  got=$(offered "$line")
  if [[ $got != "$want" ]]; then
    printf 'taksor completion of "%s":\n  expected: %s\n  offered:  %s\n' "$line" "$(echo $want)" "$(echo $got)" >&2
    failures=$((failures + 1))
  fi
}

expect "taksor --pro" --program
expect "taksor --program " new old
expect "taksor --program=o" old
expect "taksor --com " 1= 2= 3= 4=
# After "=" readline replaces only what follows it, and the by-id names come first.
expect "taksor --com 1=" "$dev/serial/by-id/$by_id" "$dev/ttyS0" "$dev/ttyS1" "$dev/ttyUSB0" "$dev/ttyACM0"
expect "taksor --com 2=$dev/ttyU" "$dev/ttyUSB0"
expect "taksor --demo --com=3=$dev/ttyS" "$dev/ttyS0" "$dev/ttyS1"
# A tty that is not in the list (a pseudo-terminal): the file names.
expect "taksor --com 1=$dev/pts/" "$dev/pts/7"
expect "taksor " 1 2 3 4
expect "taksor --config=$dev/pts/" "$dev/pts/7"
# Where "=" breaks no word, readline replaces the whole word.
BREAKS=$' \t\n' expect "taksor --com 1=$dev/ttyS" "1=$dev/ttyS0" "1=$dev/ttyS1"

help=$("$taksor" --help | grep -oE -- '(^|[^[:alnum:]-])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | sort -u)
options=$(offered "taksor --" | sort -u)
missing=$(comm -23 <(echo "$help") <(echo "$options"))
if [[ -n $missing ]]; then
  echo "the completion does not offer these options of taksor --help:" $missing >&2
  failures=$((failures + 1))
fi
if [[ -n $exact ]]; then
  extra=$(comm -13 <(echo "$help") <(echo "$options"))
  if [[ -n $extra ]]; then
    echo "the completion offers options that taksor --help does not print:" $extra >&2
    failures=$((failures + 1))
  fi
fi

if ((failures > 0)); then
  echo "$failures completion cases failed" >&2
  exit 1
fi
echo "completion: 11 lines and the $(wc -w <<<"$help") options of --help complete as expected"
