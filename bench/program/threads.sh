#!/usr/bin/env bash
# Speed-up of evaluation on 1, 2, 4, 8 threads and every available CPU against
# one thread, orders 128 and 256 with two symbols, and the cost of
# --checkpoint; all in one run, medians of interleaved repetitions.
# Usage: bench/program/threads.sh [build dir (default build/bench)] [repetitions (default 3)]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/bench}
reps=${2:-3}
if [[ ! -x "$build/bench/threads_bench" ]]; then
  cmake --preset bench >/dev/null
  cmake --build "$build" --target threads_bench
fi
echo "load before: $(uptime)"
out=$("$build/bench/threads_bench" --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=console 2>&1)
echo "load after:  $(uptime)"
echo "$out" | grep -E '^(Run on|cpus_available|load_average|BM_.*_median)' || true
echo
echo "$out" | awk '
  /^cpus_available/ { all = $2 }
  /^BM_evaluate\/.*_median/ {
    split($1, f, "/"); m = f[2]; t = f[3]; if (t == 0) t = all
    ms[m, t] = $2; if (!(m in seen)) { seen[m] = 1; order[++n] = m }
    if (!((m, t) in have)) { have[m, t] = 1; ts[m] = ts[m] " " t }
  }
  /^BM_checkpoint\/.*_median/ {
    split($1, f, "/"); t = f[3]; if (t == 0) t = all; ck[f[2], t] = $2
    for (i = 1; i <= NF; ++i) {
      if ($i ~ /^in_checkpoint_%=/) { split($i, v, "="); share[f[2], t] = v[2] }
      if ($i ~ /^open_flush_ms=/) { split($i, v, "="); fixed[f[2], t] = v[2] }
    }
  }
  END {
    printf "%-6s %-8s %12s %9s %11s\n", "order", "threads", "median ms", "speed-up", "efficiency"
    for (i = 2; i <= n; ++i)  # orders ascending
      for (j = i; j > 1 && order[j - 1] + 0 > order[j] + 0; --j) { x = order[j]; order[j] = order[j - 1]; order[j - 1] = x }
    for (k = 1; k <= n; ++k) {
      m = order[k]; c = split(ts[m], list, " ")
      for (i = 2; i <= c; ++i)  # thread counts ascending
        for (j = i; j > 1 && list[j - 1] + 0 > list[j] + 0; --j) { x = list[j]; list[j] = list[j - 1]; list[j - 1] = x }
      for (i = 1; i <= c; ++i) {
        t = list[i]; s = ms[m, 1] / ms[m, t]
        printf "%-6s %-8s %12.1f %9.2f %11.2f\n", m, t, ms[m, t], s, s / t
      }
    }
    printf "\n"
    for (key in ck) if (key in ms) {
      split(key, mt, SUBSEP)
      printf "checkpoint, order %s on %s threads: %+.1f %% wall time against none; inside it %.2f %% of the threads'"'"' time while they run, and %.1f ms to open and flush\n", mt[1], mt[2], 100 * (ck[key] / ms[key] - 1), share[key], fixed[key]
    }
  }'
