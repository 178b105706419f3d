#!/usr/bin/env bash
# Stops what deploy/up.sh started: nginx, the instances, the Galera nodes.
#   deploy/down.sh [--keep-nodes]   --keep-nodes leaves the database running
set -euo pipefail
cd "$(dirname "$0")/.."
work=$PWD/.data/cluster

stop_pid() {
  local file=$1 pid
  [ -f "$file" ] || return 0
  pid=$(cat "$file")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

[ -f "$work/nginx.pid" ] && nginx -p "$work" -c "$work/nginx.conf" -s quit 2>/dev/null || true
for _ in $(seq 1 50); do [ -f "$work/nginx.pid" ] || break; sleep 0.1; done
for pidfile in "$work"/instance*/server.pid; do
  [ -e "$pidfile" ] && stop_pid "$pidfile"
done
if [ "${1:-}" != --keep-nodes ]; then
  deploy/galera.sh stop
  scripts/db.sh stop cluster-plain
fi
