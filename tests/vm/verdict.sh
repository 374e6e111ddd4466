#!/usr/bin/env bash
# verdict.sh WORK NAME [PENDING]: the verdict of guest case NAME, as run-guest.sh left it: exit
# status 0 for pass, 77 for skip (the reason is printed), 1 for fail or a case that did not
# run. PENDING, when given, names what main does not do yet: a failure is then reported as a
# skip with that reason (its log still printed), and a pass as a pass.
set -uo pipefail
work=$1 name=$2 pending=${3:-}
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
  *)
    if [[ -n $pending ]]; then
      echo "skipped: pending: $pending"
      exit 77
    fi
    exit 1
    ;;
esac
