#!/usr/bin/env bash
# moddet-mpi's layouts of 8 threads (1 x 8, 2 x 4, 8 x 1) against moddet -j 8
# on this machine, at the given orders, over the integers (z) or modulo one
# prime (p). Every configuration runs once per round, in an order that
# rotates each round, and beside them `mpirun -np R moddet-mpi --version`
# (mpirun's start, MPI_Init and MPI_Finalize alone), so that load that comes
# and goes falls on all alike. Prints medians of wall and CPU time (every
# process, mpirun's included), the wall time less mpirun's start, and the
# ratios to moddet; the load before and after each order. With OLD=DIR (a
# moddet-mpi built from an older commit, its libmoddet.so.0 beside it) the
# old program runs in the same rounds too.
# Usage: bench/mpi/layouts.sh [build dir (default build/mpi)] [rounds (default 5)]
#                             [orders (default "128 200 400")] [z | p (default z)]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/mpi}
rounds=${2:-5}
orders=${3:-128 200 400}
mode=${4:-z}
moddet=$build/tools/moddet
mpi=$build/tools/mpi/moddet-mpi
mpirun=(mpirun -q --oversubscribe --bind-to none)
[[ $(id -u) -eq 0 ]] && mpirun+=(--allow-run-as-root)

source tests/mpi/script_helpers.sh  # generator: order N, u and w at 2 and 3, entries in -20..20

configs=(moddet new:1:8 new:2:4 new:8:1 start:1 start:2 start:8)
[[ -n ${OLD:-} ]] && configs+=(old:1:8 old:2:4 old:8:1)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One run of a configuration: "wall_ms cpu_ms" on stdout, the output in $2.
run() {
  local cfg=$1 out=$2 t0 t1 err kind r j
  IFS=: read -r kind r j <<<"$cfg"
  local timer=(/usr/bin/time -f "cpu %U %S")
  t0=$(date +%s%N)
  case $kind in
    moddet) err=$("${timer[@]}" "$moddet" -j 8 "${args[@]}" 2>&1 >"$out") ;;
    new) err=$("${timer[@]}" "${mpirun[@]}" -np "$r" "$mpi" -j "$j" "${args[@]}" 2>&1 >"$out") ;;
    old) err=$(LD_LIBRARY_PATH=$OLD "${timer[@]}" "${mpirun[@]}" -np "$r" -x LD_LIBRARY_PATH \
      "$OLD/moddet-mpi" -j "$j" "${args[@]}" 2>&1 >"$out") ;;
    start) err=$("${timer[@]}" "${mpirun[@]}" -np "$r" "$mpi" --version 2>&1 >/dev/null) ;;
  esac
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000000)) $(echo "$err" | awk '$1 == "cpu" { printf "%.0f", ($2 + $3) * 1000 }')"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
col() { cut -d' ' -f"$2" "$tmp/$1.times" | median; }

echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs"
for order in $orders; do
  if [[ $mode == z ]]; then args=("$(generator "$order" 12345)"); else args=(-p 9223372036854775783 "$(generator "$order" 12345)"); fi
  rm -f "$tmp"/*.times
  echo
  echo "order $order, $mode; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  for ((i = 0; i < rounds; ++i)); do
    n=${#configs[@]}
    for ((k = 0; k < n; ++k)); do
      cfg=${configs[(k + i) % n]}
      run "$cfg" "$tmp/$cfg.out" >>"$tmp/$cfg.times"
    done
  done
  echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  for cfg in "${configs[@]}"; do
    [[ $cfg == start:* || $cfg == moddet ]] && continue
    cmp -s "$tmp/moddet.out" "$tmp/$cfg.out" || echo "OUTPUT DIFFERS: $cfg"
  done
  ref_w=$(col moddet 1) ref_u=$(col moddet 2)
  printf "| %-12s | %8s | %8s | %13s | %11s | %9s |\n" program "wall ms" "cpu ms" "wall - start" \
    "(w-s) / ref" "cpu / ref"
  for cfg in "${configs[@]}"; do
    [[ $cfg == start:* ]] && continue
    IFS=: read -r kind r j <<<"$cfg"
    w=$(col "$cfg" 1) u=$(col "$cfg" 2) s=0 name="moddet -j 8"
    if [[ $kind != moddet ]]; then
      s=$(col "start:$r" 1)
      name="$kind $r x $j"
    fi
    printf "| %-12s | %8.0f | %8.0f | %13.0f | %11.3f | %9.3f |\n" "$name" "$w" "$u" "$(echo "$w - $s" | bc -l)" \
      "$(echo "($w - $s) / $ref_w" | bc -l)" "$(echo "$u / $ref_u" | bc -l)"
  done
  for r in 1 2 8; do echo "mpirun -np $r --version: $(col "start:$r" 1) ms wall, $(col "start:$r" 2) ms cpu"; done
done
