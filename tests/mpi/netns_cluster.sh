# A cluster of "hosts" on one machine, for the tests and benchmarks of
# moddet-mpi across machines (source this file; needs root, iproute2 and
# util-linux; vde2 for delay on a kernel without sch_netem). Each host is a
# network namespace named after the host, with eth0 at 10.22.0.K/24, linked
# to one bridge in the root namespace; mpirun runs in host 1 and starts its
# daemons through netns_agent.sh, so every byte between hosts crosses the
# bridge by TCP.
#
#   netns_cluster_up HOSTS DELAY_MS   # 0 on failure: the reason in $NC_WHY
#   netns_hostfile FILE SLOTS H...    # a hostfile of hosts 1..HOSTS by number
#   netns_mpirun HOSTFILE             # NC_CMD=(mpirun in host 1, pinned to the bridge)
#   netns_cluster_down                # also run by the caller's EXIT trap
#
# A link with delay is, when the kernel has sch_netem, a veth with netem on
# both ends; else a tap in the host and one on the bridge, each on a
# vde_switch, joined by a wirefilter that holds every frame DELAY_MS each way.
# Names carry the caller's pid, so concurrent runs do not meet; namespaces
# left by a run that was killed outright are removed by the next one.

NC_ID=$$
NC_SUBNET=10.22.0.0/24
NC_DIR=""
NC_HOSTS=()
NC_LINK=""  # veth, netem or vde
NC_WHY=""
NC_AGENT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/netns_agent.sh"

nc_ns() { echo "moddet-$NC_ID-h$1"; }
nc_bridge() { echo "mdb$NC_ID"; }

