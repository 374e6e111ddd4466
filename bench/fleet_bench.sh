#!/usr/bin/env bash
# The program playbook against N emulated tills (default 50), each printer paced at 9600 baud,
# with the shipped examples/ansible/ansible.cfg, beside the floor: the same taksor command for
# every till in one `xargs -P N` run. Prints both wall times and their ratio. With SILENT=1 the
# last till never answers: the others' results must still come at once (their report lines'
# times, from the run's start).
#
#   bench/fleet_bench.sh [N] [BUILD_DIR]
#   SILENT=1 bench/fleet_bench.sh 50 build/default
#   KEEP=DIR bench/fleet_bench.sh 200
#
# Each till's outcome is printed when it is not "programmed" (the report's line: result, error),
# and KEEP=DIR keeps the run's report (run.jsonl), ansible-playbook's output (run.log) and the
# floor's output of every till (floor/) in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-50}
build=${2:-build/default}
examples=$PWD/examples/ansible
real_taksor=$(realpath "$build/app/taksor")
emulator=$(realpath "$build/emulator/fiscal-printer-emulator")
work=$(mktemp -d /tmp/taksor-fleet-bench.XXXXXX)
# Both runs start taksor through this: COM2 to COM4 lead to no device, so that no start reaches
# this machine's own ports whatever it is asked (each till's COM1 is mapped to its printer).
taksor=$work/taksor
printf '#!/bin/sh\nexec %q --com 2=/nonexistent/taksor-bench/com2 --com 3=/nonexistent/taksor-bench/com3 --com 4=/nonexistent/taksor-bench/com4 "$@"\n' \
  "$real_taksor" >"$taksor"
chmod 755 "$taksor"
pids=()
keep=${KEEP:-}
cleanup() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  if [[ -n $keep ]]; then
    mkdir -p "$keep"
    cp -r "$work/run.jsonl" "$work/run.log" "$work/floor" "$keep/" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

{
  echo "all:"
  echo "  vars: {ansible_connection: local, ansible_python_interpreter: /usr/bin/python3, taksor_bin: '$taksor'}"
  echo "  children:"
  echo "    tills:"
  echo "      children:"
  echo "        shop_bench:"
  echo "          hosts:"
} >"$work/inventory.yml"
for ((i = 1; i <= count; i++)); do
  faults=(--paced)
  [[ ${SILENT:-0} == 1 && $i == "$count" ]] && faults+=(--silent)
  exec {out}< <(exec "$emulator" --pty "${faults[@]}")
  pids+=("$!")
  read -r -t 10 -u "$out" path
  ln -s "$path" "$work/till$i.tty"
  mkdir -m 700 "$work/records$i"
  echo "            till$i: {taksor_device: '$work/till$i.tty', taksor_audit: '$work/records$i/audit.jsonl'}" \
    >>"$work/inventory.yml"
done

# The floor: the same commands, all at once, old set first so that both runs really write.
mkdir "$work/floor"
floor() {
  seq 1 "$count" | xargs -P "$count" -I{} sh -c \
    "'$taksor' --com 1=$work/till{}.tty --audit $work/records{}/audit.jsonl --program $1 --json 1 >$work/floor/till{}.$1.json 2>$work/floor/till{}.$1.err || true"
}
floor old
start=$(date +%s.%N)
floor new
floor_end=$(date +%s.%N)
floor old

export PYTHONDONTWRITEBYTECODE=1 HOME=$work ANSIBLE_CONFIG=$examples/ansible.cfg ANSIBLE_HOME=$work/ansible \
  ANSIBLE_LOCAL_TEMP=$work/lt ANSIBLE_REMOTE_TEMP=$work/rt ANSIBLE_NOCOLOR=1 \
  TAKSOR_RUN_REPORT=$work/run.jsonl ANSIBLE_CALLBACKS_ENABLED=${BENCH_CALLBACKS:-}
run_start=$(date +%s.%N)
ansible-playbook -i "$work/inventory.yml" "$examples/program_rates.yml" \
  -e taksor_set=new -e taksor_batch="$count" -e taksor_max_fail=100 >"$work/run.log" 2>&1 || true
[[ -n ${BENCH_LOG:-} ]] && cp "$work/run.log" "$BENCH_LOG"
run_end=$(date +%s.%N)
python3 - "$work/run.jsonl" "$start" "$floor_end" "$run_start" "$run_end" "$count" <<'PY'
import datetime, json, statistics, sys
report, start, floor_end, run_start, run_end, count = sys.argv[1], *map(float, sys.argv[2:6]), int(sys.argv[6])
lines = [json.loads(line) for line in open(report, encoding="utf-8")]
assert len(lines) == count, f"{len(lines)} report lines, {count} tills"
at = {l["till"]: datetime.datetime.fromisoformat(l["time"]).timestamp() - run_start for l in lines}
results = [l["result"] for l in lines]
floor, run = floor_end - start, run_end - run_start
for l in lines:
    if l["result"] != "programmed":
        print("  " + json.dumps(l, ensure_ascii=False))
print(f"tills: {count}; programmed: {results.count('programmed')}, other: "
      + ", ".join(sorted({r for r in results if r != 'programmed'})))
print(f"xargs -P {count} floor: {floor:.2f} s wall")
print(f"ansible-playbook: {run:.2f} s wall, {run / floor:.1f} x the floor")
answered = [t for name, t in at.items() if lines and name != f"till{count}"]
print(f"report line per till, from the run's start: median {statistics.median(answered):.2f} s, "
      f"max {max(answered):.2f} s (all but the last till); last till {at[f'till{count}']:.2f} s")
PY
