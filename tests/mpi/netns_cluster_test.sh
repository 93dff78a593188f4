#!/usr/bin/env bash
# moddet-mpi across three hosts (network namespaces on a bridge, see
# netns_cluster.sh) against a single-machine moddet, byte for byte:
#   delay      every link holds each frame 5 ms each way (20 ms between hosts)
#   lost-host  host 3's ranks are killed mid-run; the same command on hosts 1
#              and 2 resumes from the checkpoint
# Exits 77 (skipped, with the reason) where namespaces cannot be made.
# Usage: netns_cluster_test.sh delay|lost-host MODDET MODDET_MPI MPIRUN
set -uo pipefail
mode=$1 moddet=$2 mpi=$3
export NC_MPIRUN=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/script_helpers.sh"
source "$here/netns_cluster.sh"

[[ $(id -u) -eq 0 ]] || skip "network namespaces need root"
for tool in ip unshare python3; do command -v "$tool" >/dev/null || skip "no $tool"; done
trap netns_cluster_down EXIT
trap 'exit 143' TERM INT
delay=0
[[ $mode == delay ]] && delay=5
netns_cluster_up 3 "$delay" || skip "$NC_WHY"
rtt=$(netns_rtt_ms 2) || fail "no round trip from host 1 to host 2"
echo "3 hosts, links: $NC_LINK, $delay ms each way; host 1 to host 2: $rtt ms a TCP round trip"
# Two links each way: a round trip holds 4 x the delay.
if ((delay > 0)); then
  awk -v r="$rtt" -v d="$delay" 'BEGIN { exit !(r >= 4 * d * 0.95) }' || fail "the links do not hold the delay"
fi

work=$NC_DIR/work
mkdir -p "$work"
run_checked() {  # NAME SECONDS COMMAND...: stdout, stderr and status in $work/NAME.*
  local name=$1 secs=$2
  shift 2
  timeout -k 5 "$secs" "$@" >"$work/$name.out" 2>"$work/$name.err"
  echo $? >"$work/$name.rc"
}
show() { echo "--- $1: status $(cat "$work/$1.rc")"; tail -n 20 "$work/$1.err"; }

case $mode in
  delay)
    # Over the integers, many units per prime: every unit crosses a link twice.
    generator 100 2022 >"$work/problem"
    run_checked want 120 "$moddet" -f "$work/problem"
    [[ $(cat "$work/want.rc") == 0 ]] || { show want; fail "moddet failed"; }
    netns_hostfile "$work/hosts" 2 1 2 3
    netns_mpirun "$work/hosts"
    run_checked got 300 "${NC_CMD[@]}" -np 6 "$mpi" -j 1 -v -f "$work/problem"
    show got
    [[ $(cat "$work/got.rc") == 0 ]] || fail "moddet-mpi on 3 hosts failed"
    cmp "$work/want.out" "$work/got.out" || fail "moddet-mpi on 3 hosts printed other bytes than moddet"
    ;;
  lost-host)
    generator 120 2022 >"$work/problem"
    run_checked want 300 "$moddet" -f "$work/problem"
    [[ $(cat "$work/want.rc") == 0 ]] || { show want; fail "moddet failed"; }
    ck=$work/run.ck
    netns_hostfile "$work/hosts3" 2 1 2 3
    netns_hostfile "$work/hosts2" 2 1 2
    netns_mpirun "$work/hosts3"
    timeout -k 5 300 "${NC_CMD[@]}" -np 6 "$mpi" -j 1 --checkpoint "$ck" -f "$work/problem" \
      >"$work/killed.out" 2>"$work/killed.err" &
    job=$!
    # A few records on file, well before the end; then every rank on host 3.
    for ((t = 0; t < 6000; ++t)); do
      (($(stat -c %s "$ck" 2>/dev/null || echo 0) >= 64 * 1024)) && break
      kill -0 "$job" 2>/dev/null || break
      sleep 0.01
    done
    victims=()
    for p in $(ip netns pids "$(nc_ns 3)"); do
      [[ $(cat "/proc/$p/comm" 2>/dev/null) == moddet-mpi ]] && victims+=("$p")
    done
    ((${#victims[@]} == 2)) || fail "expected 2 ranks on host 3, found ${#victims[@]} (ended early?)"
    kill -KILL "${victims[@]}"
    wait "$job"
    echo $? >"$work/killed.rc"
    show killed
    [[ $(cat "$work/killed.rc") != 0 ]] || fail "the job whose host died reported success"
    [[ ! -s $work/killed.out ]] || fail "the job whose host died printed a result"
    grep -q "on node $(nc_ns 3)" "$work/killed.err" || fail "mpirun did not report the ranks lost on host 3"
    netns_mpirun "$work/hosts2"
    run_checked resumed 300 "${NC_CMD[@]}" -np 4 "$mpi" -j 1 --checkpoint "$ck" -f "$work/problem"
    show resumed
    [[ $(cat "$work/resumed.rc") == 0 ]] || fail "the run resumed on hosts 1 and 2 failed"
    cmp "$work/want.out" "$work/resumed.out" || fail "the resumed run printed other bytes than moddet"
    check_resumed_mid_run "$work/resumed.err" "the host's loss"
    ;;
  *) fail "unknown case $mode" ;;
esac
echo "PASS: same bytes as moddet"
