#!/usr/bin/env bash
# Three MariaDB Galera nodes on loopback, for the local cluster.
#   deploy/galera.sh start        start the three nodes (bootstrapping a new cluster when none runs)
#   deploy/galera.sh stop         stop all three
#   deploy/galera.sh start-node I start node I (1..3) and let it join the others
#   deploy/galera.sh kill-node I  SIGKILL node I (a crashed machine)
#   deploy/galera.sh status       wsrep state of every node
# The nodes run as the mysql user: the rsync state transfer drops privileges
# and fails when mariadbd runs as root. Ports: SQL $GALERA_PORT+0..2 (3430),
# group communication $GALERA_GROUP_PORT+0..2 (4530), incremental transfer
# +10, rsync transfer +20.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${GALERA_DIR:-$PWD/.data/cluster}
sql_port=${GALERA_PORT:-3430}
group_port=${GALERA_GROUP_PORT:-4530}
run_as=${GALERA_USER:-mysql}
nodes=(1 2 3)
launched=

node_dir() { echo "$base/node$1"; }
node_port() { echo $((sql_port + $1 - 1)); }
node_pid() { cat "$(node_dir "$1")/mysqld.pid" 2>/dev/null || true; }
running() { local p; p=$(node_pid "$1"); [ -n "$p" ] && kill -0 "$p" 2>/dev/null; }
sql() { mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$(node_port "$1")" -uroot -N -B -e "$2"; }
wsrep() { sql "$1" "SHOW STATUS LIKE '$2'" 2>/dev/null | cut -f2; }

cluster_address() {
  local list=()
  for i in "${nodes[@]}"; do list+=("127.0.0.1:$((group_port + i - 1))"); done
  (IFS=,; echo "gcomm://${list[*]}")
}

install_node() {
  local dir; dir=$(node_dir "$1")
  [ -d "$dir/data/mysql" ] && return 0
  mkdir -p "$dir"
  chown "$run_as" "$dir"
  mariadb-install-db --no-defaults --datadir="$dir/data" --user="$run_as" \
    --auth-root-authentication-method=normal >"$dir/install.log" 2>&1 ||
    { cat "$dir/install.log" >&2; exit 1; }
}

# The donors a joining node asks for a full state transfer, in order: the
# other nodes from the last one back, so the first node, where the instances
# write, is asked last (an rsync donor blocks writes while it sends).
donors() {
  local list=() j
  for ((j = ${#nodes[@]}; j >= 1; j--)); do [ "$j" = "$1" ] || list+=("node$j"); done
  (IFS=,; echo "${list[*]},")
}

# launch I ADDRESS [extra options]: start node I against the cluster address.
launch() {
  local i=$1 address=$2 dir; dir=$(node_dir "$i")
  shift 2
  local g=$((group_port + i - 1))
  install_node "$i"
  # A node killed mid-run leaves safe_to_bootstrap at 0; only the bootstrap
  # path below sets it back, on purpose.
  mariadbd --no-defaults --datadir="$dir/data" --socket="$dir/mysqld.sock" \
    --pid-file="$dir/mysqld.pid" --port="$(node_port "$i")" --bind-address=127.0.0.1 \
    --user="$run_as" --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --max-connections=500 --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=2 \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider=/usr/lib/galera/libgalera_smm.so \
    --wsrep-cluster-name=lorvane --wsrep-node-name="node$i" \
    --wsrep-node-address="127.0.0.1:$g" --wsrep-cluster-address="$address" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$g;ist.recv_addr=127.0.0.1:$((g + 10));gcache.size=64M" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$((g + 20))" \
    --wsrep-sst-donor="$(donors "$i")" --log-error="$dir/error.log" "$@" >/dev/null 2>&1 &
  launched=$!
}

# After a crash the data files know their last write set but grastate.dat
# does not: recover the position first (as mysqld_safe does), so the node
# catches up by incremental transfer from the donor's cache instead of a full
# copy.
recovered_position() {
  local i=$1 dir; dir=$(node_dir "$i")
  grep -q '^seqno: *-1' "$dir/data/grastate.dat" 2>/dev/null || return 0
  mariadbd --no-defaults --datadir="$dir/data" --user="$run_as" --wsrep-on=ON \
    --wsrep-provider=/usr/lib/galera/libgalera_smm.so --wsrep-cluster-address="$(cluster_address)" \
    --binlog-format=ROW --innodb-autoinc-lock-mode=2 --innodb-buffer-pool-size=128M --wsrep-recover \
    --log-error="$dir/recover.log" >"$dir/recover.out" 2>&1 || true
  cat "$dir/recover.log" "$dir/recover.out" 2>/dev/null |
    sed -n 's/.*WSREP: Recovered position: *\([^ ]*\).*/\1/p' | tail -n 1
}

wait_synced() {
  local i=$1 limit=${2:-600}
  for _ in $(seq 1 "$limit"); do
    if [ "$(wsrep "$i" wsrep_local_state_comment)" = Synced ]; then return 0; fi
    kill -0 "$launched" 2>/dev/null || { echo "node $i stopped; see $(node_dir "$i")/error.log" >&2; tail -n 20 "$(node_dir "$i")/error.log" >&2; return 1; }
    sleep 1
  done
  echo "node $i not Synced after ${limit}s; see $(node_dir "$i")/error.log" >&2
  return 1
}

any_running() { for i in "${nodes[@]}"; do running "$i" && return 0; done; return 1; }

start_all() {
  if ! any_running; then
    # New cluster (or a restart after a full stop): node 1 bootstraps.
    install_node 1
    sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$(node_dir 1)/data/grastate.dat" 2>/dev/null || true
    launch 1 gcomm://
    wait_synced 1
  fi
  for i in "${nodes[@]}"; do
    running "$i" || { launch "$i" "$(cluster_address)"; wait_synced "$i"; }
  done
  echo "cluster size $(wsrep 1 wsrep_cluster_size)"
}

stop_node() {
  local p; p=$(node_pid "$1")
  [ -n "$p" ] && kill -0 "$p" 2>/dev/null || return 0
  kill "$p"
  for _ in $(seq 1 300); do kill -0 "$p" 2>/dev/null || return 0; sleep 0.2; done
  kill -9 "$p" 2>/dev/null || true
}

case "${1:-}" in
start) start_all ;;
stop)
  # Last node down is the one that may bootstrap next time; stop 3, 2, 1.
  for i in 3 2 1; do stop_node "$i"; done ;;
start-node)
  i=${2:?node 1..3}
  if ! running "$i"; then
    position=$(recovered_position "$i")
    launch "$i" "$(cluster_address)" ${position:+--wsrep-start-position="$position"}
    wait_synced "$i"
  fi ;;
kill-node)
  i=${2:?node 1..3}
  p=$(node_pid "$i"); [ -n "$p" ] && kill -9 "$p" 2>/dev/null || true ;;
status)
  for i in "${nodes[@]}"; do
    if running "$i"; then
      echo "node$i port $(node_port "$i") $(wsrep "$i" wsrep_local_state_comment) size=$(wsrep "$i" wsrep_cluster_size) $(wsrep "$i" wsrep_cluster_status)"
    else
      echo "node$i port $(node_port "$i") down"
    fi
  done ;;
*)
  echo "usage: galera.sh start | stop | start-node I | kill-node I | status" >&2
  exit 2 ;;
esac
