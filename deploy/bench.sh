#!/usr/bin/env bash
# The list page, a tool's detail and a like/unlike mix through nginx and two
# instances, on one plain MariaDB node against the three Galera nodes, with
# the CPU seconds each group of processes used during each run.
#   flock -o /tmp/lorvane-bench.lock deploy/bench.sh
# Settings (environment): BENCH_DURATION (s, 10), BENCH_CONNECTIONS (32),
# BENCH_ROUNDS (3), BENCH_DB_PORT (the plain node, 3425), and deploy/up.sh's.
# The Galera nodes stay up (idle) during the plain runs. Prints one line per
# run and the medians; stops the instances and nginx at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
duration=${BENCH_DURATION:-10}
connections=${BENCH_CONNECTIONS:-32}
rounds=${BENCH_ROUNDS:-3}
plain_port=${BENCH_DB_PORT:-3425}
nginx_port=${CLUSTER_HTTP_PORT:-18290}
out=$ROOT/.data/cluster/bench
mkdir -p "$out"
export RATE_LIMIT_REGISTER=0 RATE_LIMIT_WRITES=0 RATE_LIMIT_LOGIN=0 RATE_LIMIT_LOGIN_FAILURES=0

# CPU time (user + system, in 1/100 s) of the processes whose command
# matches; "machine" is every core's busy time, so what the listed groups do
# not account for (wrk, other users of the machine) is the rest.
cpu() {
  if [ "$1" = machine ]; then
    awk '/^cpu / { print $2 + $3 + $4 + $7 + $8 + $9 }' /proc/stat
    return
  fi
  local total=0 pid t
  for pid in $(pgrep -f "$1" || true); do
    t=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)
    total=$((total + t))
  done
  echo "$total"
}
groups=(mariadbd lorvane-server "nginx: worker" machine)

tokens() {
  local i name
  for i in $(seq 1 10); do
    name="b$(date +%s%N)x$i"
    curl -fsS -w '\n' "http://127.0.0.1:$nginx_port/auth/register" -H 'Content-Type: application/json' \
      -d "{\"username\":\"$name\",\"email\":\"$name@bench.example\",\"password\":\"bench-pw\",\"email_password\":\"bench-pw\",\"certify_password\":\"bench-pw\"}" |
      sed -E 's/.*"JWT token":"([^"]+)".*/\1/'
  done
}

# run SETUP SCENARIO: one wrk run; prints requests/s, non-2xx and the CPU split.
run() {
  local setup=$1 scenario=$2 args=() before=() after=() i
  case "$scenario" in
  list) args=("http://127.0.0.1:$nginx_port/tools/profile?page_size=10") ;;
  detail) args=("http://127.0.0.1:$nginx_port/tools/1") ;;
  writes) args=(-s bench/like_toggle.lua "http://127.0.0.1:$nginx_port" -- "tools=1,2,3" $TOKENS) ;;
  esac
  for i in "${!groups[@]}"; do before[i]=$(cpu "${groups[i]}"); done
  wrk -t2 -c"$connections" -d"${duration}s" --latency "${args[@]}" >"$out/$setup-$scenario.txt" 2>&1
  for i in "${!groups[@]}"; do after[i]=$(cpu "${groups[i]}"); done
  local rps non2xx
  rps=$(awk '/Requests\/sec/ { print $2 }' "$out/$setup-$scenario.txt")
  non2xx=$(awk '/Non-2xx/ { print $5 }' "$out/$setup-$scenario.txt")
  printf '%-7s %-7s %9s req/s  non-2xx %-6s cpu-s db %5.1f server %5.1f nginx %4.1f machine %5.1f\n' \
    "$setup" "$scenario" "$rps" "${non2xx:-0}" \
    "$(echo "(${after[0]} - ${before[0]}) / 100" | bc -l)" "$(echo "(${after[1]} - ${before[1]}) / 100" | bc -l)" \
    "$(echo "(${after[2]} - ${before[2]}) / 100" | bc -l)" "$(echo "(${after[3]} - ${before[3]}) / 100" | bc -l)"
}

export CLUSTER_DB=lorvane_bench
trap 'deploy/down.sh --keep-nodes >/dev/null 2>&1 || true' EXIT
# Both setups start from the same demo catalogue.
deploy/galera.sh start >/dev/null
scripts/db.sh start cluster-plain "$plain_port"
for port in "${GALERA_PORT:-3430}" "$plain_port"; do
  mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot -e "DROP DATABASE IF EXISTS lorvane_bench"
done
for round in $(seq 1 "$rounds"); do
  for setup in plain galera; do
    deploy/down.sh --keep-nodes >/dev/null
    if [ "$setup" = plain ]; then
      CLUSTER_PLAIN_DB_PORT=$plain_port deploy/up.sh 2 >/dev/null
    else
      deploy/up.sh 2 >/dev/null
    fi
    TOKENS=$(tokens | tr '\n' ' ')
    [ "$(echo $TOKENS | wc -w)" -ge 5 ] || { echo "could not register the bench accounts" >&2; exit 1; }
    for scenario in list detail writes; do
      run "$setup" "$scenario" | tee -a "$out/round$round.txt"
    done
  done
done
