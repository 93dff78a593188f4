#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset) and runs each for a bounded time
# on a scratch copy of its seed corpus. Usage: fuzz/run.sh [seconds] [target...]
# Exits non-zero when any target finds a crash, a leak or a mismatch; the
# reproducer is left in fuzz/corpus-work/<target>/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
secs="${1:-20}"
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/fuzz
if (($#)); then
  targets=("$@")
else
  mapfile -t targets <"$bin/targets.txt"
fi

work=fuzz/corpus-work
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
for t in "${targets[@]}"; do
  dir="$work/$t"
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  if [[ -d fuzz/corpus/$t ]]; then cp -r "fuzz/corpus/$t/." "$dir/corpus/"; fi
  log="$dir/log.txt"
  echo "== $t (${secs}s)"
  status=0
  # Per-target extras: a dictionary and a line of libFuzzer flags.
  extra=()
  if [[ -f fuzz/$t.dict ]]; then extra+=("-dict=fuzz/$t.dict"); fi
  if [[ -f fuzz/$t.flags ]]; then
    read -r -a flags <"fuzz/$t.flags" || true
    extra+=("${flags[@]}")
  fi
  "$bin/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "${extra[@]}" "$dir/corpus" >"$log" 2>&1 || status=$?
  # The closing stats: executions, rate, peak memory.
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true
  if ((status != 0)); then
    echo "!! $t failed with status $status; log: $log"
    grep -E 'MISMATCH|ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -n 20 || true
    failed+=("$t")
  fi
done

if ((${#failed[@]})); then
  echo "fuzz failures: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets clean"
