#!/usr/bin/env bash
# One case of the scripted actions, run by the Linux program and by taksor.exe under Wine, each
# against an emulated printer of its own started with the same options on a pty of this
# namespace (run it inside scripts/wine-ns.sh); the two builds' results are then compared:
# exit statuses, stderr, the JSON field by field, the record's lines and the wire log
# (compare_runs.py says what may differ). Both builds run at once, so a silent printer's
# 20 s are waited once.
#   scripted_compare.sh TAKSOR EMULATOR TAKSOR.EXE CASE
set -uo pipefail
# Wine starts below: only where /dev holds no serial port, console or virtual terminal.
"$(dirname "$0")/../../scripts/wine-ns.sh" --check-dev /dev || exit 1
taksor=$1 emulator=$2 exe=$3 case=$4
here=$(cd "$(dirname "$0")" && pwd)

# CASE: the emulator's options; the runs on that one printer, one after another, split by
# " | " ("INT " first: a Ctrl+C once the request is on the wire; CONFIG: the build's own
# configuration file).
declare -A options runs
options[read]="";                       runs[read]="--read"
options[program_new]="";                runs[program_new]="--program new | --read"
options[program_old]="";                runs[program_old]="--program new | --program old"
options[unchanged]="";                  runs[unchanged]="--program old"
options[check]="";                      runs[check]="--program new --check"
options[force]="";                      runs[force]="--program old --force"
options[refused]="--refuse 23";         runs[refused]="--program new"
options[not_confirmed]="--unconfirmed"; runs[not_confirmed]="--program new | --read"
options[no_ok]="--ask-ok --ok-wait 300"; runs[no_ok]="--program new | --read"
options[silent]="--silent";             runs[silent]="--read"
options[ctrl_c]="--silent";             runs[ctrl_c]="INT --program new"
# CONFIG: the build's own configuration file (a note, and COM3 to a port that is not there).
options[note]="";                       runs[note]="--program new --note kasa_3 | --read"
options[config]="";                     runs[config]="--config CONFIG --program new | --config CONFIG --read 3"
[[ -v "runs[$case]" ]] || { echo "no case $case"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the case's runs with build $1 (linux or windows) in folder $work/$1.
one_build() {
  local build=$1 dir=$work/$1 printer_pid path n=0 run
  mkdir -p "$dir"
  local config=$dir/taksor.conf
  printf '# the till by the door\nnote = z pliku konfiguracji\ncom3 = %s\n' \
    "$([[ $build == linux ]] && echo /nonexistent/port || echo 'COM42')" >"$config"
  # shellcheck disable=SC2086 # the options are words
  exec {out}< <(exec "$emulator" --pty ${options[$case]})
  printer_pid=$!
  IFS= read -r -t 10 path <&"$out" || { echo "$build: no pty from the emulator"; return 1; }
  local -a program
  if [[ $build == linux ]]; then
    program=("$taksor" --com "1=$path" --com 2=/nonexistent --com 4=/nonexistent
             --audit "$dir/audit.jsonl" --log "$dir/wire.log")
  else
    # COM12 of the prefix leads to this build's printer (a number above 9: only the device
    # namespace's name opens it); Windows names the files by Z:.
    ln -sfn "$path" "$WINEPREFIX/dosdevices/com12"
    local win="Z:${dir//\//\\}"
    program=(wine64 "$exe" --com '1=\\.\COM12' --audit "$win\\audit.jsonl" --log "$win\\wire.log")
    config="$win\\taksor.conf"
  fi
  local IFS='|'
  for run in ${runs[$case]}; do
    n=$((n + 1))
    local interrupt=0
    IFS=' ' read -r -a words <<<"$run"
    IFS=' '
    if [[ ${words[0]} == INT ]]; then
      interrupt=1
      words=("${words[@]:1}")
    fi
    words=("${words[@]/#CONFIG/$config}")
    set -m
    TAKSOR_SYSTEM_CONFIG=/nonexistent XDG_CONFIG_HOME=$dir/config \
      "${program[@]}" --json "${words[@]}" >"$dir/out.$n" 2>"$dir/err.$n" &
    local pid=$!
    set +m
    if ((interrupt)); then
      local i
      for ((i = 0; i < 400; i++)); do
        grep -q '>' "$dir/wire.log" 2>/dev/null && break
        sleep 0.05
      done
      kill -INT "$pid"
    fi
    wait "$pid"
    echo $? >"$dir/status.$n"
    IFS='|'
  done
  kill "$printer_pid" 2>/dev/null
  wait "$printer_pid" 2>/dev/null
  return 0
}

one_build linux &
linux=$!
one_build windows &
windows=$!
wait "$linux" || exit 1
wait "$windows" || exit 1
python3 "$here/compare_runs.py" "$work/linux" "$work/windows"
