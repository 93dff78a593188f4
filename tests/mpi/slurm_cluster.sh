# A Slurm cluster on the hosts of netns_cluster.sh (source both; root only;
# Debian's slurm-wlm and munge): one munged in the root namespace (its Unix
# socket is a path, so every namespace reaches it), slurmctld in host 1 and
# one slurmd per host, each under its host's name with a TmpFS of its own
# (PMIx names its files after the job, not the node). Job steps launch
# their ranks through PMIx; Open MPI's TCP stays on the bridge's subnet.
#
#   slurm_cluster_up HOSTS CPUS   # after netns_cluster_up; 1 on failure, the reason in $NC_WHY
#   slurm_in_host K COMMAND...    # a client command (sbatch, srun, squeue) in host K
#   slurm_wait_job ID SECONDS     # until the job has left the queue; 1 on the timeout
#
# Everything lives in $NC_DIR/slurm, and the daemons' pid files in $NC_DIR,
# where netns_cluster_down (and the sweep of a killed run) stops them.

SC_DIR=""

sc_host() { echo "$(nc_ns "$1")"; }

# COMMAND in host K's namespace, under its host name, with its own TmpFS.
sc_exec() {
  local k=$1
  shift
  nsenter --net="/run/netns/$(sc_host "$k")" unshare --uts --mount /bin/sh -c \
    'hostname "$0" && mount --bind "$1" "$2" && shift 2 && exec "$@"' \
    "$(sc_host "$k")" "$SC_DIR/tmp$k" "$SC_DIR/tmpfs" "$@"
}

slurm_in_host() {
  local k=$1
  shift
  SLURM_CONF=$SC_DIR/slurm.conf sc_exec "$k" "$@"
}

sc_config() {  # HOSTS CPUS
  local k
  cat <<EOF
ClusterName=moddet
SlurmctldHost=$(sc_host 1)(10.22.0.1)
SlurmctldPort=26817
SlurmdPort=26818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$SC_DIR/munge.socket
CredType=cred/munge
StateSaveLocation=$SC_DIR/state
SlurmdSpoolDir=$SC_DIR/spool-%n
SlurmctldPidFile=$NC_DIR/slurmctld.pid
SlurmdPidFile=$NC_DIR/slurmd-%n.pid
SlurmctldLogFile=$SC_DIR/slurmctld.log
SlurmdLogFile=$SC_DIR/slurmd-%n.log
PlugStackConfig=$SC_DIR/plugstack.conf
TmpFS=$SC_DIR/tmpfs
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=pmix
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
ReturnToService=2
SlurmdParameters=config_overrides
KillWait=10
MinJobAge=600
EOF
  for ((k = 1; k <= $1; ++k)); do
    echo "NodeName=$(sc_host "$k") NodeAddr=10.22.0.$k CPUs=$2 RealMemory=4000 State=UNKNOWN"
  done
  echo "PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP"
}

# Until sinfo in host 1 counts HOSTS nodes idle.
sc_wait_idle() {
  local t n
  for ((t = 0; t < 300; ++t)); do
    n=$(slurm_in_host 1 sinfo -h -N -t idle -o %N 2>/dev/null | wc -l)
    ((n == $1)) && return 0
    sleep 0.1
  done
  return 1
}

slurm_cluster_up() {
  local hosts=$1 cpus=$2 k
  SC_DIR=$NC_DIR/slurm
  mkdir -p "$SC_DIR/state" "$SC_DIR/tmpfs"
  for ((k = 1; k <= hosts; ++k)); do mkdir -p "$SC_DIR/spool-$(sc_host "$k")" "$SC_DIR/tmp$k"; done
  chmod 1777 "$SC_DIR"/tmp*
  : >"$SC_DIR/plugstack.conf"
  sc_config "$hosts" "$cpus" >"$SC_DIR/slurm.conf"
  # munged wants a private key, and its socket's directory not writable by others.
  mkdir -p -m 0700 "$SC_DIR/munge"
  head -c 1024 /dev/urandom >"$SC_DIR/munge/key"
  chmod 0400 "$SC_DIR/munge/key"
  if ! munged --force --socket="$SC_DIR/munge.socket" --key-file="$SC_DIR/munge/key" \
    --pid-file="$NC_DIR/munged.pid" --log-file="$SC_DIR/munge/log" --seed-file="$SC_DIR/munge/seed" \
    2>"$SC_DIR/munge/err"; then
    NC_WHY="munged does not start: $(head -n 1 "$SC_DIR/munge/err")"
    return 1
  fi
  sc_exec 1 slurmctld -f "$SC_DIR/slurm.conf" -i 2>"$SC_DIR/slurmctld.err" || {
    NC_WHY="slurmctld does not start: $(head -n 1 "$SC_DIR/slurmctld.err")"
    return 1
  }
  for ((k = 1; k <= hosts; ++k)); do
    sc_exec "$k" slurmd -f "$SC_DIR/slurm.conf" 2>"$SC_DIR/slurmd$k.err" || {
      NC_WHY="slurmd does not start on host $k: $(head -n 1 "$SC_DIR/slurmd$k.err")"
      return 1
    }
  done
  sc_wait_idle "$hosts" || {
    NC_WHY="the $hosts nodes are not idle after 30 s: $(tail -n 2 "$SC_DIR/slurmctld.log" | tr '\n' ' ')"
    return 1
  }
}

# The job's state from the controller, empty once it has left the queue.
slurm_wait_job() {
  local t
  for ((t = 0; t < $2 * 5; ++t)); do
    [[ -z $(slurm_in_host 1 squeue -h -j "$1" -o %T 2>/dev/null) ]] && return 0
    sleep 0.2
  done
  return 1
}
