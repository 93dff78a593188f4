#!/usr/bin/env bash
# --plan's memory against the peak RSS of the same run (GNU time's maximum
# resident set size), two symbols at positions 2 and 3, small random entries.
# Usage: bench/program/plan_memory.sh MODDET "ORDERS" "THREADS" [moddet options, e.g. -p P]
set -euo pipefail
moddet=$1 orders=$2 threads=$3
shift 3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%-6s %-4s %12s %12s %8s\n' order -j plan "peak RSS" plan/RSS
for m in $orders; do
  python3 -c "
import random
rng = random.Random(5)
print(','.join('u' if k == 2 else 'w' if k == 3 else str(rng.randint(-9, 9)) for k in range($m + 1) if k > 0))" >"$dir/v"
  for j in $threads; do
    plan=$("$moddet" --plan -j "$j" "$@" -f "$dir/v" | sed -n 's/^memory: *\([0-9.]*\) \([KMG]\)iB.*/\1 \2/p')
    kib=$(awk -v v="${plan% *}" -v u="${plan#* }" 'BEGIN { print v * (u == "K" ? 1 : u == "M" ? 1024 : 1048576) }')
    rss=$({ /usr/bin/time -f '%M' "$moddet" -q -j "$j" "$@" -f "$dir/v" >/dev/null; } 2>&1 | tail -1)
    awk -v m="$m" -v j="$j" -v p="$kib" -v r="$rss" \
      'BEGIN { printf "%-6s %-4s %8.1f MiB %8.1f MiB %8.2f\n", m, j, p / 1024, r / 1024, p / r }'
  done
done
