#!/usr/bin/env bash
# moddet-mpi against the threaded moddet at equal core counts on this machine:
# 1, 2 and 4 ranks times threads, order 256 with two symbols (positions 2 and
# 3, entries in -20..20), mod p (one prime) or over the integers (31 primes);
# medians of interleaved repetitions, of the wall time (mpirun's start
# included), of the evaluation phase (-v) and of the CPU time of every
# process (user + system, mpirun's included), which a shared machine's load
# disturbs least. Then the bytes each unit sends against its compute time.
# Usage: bench/mpi/mpi_scaling.sh [build dir (default build/mpi)] [repetitions (default 5)]
#                                 [cores (default "4 8")] [p | z (default p)]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/mpi}
reps=${2:-5}
cores=${3:-4 8}
mode=${4:-p}
if [[ ! -x "$build/tools/mpi/moddet-mpi" ]]; then
  cmake --preset mpi >/dev/null
  cmake --build "$build" --target moddet_cli moddet_mpi
fi
moddet=$build/tools/moddet
mpi=$build/tools/mpi/moddet-mpi
mpirun=(mpirun -q --oversubscribe --bind-to none)
[[ $(id -u) -eq 0 ]] && mpirun+=(--allow-run-as-root)

# The problem: a fixed generator (a linear congruential sequence).
vec="" x=12345
for ((k = 1; k <= 256; ++k)); do
  x=$(((x * 1103515245 + 12345) % 2147483648))
  case $k in 2) e=u ;; 3) e=w ;; *) e=$((x % 41 - 20)) ;; esac
  vec+="${vec:+,}$e"
done
if [[ $mode == z ]]; then args=("$vec"); else args=(-p 9223372036854775783 "$vec"); fi

configs=()
for c in $cores; do
  configs+=("moddet:$c:1")
  for r in 1 2 4; do ((c % r == 0)) && configs+=("mpi:$c:$r"); done
done

# One run: wall ms, evaluation ms and CPU ms on a line; the output goes to a
# file per config. time(1) counts the ranks, which mpirun waits for.
run() {
  local kind=$1 c=$2 r=$3 out=$4 t0 t1 err
  local timer=(/usr/bin/time -f "cpu %U %S")
  t0=$(date +%s%N)
  if [[ $kind == moddet ]]; then
    err=$("${timer[@]}" "$moddet" -v -j "$c" "${args[@]}" 2>&1 >"$out")
  else
    err=$("${timer[@]}" "${mpirun[@]}" -np "$r" "$mpi" -v -j $((c / r)) "${args[@]}" 2>&1 >"$out")
  fi
  t1=$(date +%s%N)
  echo "$err" >"$out.err"
  local ev cpu
  ev=$(echo "$err" | sed -n 's/.*evaluation: .*, \([0-9.]*\) ms$/\1/p')
  cpu=$(echo "$err" | awk '$1 == "cpu" { printf "%.0f", ($2 + $3) * 1000 }')
  echo "$(((t1 - t0) / 1000000)) ${ev:-nan} ${cpu:-nan}"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
echo "load before: $(uptime)"
for ((i = 0; i < reps; ++i)); do
  for cfg in "${configs[@]}"; do
    IFS=: read -r kind c r <<<"$cfg"
    run "$kind" "$c" "$r" "$tmp/$cfg.out" >>"$tmp/$cfg.times"
  done
done
echo "load after:  $(uptime)"
for cfg in "${configs[@]}"; do
  cmp -s "$tmp/${configs[0]}.out" "$tmp/$cfg.out" || echo "OUTPUT DIFFERS: $cfg"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { echo "$1 / $2" | bc -l; }
printf "%-6s %-14s %9s %9s %9s %9s %9s %9s\n" cores program "wall ms" "eval ms" "cpu ms" \
  "wall/ref" "eval/ref" "cpu/ref"
for cfg in "${configs[@]}"; do
  IFS=: read -r kind c r <<<"$cfg"
  w=$(cut -d' ' -f1 "$tmp/$cfg.times" | median)
  e=$(cut -d' ' -f2 "$tmp/$cfg.times" | median)
  u=$(cut -d' ' -f3 "$tmp/$cfg.times" | median)
  if [[ $kind == moddet ]]; then
    ref_w=$w ref_e=$e ref_u=$u name="moddet -j $c"
  else
    name="$r x $((c / r))"
  fi
  printf "%-6s %-14s %9.0f %9.0f %9.0f %9.3f %9.3f %9.3f\n" "$c" "$name" "$w" "$e" "$u" \
    "$(ratio "$w" "$ref_w")" "$(ratio "$e" "$ref_e")" "$(ratio "$u" "$ref_u")"
done

# What mpirun costs by itself: start, MPI_Init, MPI_Finalize and stop.
echo
for r in 1 2 4; do
  for ((i = 0; i < reps; ++i)); do
    t0=$(date +%s%N)
    err=$(/usr/bin/time -f "cpu %U %S" "${mpirun[@]}" -np "$r" "$mpi" --version 2>&1 >/dev/null)
    t1=$(date +%s%N)
    echo "$(((t1 - t0) / 1000000)) $(echo "$err" | awk '$1 == "cpu" { printf "%.0f", ($2 + $3) * 1000 }')"
  done >"$tmp/start$r"
  printf "mpirun -np %d moddet-mpi --version: %.0f ms wall, %.0f ms cpu (medians)\n" "$r" \
    "$(cut -d' ' -f1 "$tmp/start$r" | median)" "$(cut -d' ' -f2 "$tmp/start$r" | median)"
done

# Traffic per unit: an ask (no payload), the answer (1 word), the values
# (1 + count words); against the compute time of a unit, the evaluation time
# of the first moddet -j C times C threads over the units.
IFS=: read -r _ c0 _ <<<"${configs[0]}"
plan=$(cat "$tmp/${configs[0]}.out.err")
primes=$(echo "$plan" | sed -n 's/.*plan: \([0-9]*\) of [0-9]* primes used.*/\1/p')
evals=$(echo "$plan" | sed -n 's/.*, \([0-9]*\) evaluations per prime in [0-9]* units.*/\1/p')
units=$(echo "$plan" | sed -n 's/.*evaluations per prime in \([0-9]*\) units.*/\1/p')
ev=$(cut -d' ' -f2 "$tmp/${configs[0]}.times" | median)
per=$(((evals + units - 1) / units))
bytes=$((8 * (1 + 1 + per)))
ms=$(echo "$ev * $c0 / ($units * $primes)" | bc -l)
echo
echo "$primes primes of $units units, up to $per evaluations per unit"
echo "payload per unit: $bytes bytes (ask 0, answer 8, values $((8 * (1 + per)))); MPI adds an envelope to each of the 3 messages"
printf "compute per unit on one thread: %.2f ms, so %.0f bytes/s and %.0f messages/s per thread\n" \
  "$ms" "$(echo "$bytes * 1000 / $ms" | bc -l)" "$(echo "3000 / $ms" | bc -l)"
