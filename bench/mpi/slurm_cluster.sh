#!/usr/bin/env bash
# moddet-mpi on three "hosts" (network namespaces, tests/mpi/netns_cluster.sh)
# started three ways, one rank of T threads per host: mpirun with a
# hostfile, srun (Slurm's PMIx) and a batch job (`sbatch --wait`, its srun
# inside; the time from submission to its end), on one cluster of slurmctld
# and a slurmd per host (tests/mpi/slurm_cluster.sh). Interleaved rounds;
# medians of the wall time; every output compared with moddet's. Root only.
# Usage: bench/mpi/slurm_cluster.sh [build dir (default build/mpi)] [rounds (default 3)]
#                                   [threads per host (default 2)] [p | z (default z)] [order (default 200)]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-build/mpi}
[[ $build = /* ]] || build=$root/$build
rounds=${2:-3}
threads=${3:-2}
mode=${4:-z}
order=${5:-200}
moddet=$build/tools/moddet
mpi=$build/tools/mpi/moddet-mpi
[[ $(id -u) -eq 0 ]] || { echo "needs root (network namespaces)" >&2; exit 1; }
source "$root/tests/mpi/script_helpers.sh"
source "$root/tests/mpi/netns_cluster.sh"
source "$root/tests/mpi/slurm_cluster.sh"
trap netns_cluster_down EXIT
netns_cluster_up 3 0 || { echo "cluster: $NC_WHY" >&2; exit 1; }
slurm_cluster_up 3 "$threads" || { echo "slurm: $NC_WHY" >&2; exit 1; }
export OMPI_MCA_btl=self,vader,tcp OMPI_MCA_btl_tcp_if_include=$NC_SUBNET OMPI_MCA_oob_tcp_if_include=$NC_SUBNET
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

work=$NC_DIR/work
mkdir -p "$work"
generator "$order" 12345 >"$work/problem"
args=(-j "$threads" -f "$work/problem")
[[ $mode == p ]] && args=(-p 9223372036854775783 "${args[@]}")
"$moddet" "${args[@]}" >"$work/want"
netns_hostfile "$work/hosts" 1 1 2 3
netns_mpirun "$work/hosts"
cat >"$work/job.sh" <<EOF
#!/bin/sh
#SBATCH --nodes=3
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=$threads
#SBATCH --output=$work/job.log
srun $mpi ${args[*]} -o $work/sbatch.out
EOF

run() {  # CONFIG: wall ms
  local t0 t1
  t0=$(date +%s%N)
  case $1 in
    mpirun) "${NC_CMD[@]}" -q -np 3 "$mpi" "${args[@]}" >"$work/mpirun.out" ;;
    srun) slurm_in_host 1 srun -N 3 -n 3 -c "$threads" "$mpi" "${args[@]}" >"$work/srun.out" ;;
    sbatch) slurm_in_host 1 sbatch --wait -Q "$work/job.sh" >/dev/null ;;
  esac
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

configs=(mpirun srun sbatch)
echo "3 hosts x $threads threads, order $order, $mode; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 0; i < rounds; ++i)); do
  for ((k = 0; k < ${#configs[@]}; ++k)); do
    cfg=${configs[(k + i) % ${#configs[@]}]}
    run "$cfg" >>"$work/$cfg.times"
    cmp -s "$work/want" "$work/$cfg.out" || echo "OUTPUT DIFFERS: $cfg"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ref=$(median <"$work/mpirun.times")
for cfg in "${configs[@]}"; do
  w=$(median <"$work/$cfg.times")
  printf "| %-7s | %8.0f | %6.3f |\n" "$cfg" "$w" "$(echo "$w / $ref" | bc -l)"
done
