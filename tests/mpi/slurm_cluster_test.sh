#!/usr/bin/env bash
# moddet-mpi launched by Slurm on three hosts (network namespaces on a
# bridge, slurmctld and one slurmd per host, see slurm_cluster.sh) against a
# single-machine moddet, byte for byte:
#   jobs        a batch job (sbatch, its srun starts the ranks through PMIx)
#               and srun directly
#   time-limit  a batch job reaches its time limit mid-run (SIGTERM, then
#               SIGKILL); its checkpoint keeps what was done, and the job
#               submitted again (another layout, --signal for an early
#               warning) resumes it
# Exits 77 (skipped, with the reason) where namespaces or Slurm are missing.
# Usage: slurm_cluster_test.sh jobs|time-limit MODDET MODDET_MPI
set -uo pipefail
mode=$1 moddet=$2 mpi=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/script_helpers.sh"
source "$here/netns_cluster.sh"
source "$here/slurm_cluster.sh"

[[ $(id -u) -eq 0 ]] || skip "network namespaces need root"
for tool in ip nsenter unshare python3 munged slurmctld slurmd sbatch srun squeue sinfo; do
  command -v "$tool" >/dev/null || skip "no $tool (Debian's iproute2, util-linux, slurm-wlm, munge)"
done
trap netns_cluster_down EXIT
trap 'exit 143' TERM INT
netns_cluster_up 3 0 || skip "$NC_WHY"
slurm_cluster_up 3 2 || fail "$NC_WHY"
echo "3 hosts, 2 CPUs each: $(slurm_in_host 1 sinfo -h -o '%D nodes %T' | tr '\n' ' ')"

# The ranks' TCP on the bridge only; the jobs take this environment along.
export OMPI_MCA_btl=self,vader,tcp OMPI_MCA_btl_tcp_if_include=$NC_SUBNET
export OMPI_MCA_oob_tcp_if_include=$NC_SUBNET OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1

work=$NC_DIR/work  # every host sees it: the shared file system of a cluster
mkdir -p "$work"
show() { for f in "$@"; do [[ -f $f ]] && { echo "--- $(basename "$f")"; tail -n 20 "$f"; }; done; }

# A job script as a user writes it: NAME RANKS THREADS MINUTES [EXTRA #SBATCH
# option], then moddet-mpi's arguments.
job_script() {
  local name=$1 ranks=$2 threads=$3 minutes=$4 extra=$5
  shift 5
  cat <<EOF
#!/bin/sh
#SBATCH --job-name=$name
#SBATCH --nodes=$ranks
#SBATCH --ntasks-per-node=1
#SBATCH --cpus-per-task=$threads
#SBATCH --time=$minutes
#SBATCH --output=$work/$name.log
${extra:+#SBATCH $extra}
srun $mpi -j $threads $*
EOF
}

# Submits a job script; its id on stdout.
submit() { slurm_in_host 1 sbatch --parsable "$1"; }
job_state() { slurm_in_host 1 scontrol show job "$1" | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p'; }

case $mode in
  jobs)
    generator 120 2022 >"$work/problem"
    "$moddet" -f "$work/problem" >"$work/want" || fail "moddet failed"
    job_script batch 3 2 5 "" -o "$work/batch.out" -f "$work/problem" >"$work/batch.sh"
    id=$(submit "$work/batch.sh") || fail "sbatch refused the job: $(show "$SC_DIR/slurmctld.log")"
    slurm_wait_job "$id" 300 || fail "job $id still queued or running after 300 s"
    state=$(job_state "$id")
    show "$work/batch.log"
    [[ $state == COMPLETED ]] || fail "job $id ended $state"
    cmp "$work/want" "$work/batch.out" || fail "the batch job printed other bytes than moddet"
    echo "batch job $id: same bytes as moddet"
    slurm_in_host 1 timeout -k 5 300 srun -N 3 -n 3 -c 2 "$mpi" -j 2 -f "$work/problem" \
      >"$work/srun.out" 2>"$work/srun.err"
    rc=$?
    show "$work/srun.err"
    ((rc == 0)) || fail "srun ended with status $rc"
    cmp "$work/want" "$work/srun.out" || fail "srun printed other bytes than moddet"
    echo "srun: same bytes as moddet"
    ;;
  time-limit)
    # Long enough that a limit of one minute (Slurm ends it 60 to 90 s after
    # its start) falls mid-run on 2 threads: order 700 modulo p is 300 to 350
    # s of one thread's work on a Zen 3 core (a calibration of tens of
    # milliseconds was no guide under load: the job's ranks, children of a
    # daemon, are scheduled apart from this session). A job that still ends
    # before its limit (a faster machine) is tried once more at order 900,
    # 3.5 times the work.
    p=9223372036854775783
    ck=$work/run.ck
    for attempt in 1 2; do
      order=$((attempt == 1 ? 700 : 900))
      generator "$order" 2022 >"$work/problem"
      echo "order $order modulo $p"
      # The reference meanwhile: Slurm's limit is a wall time.
      "$moddet" -p "$p" -f "$work/problem" >"$work/want" 2>"$work/want.err" &
      reference=$!
      rm -f "$ck" "$work/limited.out"
      job_script limited 2 1 1 "" -p "$p" --checkpoint "$ck" -o "$work/limited.out" -f "$work/problem" \
        >"$work/limited.sh"
      id=$(submit "$work/limited.sh") || fail "sbatch refused the job"
      slurm_wait_job "$id" 240 || fail "job $id still running 240 s after its submission"
      state=$(job_state "$id")
      show "$work/limited.log"
      # Done before its limit, or at it with the result written.
      [[ $attempt == 1 && ($state == COMPLETED || -e $work/limited.out) ]] || break
      echo "job $id ($state) finished its work before its time limit: once more, with more work"
      wait "$reference"
    done
    [[ $state == TIMEOUT ]] || fail "job $id ended $state, not at its time limit"
    [[ ! -e $work/limited.out ]] || fail "the job stopped at its time limit wrote a result"
    grep -q "DUE TO TIME LIMIT" "$work/limited.log" || fail "Slurm did not say the job reached its limit"
    grep -q "interrupted by SIGTERM" "$work/limited.log" || fail "moddet-mpi did not report the SIGTERM"
    wait "$reference" || { show "$work/want.err"; fail "moddet failed"; }
    # Submitted again, on 3 hosts of 2 threads, with a warning 60 s before
    # a limit it does not reach.
    job_script resumed 3 2 30 "--signal=TERM@60" -p "$p" --checkpoint "$ck" -o "$work/resumed.out" \
      -f "$work/problem" >"$work/resumed.sh"
    id=$(submit "$work/resumed.sh") || fail "sbatch refused the job"
    slurm_wait_job "$id" 600 || fail "job $id still running after 600 s"
    state=$(job_state "$id")
    show "$work/resumed.log"
    [[ $state == COMPLETED ]] || fail "the resumed job $id ended $state"
    cmp "$work/want" "$work/resumed.out" || fail "the resumed job printed other bytes than moddet"
    check_resumed_mid_run "$work/resumed.log" "the time limit"
    ;;
  *) fail "unknown case $mode" ;;
esac
echo "PASS: same bytes as moddet"
