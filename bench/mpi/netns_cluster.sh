#!/usr/bin/env bash
# moddet-mpi across three "hosts" (network namespaces on a bridge, made by
# tests/mpi/netns_cluster.sh) against one machine, at equal core counts:
# moddet -j C, mpirun of 3 ranks on this machine, then 3 hosts of one rank
# each with plain links and with 5 ms on each link (20 ms a round trip
# between hosts). Medians of interleaved repetitions, the order of the
# configurations rotating each round: wall time (mpirun's start included)
# and the evaluation phase (-v); the link with delay (netem or vde) and the
# load before and after. Every output is compared with moddet's. Needs root.
# Usage: bench/mpi/netns_cluster.sh [build dir (default build/mpi)] [repetitions (default 3)]
#                                   [threads per host (default 2)] [p | z (default z)] [order (default 256)]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# One run of a cluster configuration in a process of its own (a cluster per
# process): "one DELAY_MS OUT ARGS..." prints "wall_ms eval_ms".
if [[ ${1:-} == one ]]; then
  delay=$2 out=$3
  shift 3
  source "$root/tests/mpi/netns_cluster.sh"
  trap netns_cluster_down EXIT
  netns_cluster_up 3 "$delay" || { echo "cluster: $NC_WHY" >&2; exit 1; }
  netns_hostfile "$NC_DIR/hosts" 1 1 2 3
  netns_mpirun "$NC_DIR/hosts"
  t0=$(date +%s%N)
  "${NC_CMD[@]}" -q -np 3 "$@" >"$out" 2>"$out.err"
  t1=$(date +%s%N)
  ev=$(sed -n 's/.*evaluation: .*, \([0-9.]*\) ms$/\1/p' "$out.err")
  echo "$(((t1 - t0) / 1000000)) ${ev:-nan} $NC_LINK"
  exit 0
fi

build=${1:-build/mpi}
[[ $build = /* ]] || build=$root/$build
reps=${2:-3}
threads=${3:-2}
mode=${4:-z}
order=${5:-256}
moddet=$build/tools/moddet
mpi=$build/tools/mpi/moddet-mpi
cores=$((3 * threads))

[[ $(id -u) -eq 0 ]] || { echo "needs root (network namespaces)" >&2; exit 1; }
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

run() {  # CONFIG OUT: wall_ms eval_ms
  local cfg=$1 out=$2 t0 t1 ev
  case $cfg in
    moddet | local)
      t0=$(date +%s%N)
      if [[ $cfg == moddet ]]; then
        "$moddet" -j "$cores" "${args[@]}" >"$out" 2>"$out.err"
      else
        mpirun -q --oversubscribe --bind-to none --allow-run-as-root -np 3 "$mpi" -j "$threads" "${args[@]}" \
          >"$out" 2>"$out.err"
      fi
      t1=$(date +%s%N)
      ev=$(sed -n 's/.*evaluation: .*, \([0-9.]*\) ms$/\1/p' "$out.err")
      echo "$(((t1 - t0) / 1000000)) ${ev:-nan}"
      ;;
    plain) bash "$0" one 0 "$out" "$mpi" -j "$threads" "${args[@]}" | cut -d' ' -f1,2 ;;
    delay)
      bash "$0" one 5 "$out" "$mpi" -j "$threads" "${args[@]}" >"$tmp/delay.line"
      cut -d' ' -f3 "$tmp/delay.line" >"$tmp/link"
      cut -d' ' -f1,2 "$tmp/delay.line"
      ;;
  esac
}

configs=(moddet local plain delay)
echo "load before: $(uptime)"
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) CPUs"
echo "order $order, $mode, $reps rounds"
for ((i = 0; i < reps; ++i)); do
  for ((k = 0; k < ${#configs[@]}; ++k)); do
    cfg=${configs[(k + i) % ${#configs[@]}]}
    run "$cfg" "$tmp/$cfg.out" >>"$tmp/$cfg.times"
  done
done
echo "load after:  $(uptime)"
echo "link with delay: $(cat "$tmp/link" 2>/dev/null)"
for cfg in "${configs[@]}"; do
  cmp -s "$tmp/moddet.out" "$tmp/$cfg.out" || echo "OUTPUT DIFFERS: $cfg"
done
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
declare -A name=([moddet]="moddet -j $cores" [local]="1 machine, 3 x $threads"
  [plain]="3 hosts x $threads" [delay]="3 hosts x $threads, 5 ms")
printf "%-24s %9s %9s %9s %9s\n" program "wall ms" "eval ms" "wall/ref" "eval/ref"
for cfg in "${configs[@]}"; do
  w=$(cut -d' ' -f1 "$tmp/$cfg.times" | median)
  e=$(cut -d' ' -f2 "$tmp/$cfg.times" | median)
  [[ $cfg == moddet ]] && ref_w=$w ref_e=$e
  printf "%-24s %9.0f %9.0f %9.3f %9.3f\n" "${name[$cfg]}" "$w" "$e" "$(echo "$w / $ref_w" | bc -l)" \
    "$(echo "$e / $ref_e" | bc -l)"
done
