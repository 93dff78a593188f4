#!/usr/bin/env bash
# The sparse route against Singular's det over QQ on the many-variable
# problems of sparse_families.py: one markdown row per problem with moddet's
# terms, discovery, per-prime time and totals at -j 1 and -j THREADS, the
# evaluations and time per term, and Singular's whole process (Singular -q)
# with its count of terms beside moddet's.
# Each run is cut off after TIMEOUT seconds.
#   bench/peers/sparse_singular.sh MODDET [THREADS] [TIMEOUT] [PROBLEM ...]
set -euo pipefail
moddet=${1:?moddet binary}
threads=${2:-15}
timeout=${3:-600}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")" && pwd)
problems=("$@")
[ ${#problems[@]} -gt 0 ] || mapfile -t problems < <(python3 "$here/sparse_families.py" list)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds of a command, or "> TIMEOUT s".
wall() {
  local start end
  start=$(date +%s.%N)
  if timeout "$timeout" "$@" >"$work/out" 2>"$work/err"; then
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f s", b - a }'
  else
    echo "> $timeout s"
  fi
}

# A number from moddet -v's stderr: the first match of a pattern's group.
field() { sed -nE "s/$1/\\1/p" "$work/err" | head -1; }

echo "| problem | terms | discovery | per prime | total -j 1 | total -j $threads | evaluations / term | time per term (-j 1) | Singular | Singular's terms |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for name in "${problems[@]}"; do
  python3 "$here/sparse_families.py" moddet "$name" >"$work/matrix"
  python3 "$here/sparse_families.py" singular "$name" >"$work/singular"
  t1=$(wall "$moddet" --matrix dense -f "$work/matrix" -j 1 -v -q)
  terms=$(field '.*support of ([0-9]+) terms.*')
  evals=$(field '^moddet: discovery: ([0-9]+) evaluations.*')
  plan=$(field '^moddet: plan: .*, ([0-9.]+) ms$')
  primes=$(field '^moddet: plan: ([0-9]+) of .*')
  eval_ms=$(field '^moddet: evaluation: .*, ([0-9.]+) ms$')
  rec_ms=$(field '^moddet: reconstruction .*: ([0-9.]+) ms$')
  tj=$(wall "$moddet" --matrix dense -f "$work/matrix" -j "$threads" -q)
  ts=$(wall Singular -q "$work/singular")
  sterms=$(tr -d ' ' <"$work/out" | head -1)
  if [ -n "$terms" ] && [ -n "$evals" ]; then
    per_prime=$(awk -v e="$eval_ms" -v r="$rec_ms" -v n="$primes" 'BEGIN { printf "%.1f ms", (e + r) / n }')
    ratio=$(awk -v e="$evals" -v t="$terms" 'BEGIN { printf "%.1f", e / t }')
    per_term=$(awk -v s="${t1% s}" -v t="$terms" 'BEGIN { printf "%.1f us", s * 1e6 / t }')
    disc=$(awk -v p="$plan" 'BEGIN { printf "%.2f s", p / 1000 }')
  else
    terms=-; per_prime=-; ratio=-; per_term=-; disc=-
  fi
  echo "| $name | $terms | $disc | $per_prime | $t1 | $tj | $ratio | $per_term | $ts | ${sterms:--} |"
done
