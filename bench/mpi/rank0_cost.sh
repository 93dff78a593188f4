#!/usr/bin/env bash
# Rank 0's cost per unit with many ranks, simulated on one machine: R ranks
# of one thread each (oversubscribed) against moddet -j R on the same cores.
# Prints, per rank count, the median wall times, the efficiency
# (moddet's wall / moddet-mpi's) and rank 0's CPU from its --verbose line:
# the message loop, the hand-out thread and the take-in threads less the
# interpolations among them (rank 0 measures those with --verbose),
# per unit received from other ranks and per byte; and the same without the
# loop's idle polls, whose cost is per second rather than per unit.
# Usage: bench/mpi/rank0_cost.sh [build dir (default build/mpi)] [repetitions (default 3)]
#                                [ranks (default "16 32 64")] [order (default 256)] [p | z (default z)]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/mpi}
reps=${2:-3}
ranks=${3:-16 32 64}
order=${4:-256}
mode=${5:-z}
moddet=$build/tools/moddet
mpi=$build/tools/mpi/moddet-mpi
mpirun=(mpirun -q --oversubscribe --bind-to none)
[[ $(id -u) -eq 0 ]] && mpirun+=(--allow-run-as-root)

vec="" x=12345
for ((k = 1; k <= order; ++k)); do
  x=$(((x * 1103515245 + 12345) % 2147483648))
  case $k in 2) e=u ;; 3) e=w ;; *) e=$((x % 41 - 20)) ;; esac
  vec+="${vec:+,}$e"
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "$vec" >"$tmp/problem"
args=(-v -f "$tmp/problem")
[[ $mode == p ]] && args=(-p 9223372036854775783 "${args[@]}")

"$moddet" -j 1 "${args[@]}" >"$tmp/ref.out" 2>"$tmp/ref.err"
echo "load before: $(uptime)"
ms() { echo $((($2 - $1) / 1000000)); }
for ((i = 0; i < reps; ++i)); do
  for r in $ranks; do
    t0=$(date +%s%N)
    "$moddet" -j "$r" "${args[@]}" >"$tmp/m$r.out" 2>/dev/null
    t1=$(date +%s%N)
    "${mpirun[@]}" -np "$r" "$mpi" -j 1 "${args[@]}" >"$tmp/p$r.out" 2>"$tmp/p$r.err"
    t2=$(date +%s%N)
    cmp -s "$tmp/ref.out" "$tmp/m$r.out" && cmp -s "$tmp/ref.out" "$tmp/p$r.out" || echo "OUTPUT DIFFERS: $r ranks"
    line=$(grep 'rank 0 served' "$tmp/p$r.err")
    # units messages bytes loop busy-turns busy-ms idle-polls idle-ms hand-out take-in
    f=$(echo "$line" | sed -n 's/.*served \([0-9]*\) units in \([0-9]*\) messages (\([0-9]*\) bytes); CPU: loop \([0-9.]*\) ms (\([0-9]*\) turns with messages \([0-9.]*\) ms, \([0-9]*\) idle polls \([0-9.]*\) ms), hand-out \([0-9.]*\) ms, take-in \([0-9.]*\) ms.*/\1 \2 \3 \4 \5 \6 \7 \8 \9/p')
    take=$(echo "$line" | sed -n 's/.*take-in \([0-9.]*\) ms (interpolation \([0-9.]*\) ms).*/\1 \2/p')
    echo "$(ms "$t0" "$t1") $(ms "$t1" "$t2") $f $take" >>"$tmp/r$r"
  done
done
echo "load after:  $(uptime)"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { cut -d' ' -f"$1" "$2" | median; }
printf "%6s %9s %9s %6s %7s %6s %8s %8s %8s %8s %8s %8s %9s %8s %8s\n" ranks "moddet" "mpi ms" eff units msgs \
  "loop ms" "busy ms" "idle ms" "hand ms" "take ms" "interp" "us/unit" "ns/byte" "us/unit*"
for r in $ranks; do
  f=$tmp/r$r
  wm=$(col 1 "$f") wp=$(col 2 "$f") u=$(col 3 "$f") msgs=$(col 4 "$f") bytes=$(col 5 "$f")
  loop=$(col 6 "$f") busy=$(col 8 "$f") idle=$(col 10 "$f") hand=$(col 11 "$f") take=$(col 12 "$f")
  interp=$(col 13 "$f")
  service=$(echo "$loop + $hand + $take - $interp" | bc -l)
  marginal=$(echo "$busy + $hand + $take - $interp" | bc -l)
  printf "%6d %9.0f %9.0f %6.3f %7d %6d %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %9.2f %8.2f %8.2f\n" "$r" "$wm" "$wp" \
    "$(echo "$wm / $wp" | bc -l)" "$u" "$msgs" "$loop" "$busy" "$idle" "$hand" "$take" "$interp" \
    "$(echo "$service * 1000 / $u" | bc -l)" "$(echo "$service * 1000000 / $bytes" | bc -l)" \
    "$(echo "$marginal * 1000 / $u" | bc -l)"
done
echo "us/unit: rank 0's CPU (loop, hand-out, take-in less interpolation) per unit from other ranks;"
echo "us/unit*: the same without the idle polls (a cost per second of the run, not per unit)"
