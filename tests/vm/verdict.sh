#!/usr/bin/env bash
# verdict.sh WORK NAME: the verdict of guest case NAME, as run-guest.sh left it: exit status 0
# for pass, 77 for skip (the reason is printed), 1 for fail or a case that did not run.
set -uo pipefail
work=$1 name=$2
file=$work/results/$name
if [[ ! -f $file ]]; then
  echo "the guest did not run case $name; the end of its console:"
  tail -n 40 "$work/run/console.log" 2>/dev/null
  exit 1
fi
result=$(head -n1 "$file")
tail -n +2 "$file"
case $result in
  pass) exit 0 ;;
  skip) exit 77 ;;
  *) exit 1 ;;
esac