# Namespaces, bridges and vde daemons of runs whose process is gone.
nc_sweep_stale() {
  local ns pid f
  for ns in $(ip netns list 2>/dev/null | sed -n 's/^\(moddet-[0-9]*-h[0-9]*\).*/\1/p'); do
    pid=${ns#moddet-}
    pid=${pid%%-*}
    kill -0 "$pid" 2>/dev/null && continue
    for f in /tmp/moddet-netns-"$pid"/*.pid; do [[ -f $f ]] && kill "$(cat "$f")" 2>/dev/null; done
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
    ip netns del "$ns" 2>/dev/null
    ip link del "mdb$pid" 2>/dev/null
    rm -rf /tmp/moddet-netns-"$pid"
  done
  return 0
}

nc_wait_link() {  # NAME [NETNS]: until the interface exists (a tap that vde_switch makes)
  local k
  for ((k = 0; k < 100; ++k)); do
    if [[ -n ${2:-} ]]; then ip -n "$2" link show "$1" >/dev/null 2>&1 && return 0; else
      ip link show "$1" >/dev/null 2>&1 && return 0
    fi
    sleep 0.05
  done
  return 1
}

nc_link_veth() {  # K [DELAY_MS]
  local k=$1 ns outer="mdv${NC_ID}h$1"
  ns=$(nc_ns "$k")
  ip link add "$outer" type veth peer name "mdp${NC_ID}h$k" || return 1
  ip link set "mdp${NC_ID}h$k" netns "$ns" || return 1
  ip -n "$ns" link set "mdp${NC_ID}h$k" name eth0 || return 1
  ip link set "$outer" master "$(nc_bridge)" up || return 1
  if [[ -n ${2:-} ]]; then
    tc qdisc add dev "$outer" root netem delay "$2ms" 2>/dev/null || return 1
    tc -n "$ns" qdisc add dev eth0 root netem delay "$2ms" 2>/dev/null || return 1
  fi
}

nc_link_vde() {  # K DELAY_MS
  local k=$1 ns outer="mdt${NC_ID}h$1"
  ns=$(nc_ns "$k")
  ip netns exec "$ns" vde_switch -d -t eth0 -s "$NC_DIR/in$k" -p "$NC_DIR/in$k.pid" >/dev/null 2>&1 || return 1
  vde_switch -d -t "$outer" -s "$NC_DIR/out$k" -p "$NC_DIR/out$k.pid" >/dev/null 2>&1 || return 1
  nc_wait_link eth0 "$ns" && nc_wait_link "$outer" || return 1
  ip link set "$outer" master "$(nc_bridge)" up || return 1
  wirefilter -v "$NC_DIR/in$k:$NC_DIR/out$k" -d "$2" --daemon --pidfile "$NC_DIR/wire$k.pid" >/dev/null 2>&1
}

netns_cluster_up() {
  local hosts=$1 delay=$2 k ns
  nc_sweep_stale
  NC_DIR=/tmp/moddet-netns-$NC_ID
  mkdir -p "$NC_DIR"
  if ! ip link add "$(nc_bridge)" type bridge 2>"$NC_DIR/err" || ! ip link set "$(nc_bridge)" up; then
    NC_WHY="cannot make a bridge: $(cat "$NC_DIR/err")"
    return 1
  fi
  for ((k = 1; k <= hosts; ++k)); do
    ns=$(nc_ns "$k")
    if ! ip netns add "$ns" 2>"$NC_DIR/err"; then
      NC_WHY="cannot make a network namespace: $(cat "$NC_DIR/err")"
      return 1
    fi
    NC_HOSTS+=("$ns")
    ip -n "$ns" link set lo up
  done
  NC_LINK=veth
  if ((delay > 0)); then
    NC_LINK=netem
    if ! nc_link_veth 1 "$delay"; then
      ip link del "mdv${NC_ID}h1" 2>/dev/null
      NC_LINK=vde
      if ! command -v vde_switch >/dev/null || ! command -v wirefilter >/dev/null; then
        NC_WHY="no sch_netem in this kernel and no vde_switch/wirefilter (Debian's vde2) for the delay"
        return 1
      fi
    fi
  fi
  for ((k = 1; k <= hosts; ++k)); do
    ns=$(nc_ns "$k")
    case $NC_LINK in
      veth) nc_link_veth "$k" ;;
      netem) ((k == 1)) || nc_link_veth "$k" "$delay" ;;
      vde) nc_link_vde "$k" "$delay" ;;
    esac || {
      NC_WHY="cannot link host $k to the bridge ($NC_LINK)"
      return 1
    }
    ip -n "$ns" addr add "10.22.0.$k/24" dev eth0 && ip -n "$ns" link set eth0 up || {
      NC_WHY="cannot give host $k its address"
      return 1
    }
  done
  # Until every host answers a TCP connection from host 1 (a link is ready).
  for ((k = 2; k <= hosts; ++k)); do
    nc_reachable "$k" || {
      NC_WHY="host $k does not answer on 10.22.0.$k"
      return 1
    }
  done
}

nc_reachable() {  # K: a TCP connection from host 1 to host K
  ip netns exec "$(nc_ns "$1")" python3 - "10.22.0.$1" <<'EOF' &
import socket, sys
s = socket.socket()
s.bind((sys.argv[1], 22022))
s.listen()
s.settimeout(10)
s.accept()
EOF
  local listener=$! t
  for ((t = 0; t < 100; ++t)); do
    if ip netns exec "$(nc_ns 1)" python3 -c \
      "import socket; socket.create_connection(('10.22.0.$1', 22022), timeout=1)" 2>/dev/null; then
      wait "$listener"
      return 0
    fi
    sleep 0.1
  done
  kill "$listener" 2>/dev/null
  wait "$listener" 2>/dev/null
  return 1
}

# The median of 9 TCP round trips from host 1 to host K, in ms.
netns_rtt_ms() {
  ip netns exec "$(nc_ns "$1")" python3 - "10.22.0.$1" <<'EOF' &
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind((sys.argv[1], 22023))
s.listen()
s.settimeout(10)
c, _ = s.accept()
while c.recv(1):
    c.sendall(b"x")
EOF
  local listener=$!
  ip netns exec "$(nc_ns 1)" python3 - "10.22.0.$1" <<'EOF'
import socket, statistics, sys, time
for attempt in range(100):  # until the listener is up
    try:
        c = socket.create_connection((sys.argv[1], 22023), timeout=10)
        break
    except ConnectionRefusedError:
        time.sleep(0.05)
c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
rtts = []
for _ in range(9):
    t = time.perf_counter()
    c.sendall(b"x")
    c.recv(1)
    rtts.append((time.perf_counter() - t) * 1e3)
print(f"{statistics.median(rtts):.2f}")
EOF
  local rc=$?
  wait "$listener"
  return $rc
}

netns_cluster_down() {
  local f ns p
  for f in "$NC_DIR"/*.pid; do [[ -f $f ]] && kill "$(cat "$f" 2>/dev/null)" 2>/dev/null; done
  local k t
  for ns in "${NC_HOSTS[@]}"; do
    for p in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$p" 2>/dev/null; done
  done
  # A namespace outlives its deletion while a process is in it.
  for ((t = 0; t < 50; ++t)); do
    for ns in "${NC_HOSTS[@]}"; do [[ -n $(ip netns pids "$ns" 2>/dev/null) ]] && break; done || break
    sleep 0.1
  done
  for ((k = 1; k <= ${#NC_HOSTS[@]}; ++k)); do
    ip link del "mdv${NC_ID}h$k" 2>/dev/null
    ip netns del "${NC_HOSTS[k - 1]}" 2>/dev/null
  done
  NC_HOSTS=()
  ip link del "$(nc_bridge)" 2>/dev/null
  [[ -n $NC_DIR ]] && rm -rf "$NC_DIR"
  return 0
}

netns_hostfile() {  # FILE SLOTS K...
  local file=$1 slots=$2 k
  shift 2
  : >"$file"
  for k in "$@"; do echo "$(nc_ns "$k") slots=$slots" >>"$file"; done
}

# mpirun in host 1, daemons through the agent, TCP between hosts on the
# bridge's subnet only (the out-of-band channel as well as the messages).
netns_mpirun() {
  local opts=(--hostfile "$1" --bind-to none
    --mca plm_rsh_agent "$NC_AGENT"
    --mca btl self,vader,tcp --mca btl_tcp_if_include "$NC_SUBNET" --mca oob_tcp_if_include "$NC_SUBNET")
  [[ $(id -u) -eq 0 ]] && opts+=(--allow-run-as-root)
  NC_CMD=(ip netns exec "$(nc_ns 1)" "${NC_MPIRUN:-mpirun}" "${opts[@]}")
}
