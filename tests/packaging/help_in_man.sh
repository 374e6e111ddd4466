#!/usr/bin/env bash
# Every option that PROGRAM --help prints is described in the OPTIONS section of its manual page
# (an entry of its own, .TP). With --exact, the manual page describes no option that --help
# does not print either.
#   help_in_man.sh [--exact] PROGRAM MANPAGE
set -euo pipefail
exact=
if [[ $1 == --exact ]]; then
  exact=1
  shift
fi
program=$1 page=$2

options_in_help() {
  "$program" --help | grep -oE -- '(^|[^[:alnum:]-])--[a-z][a-z0-9-]*' | grep -oE -- '--[a-z0-9-]+' | sort -u
}

# The line after each .TP in the OPTIONS section names the entry's option(s).
options_in_page() {
  awk '/^\.SH / { inside = ($2 == "OPTIONS") } inside && tagged { print } { tagged = inside && /^\.TP/ }' "$page" |
    sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u
}

help=$(options_in_help)
page_options=$(options_in_page)
[[ -n $help ]] || { echo "$program --help printed no option" >&2; exit 1; }

missing=$(comm -23 <(echo "$help") <(echo "$page_options"))
extra=
if [[ -n $exact ]]; then
  extra=$(comm -13 <(echo "$help") <(echo "$page_options"))
fi
status=0
if [[ -n $missing ]]; then
  echo "$page has no entry for these options of $program --help:" $missing >&2
  status=1
fi
if [[ -n $extra ]]; then
  echo "$page describes options that $program --help does not print:" $extra >&2
  status=1
fi
[[ $status -eq 0 ]] && echo "$(wc -w <<<"$help") options of $program --help, each in $page"
exit $status
