#!/usr/bin/env bash
# The program's evaluation, lower-set grid (the default) against
# --grid rectangular, in one run: ns per update = evaluation time /
# (evaluations * m^2) at orders 32, 64, 128, 256 with u and w at positions 2
# and 3; evaluations at order 100; order 200 with t1 = 0 against t1 = 1.
# The ns rows come twice: t1 = 1000, above every point, and t1 = 1, where the
# points u = 1 make the leading 2-by-2 minor 1 - u^2 vanish (the rectangular
# route's dense fallback on that row, the lower set's Euclidean lanes).
# One prime (2^63 - 25), one thread; medians of interleaved repetitions of the
# evaluation time that -v reports. The rectangular t1 = 0 case (the dense
# fallback at every point, about a minute) runs once. The fixed cost of the
# evaluation phase (one determinant) is shown beside them: at order 32 it is a
# large share of the run.
# Usage: bench/program/grid.sh [moddet binary (default build/default/tools/moddet)] [repetitions (default 5)]
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=${1:-build/default/tools/moddet}
reps=${2:-5}
if [[ ! -x "$tool" ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target moddet_cli
fi
prime=9223372036854775783
threads=()
if "$tool" --help | grep -q -- '^ *-j'; then threads=(-j 1); fi

# Order m, u at 2, w at 3 (5 and 7 with "plain"), t1 as given, the rest in
# -20..20 from a fixed seed.
vector() {
  awk -v m="$1" -v t1="$2" -v plain="${3:-}" 'BEGIN {
    srand(14 + m); s = t1; u = plain ? 5 : "u"; w = plain ? 7 : "w"
    for (k = 2; k <= m; ++k) s = s "," (k == 2 ? u : k == 3 ? w : int(rand() * 41) - 20)
    print s }'
}

# Prints "evaluations milliseconds" of one run.
run() {
  local grid=$1 m=$2 t1=$3
  "$tool" -p "$prime" "${threads[@]}" -v --grid "$grid" --format expr -- "$(vector "$m" "$t1" "${4:-}")" \
    2>&1 >/dev/null | awk '/evaluation:/ { print $3, $(NF - 1) }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A ms evals all
echo "load before: $(uptime)"
"$tool" --version
cases=("32 1000" "64 1000" "128 1000" "256 1000" "32 1" "64 1" "128 1" "256 1" "100 1000" "200 1" "200 0")
# Interleaved: every case on both grids, repetition by repetition.
for ((r = 0; r < reps; ++r)); do
  for c in "${cases[@]}"; do
    read -r m t1 <<<"$c"
    # Runs of a few milliseconds, where one late wake-up on a busy machine
    # weighs, come 5 times as often.
    for ((k = 0; k < (m <= 64 ? 5 : 1); ++k)); do
      for grid in lower rectangular; do
        [[ $grid == rectangular && $t1 == 0 && $r -gt 0 ]] && continue
        out=$(run "$grid" "$m" "$t1")
        evals[$grid/$m/$t1]=${out% *}
        all[$grid/$m/$t1]+="${out#* } "
      done
    done
  done
  # The evaluation phase's fixed cost (threads, first calls): one determinant.
  for ((k = 0; k < 5; ++k)); do
    out=$(run lower 32 1000 plain)
    all[fixed]+="${out#* } "
  done
done
for key in "${!all[@]}"; do ms[$key]=$(printf '%s\n' ${all[$key]} | median); done
echo "load after:  $(uptime)"
echo

ns() { awk -v t="${ms[$1/$2/$3]}" -v n="${evals[$1/$2/$3]}" -v m="$2" 'BEGIN { printf "%.3f", t * 1e6 / (n * m * m) }'; }
for t1 in 1000 1; do
  printf '%-28s %12s %12s %8s\n' "ns per update, t1 = $t1" rectangular lower ratio
  for m in 32 64 128 256; do
    a=$(ns rectangular $m $t1) b=$(ns lower $m $t1)
    printf '%-28s %12s %12s %8.2f\n' "order $m, positions 2, 3" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
  done
  echo
done
printf '%-28s %12s\n' "fixed cost, ms" "${ms[fixed]}"
echo "(the evaluation phase with one determinant of order 32; every ns figure above includes it)"
echo
printf '%-28s %12s %12s\n' "evaluations" rectangular lower
printf '%-28s %12s %12s\n' "order 100, positions 2, 3" "${evals[rectangular/100/1000]}" "${evals[lower/100/1000]}"
echo
printf '%-28s %12s %12s\n' "order 200, evaluation ms" rectangular lower
printf '%-28s %12s %12s\n' "t1 = 1" "${ms[rectangular/200/1]}" "${ms[lower/200/1]}"
printf '%-28s %12s %12s\n' "t1 = 0" "${ms[rectangular/200/0]}" "${ms[lower/200/0]}"
printf '%-28s %12.2f %12.2f\n' "t1 = 0 against t1 = 1" \
  "$(awk -v a="${ms[rectangular/200/0]}" -v b="${ms[rectangular/200/1]}" 'BEGIN { print a / b }')" \
  "$(awk -v a="${ms[lower/200/0]}" -v b="${ms[lower/200/1]}" 'BEGIN { print a / b }')"
