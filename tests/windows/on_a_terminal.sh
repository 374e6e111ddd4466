#!/usr/bin/env bash
# Runs CMD with a pseudo-terminal of its own as its standard input and output (util-linux's
# script), so that Wine gives a Windows program a console. CMD's status is the script's.
#   on_a_terminal.sh CMD [ARGS...]
set -euo pipefail
exec script --quiet --return --command "$(printf '%q ' "$@")" /dev/null
