#!/usr/bin/env bash
# Starts the local cluster on loopback: three Galera nodes (deploy/galera.sh),
# the schema, N server instances and nginx in front of them.
#   deploy/up.sh [N]        N instances, 2 by default
#   deploy/down.sh          stops everything this started
# Settings (environment): CLUSTER_HTTP_PORT (nginx, 18290),
# CLUSTER_SERVER_PORT (first instance, 18280; the others follow),
# GALERA_PORT (3430), GALERA_GROUP_PORT (4530), CLUSTER_DB (lorvane),
# CLUSTER_SERVER_BIN (build/release/lorvane-server), JWT_SECRET,
# CLUSTER_NODE_ORDER: "same" (default: every instance lists the nodes
# 1,2,3) or "own" (instance i lists node i first, for comparison runs),
# CLUSTER_DSN_PARAMS (more data source parameters, e.g. "&wsrepSyncWait=0"),
# CLUSTER_PLAIN_DB_PORT: a plain single MariaDB on that port instead of the
# Galera nodes (scripts/db.sh, name "cluster-plain"; for comparisons).
# Any other variable of the server (RATE_LIMIT_*, TRUSTED_PROXIES, ...) is
# passed on to the instances.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

count=${1:-2}
http_port=${CLUSTER_HTTP_PORT:-18290}
server_port=${CLUSTER_SERVER_PORT:-18280}
galera_port=${GALERA_PORT:-3430}
db=${CLUSTER_DB:-lorvane}
bin=$(realpath -m "${CLUSTER_SERVER_BIN:-$ROOT/build/release/lorvane-server}")
order=${CLUSTER_NODE_ORDER:-same}
work=$ROOT/.data/cluster
uploads=$work/uploads

[ -x "$bin" ] || { echo "no server at $bin (cmake --build --preset release)" >&2; exit 1; }

plain=${CLUSTER_PLAIN_DB_PORT:-}
if [ -n "$plain" ]; then
  scripts/db.sh start cluster-plain "$plain"
  galera_port=$plain
else
  deploy/galera.sh start
fi
# The same steps as a single server's: schema, and the demo catalogue for a
# new database (DDL and rows replicate to every node).
scripts/prepare-db.sh "$galera_port" "$db" --demo

# The nodes in the order instance $1 (0-based) lists them.
node_list() {
  if [ -n "$plain" ]; then echo "127.0.0.1:$plain"; return; fi
  local first=0 list=() i
  [ "$order" = own ] && first=$(($1 % 3))
  for i in 0 1 2; do list+=("127.0.0.1:$((galera_port + (first + i) % 3))"); done
  (IFS=,; echo "${list[*]}")
}

mkdir -p "$uploads/images" "$work/nginx-temp"
secret=${JWT_SECRET:-cluster-secret-$(date +%s)}
upstreams=""
for ((i = 0; i < count; i++)); do
  port=$((server_port + i))
  dir=$work/instance$i
  mkdir -p "$dir"
  if [ -f "$dir/server.pid" ] && kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
    echo "instance $i already runs" >&2
  else
    (cd "$dir" && PORT=$port JWT_SECRET=$secret TRUSTED_PROXIES=${TRUSTED_PROXIES:-127.0.0.1} \
      UPLOAD_DIR=$uploads \
      DATABASE_URL="root@tcp($(node_list "$i"))/$db?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci${CLUSTER_DSN_PARAMS:-}" \
      exec "$bin" >"$dir/access.log" 2>"$dir/server.log") &
    echo $! >"$dir/server.pid"
  fi
  upstreams+="    server 127.0.0.1:$port max_fails=1 fail_timeout=3s;"$'\n'
done

for ((i = 0; i < count; i++)); do
  port=$((server_port + i))
  for _ in $(seq 1 100); do
    curl -fs -o /dev/null "http://127.0.0.1:$port/readyz" 2>/dev/null && break
    sleep 0.1
  done
  curl -fsS -o /dev/null "http://127.0.0.1:$port/readyz" ||
    { echo "instance $i on port $port is not ready; see $work/instance$i/server.log" >&2; exit 1; }
done

sed -e "s|@WORK@|$work|g" -e "s|@PORT@|$http_port|g" -e "s|@UPLOADS@|$uploads|g" deploy/nginx.conf.in |
  awk -v ups="$upstreams" '{ if ($0 == "@UPSTREAMS@") printf "%s", ups; else print }' >"$work/nginx.conf"
if [ -f "$work/nginx.pid" ] && kill -0 "$(cat "$work/nginx.pid")" 2>/dev/null; then
  nginx -p "$work" -c "$work/nginx.conf" -s reload
else
  nginx -p "$work" -c "$work/nginx.conf"
fi
echo "cluster: $count instances from port $server_port, nginx on http://127.0.0.1:$http_port"
