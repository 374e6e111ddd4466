#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default 30),
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Each target for its whole time on a core of its own: as many at once as there are cores. Their
# reports are printed in the targets' order once all have ended.
run() {
  local target=$1 name status=0
  name=$(basename "$target")
  mkdir -p "build/fuzz/corpus/$name"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "build/fuzz/corpus/$name" \
    2>"build/fuzz/$name.log" || status=$?
  echo "$status" >"build/fuzz/$name.status"
}
targets=()
for target in build/fuzz/fuzz/fuzz_*; do
  [[ -x $target ]] && targets+=("$target")
done
rm -f build/fuzz/*.status
cores=$(nproc)
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= cores)); do wait -n; done
  run "$target" &
done
wait
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  echo "== $name for ${seconds}s"
  if [[ $(cat "build/fuzz/$name.status" 2>/dev/null) != 0 ]]; then
    tail -n 40 "build/fuzz/$name.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "build/fuzz/$name.log" | tail -n 2
  fi
done
exit $status
