#!/usr/bin/env bash
# The program playbook against N emulated tills (default 50) with N forks, each printer paced at
# 9600 baud: wall time of the whole fleet, Ansible's time per till (module start included) and
# the run time of each till's taksor (the command's own delta).
#
#   bench/fleet_bench.sh [N] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-50}
build=${2:-build/default}
taksor=$(realpath "$build/app/taksor")
emulator=$(realpath "$build/emulator/fiscal-printer-emulator")
work=$(mktemp -d /tmp/taksor-fleet-bench.XXXXXX)
pids=()
cleanup() {
  ((${#pids[@]})) && kill "${pids[@]}" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

{
  echo "all:"
  echo "  vars: {ansible_connection: local, ansible_python_interpreter: /usr/bin/python3, taksor_bin: '$taksor', taksor_timeout: 120}"
  echo "  children:"
  echo "    tills:"
  echo "      hosts:"
} >"$work/inventory.yml"
for ((i = 1; i <= count; i++)); do
  exec {out}< <(exec "$emulator" --pty --paced)
  pids+=("$!")
  read -r -t 10 -u "$out" path
  ln -s "$path" "$work/till$i.tty"
  echo "        till$i: {taksor_com: 1, taksor_device: '$work/till$i.tty'}" >>"$work/inventory.yml"
done

: >"$work/ansible.cfg"
export HOME=$work ANSIBLE_CONFIG=$work/ansible.cfg ANSIBLE_HOME=$work/ansible ANSIBLE_LOCAL_TEMP=$work/lt \
  ANSIBLE_REMOTE_TEMP=$work/rt ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
  ANSIBLE_CALLBACKS_ENABLED=ansible.builtin.junit JUNIT_OUTPUT_DIR=$work/junit JUNIT_TASK_CLASS=yes
start=$(date +%s.%N)
ansible-playbook -v -i "$work/inventory.yml" -f "$count" examples/ansible/program_rates.yml \
  -e taksor_set=new -e taksor_batch="$count" >"$work/run.log" 2>&1 || { tail -30 "$work/run.log"; exit 1; }
end=$(date +%s.%N)
python3 - "$work/junit" "$work/run.log" "$start" "$end" "$count" <<'PY'
import os, re, statistics, sys
import xml.etree.ElementTree as ET
folder, log, start, end, count = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
task = [float(c.get("time")) for f in os.listdir(folder)
        for c in ET.parse(os.path.join(folder, f)).iter("testcase")
        if "Program the rate set" in c.get("name", "")]
own = [int(h) * 3600 + int(m) * 60 + float(s)
       for h, m, s in re.findall(r'"delta": "(\d+):(\d+):([\d.]+)"', open(log).read())]
assert len(task) == count and len(own) == count, f"{len(task)}/{len(own)} tills timed, {count} expected"
print(f"tills: {count}, forks: {count}")
print(f"whole fleet: {end - start:.2f} s wall")
print(f"Ansible's task per till: median {statistics.median(task):.3f} s, max {max(task):.3f} s")
print(f"taksor per till: median {statistics.median(own):.3f} s, max {max(own):.3f} s")
PY
grep -c ': programmed"' "$work/run.log" | sed 's/^/tills programmed: /'
