#!/usr/bin/env bash
# Each manual page renders with every groff warning on and gives none.
#   man_render.sh PAGE...
set -euo pipefail
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1)
  lines=$(LC_ALL=C.UTF-8 groff -man -Tutf8 "$page" 2>/dev/null | wc -l)
  if [[ -n $warnings ]]; then
    printf '%s:\n%s\n' "$page" "$warnings" >&2
    status=1
  elif ((lines < 40)); then
    echo "$page renders to only $lines lines" >&2
    status=1
  else
    echo "$page: $lines lines, no warning"
  fi
done
exit $status
