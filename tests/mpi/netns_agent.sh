#!/bin/sh
# mpirun's launcher agent for a cluster of network namespaces on one machine
# (plm_rsh_agent, in the place of ssh): `netns_agent.sh HOST COMMAND...` runs
# the command, as ssh's remote shell would, inside the namespace named HOST,
# under its own host name. Each "host" needs a name of its own: Open MPI
# names its session directory and shared-memory files after it, and ranks of
# two namespaces with one name would map each other's segments.
set -e
host=$1
shift
ip netns list | grep -q "^$host\( \|$\)" || {
  echo "netns_agent.sh: no network namespace $host" >&2
  exit 255
}
exec ip netns exec "$host" unshare --uts /bin/sh -c 'hostname "$0" && exec /bin/sh -c "$1"' "$host" "$*"
