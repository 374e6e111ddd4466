#!/bin/sh
# A fleet to try without printers: N emulated tills on this machine, each with its own emulated
# printer and its own audit record, in shops of three, and their inventory (local connection).
#
#   ./emulated_tills.sh start 6 ~/try-fleet
#   ansible-playbook -i ~/try-fleet/inventory.yml program_rates.yml -e taksor_set=new
#   ./emulated_tills.sh stop ~/try-fleet
#
# TAKSOR and EMULATOR name the programs (default: taksor and fiscal-printer-emulator on PATH).
set -eu
usage() { echo "usage: $0 start N DIR | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage

case $1 in
start)
  [ $# -eq 3 ] || usage
  count=$2 dir=$3
  case $count in '' | *[!0-9]* | 0) usage ;; esac
  emulator=${EMULATOR:-fiscal-printer-emulator}
  taksor=${TAKSOR:-taksor}
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ ! -e "$dir/pids" ] || { echo "$0: $dir already has tills; stop them first" >&2; exit 1; }
  : >"$dir/pids"
  inventory=$dir/inventory.yml
  {
    echo "all:"
    echo "  vars:"
    echo "    ansible_connection: local"
    echo "    taksor_bin: '$taksor'"
    echo "  children:"
    echo "    tills:"
    echo "      children:"
  } >"$inventory"
  i=1
  while [ "$i" -le "$count" ]; do
    name=kasa$i
    shop=shop_$(((i - 1) / 3 + 1))
    [ $(((i - 1) % 3)) -ne 0 ] || printf '        %s:\n          hosts:\n' "$shop" >>"$inventory"
    "$emulator" --pty >"$dir/$name.out" 2>"$dir/$name.err" </dev/null &
    echo $! >>"$dir/pids"
    # The emulator's first line is its terminal's path; then it serves until it is stopped.
    tries=0
    until [ -s "$dir/$name.out" ]; do
      tries=$((tries + 1))
      [ "$tries" -le 100 ] || { echo "$0: $name's emulator gave no terminal" >&2; exit 1; }
      sleep 0.1
    done
    ln -sfn "$(head -n 1 "$dir/$name.out")" "$dir/$name.tty"
    mkdir -p "$dir/records"
    [ -d "$dir/records/$name" ] || mkdir -m 700 "$dir/records/$name"
    printf '            %s: {taksor_com: 1, taksor_device: "%s", taksor_audit: "%s"}\n' \
      "$name" "$dir/$name.tty" "$dir/records/$name/audit.jsonl" >>"$inventory"
    i=$((i + 1))
  done
  echo "$inventory"
  ;;
stop)
  dir=$2
  [ -e "$dir/pids" ] || { echo "$0: no tills in $dir" >&2; exit 1; }
  while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/pids"
  rm -f "$dir/pids" "$dir"/kasa*.tty "$dir"/kasa*.out "$dir"/kasa*.err
  ;;
*) usage ;;
esac
