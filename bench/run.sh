#!/usr/bin/env bash
# The load benchmark: builds the release server, loads a generated data set
# into a private MariaDB, runs wrk against the tool list, search, detail, a
# CORS preflight and the course and project lists, runs the baselines (the
# naive list reader for each of the three lists, and nginx answering 204),
# prints one table and stops everything it started.
#
#   bench/run.sh [--regenerate]
#
# Settings (environment): BENCH_DURATION (s, default 10), BENCH_CONNECTIONS
# (32), BENCH_WRK_THREADS (2), BENCH_KEYWORD (code), BENCH_GEN_ARGS (options
# for gen_data, default its own sizes), BENCH_DB_PORT (3397),
# BENCH_SERVER_PORT (18080), BENCH_NGINX_PORT (18081), BENCH_JOBS (2),
# BENCH_SERVER_BIN (a server executable to measure instead of the release
# build, e.g. a candidate change built elsewhere).
# Work files (logs, raw wrk output, nginx files) go to .data/bench/.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

DURATION=${BENCH_DURATION:-10}
CONNECTIONS=${BENCH_CONNECTIONS:-32}
WRK_THREADS=${BENCH_WRK_THREADS:-2}
KEYWORD=${BENCH_KEYWORD:-code}
GEN_ARGS=${BENCH_GEN_ARGS:-}
DB_PORT=${BENCH_DB_PORT:-3397}
SERVER_PORT=${BENCH_SERVER_PORT:-18080}
NGINX_PORT=${BENCH_NGINX_PORT:-18081}
JOBS=${BENCH_JOBS:-2}
DB_NAME=lorvane_bench
BUILD=$ROOT/build/release
SERVER_BIN=$(realpath -m "${BENCH_SERVER_BIN:-$BUILD/lorvane-server}")
WORK=$ROOT/.data/bench

regenerate=0
for arg in "$@"; do
  case "$arg" in
  --regenerate) regenerate=1 ;;
  *) echo "usage: bench/run.sh [--regenerate]" >&2; exit 2 ;;
  esac
done

say() { printf '== %s\n' "$*" >&2; }
client=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$DB_PORT" -uroot)

server_pid=""
# shellcheck disable=SC2317 # runs from the EXIT trap
cleanup() {
  set +e
  [ -n "$server_pid" ] && stop_server
  if [ -f "$WORK/nginx.pid" ] && kill -0 "$(cat "$WORK/nginx.pid")" 2>/dev/null; then
    kill -QUIT "$(cat "$WORK/nginx.pid")"
    for _ in $(seq 1 50); do [ -f "$WORK/nginx.pid" ] || break; sleep 0.1; done
  fi
  "$ROOT/scripts/db.sh" stop bench
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# "REQ/S P50_MS P99_MS NON2XX SOCKET_ERRORS" from wrk --latency output.
wrk_stats() {
  awk '
    function ms(v) {
      if (v ~ /us$/) return v / 1000
      if (v ~ /ms$/) return v + 0
      if (v ~ /m$/) return v * 60000
      if (v ~ /s$/) return v * 1000
      return v + 0
    }
    /Requests\/sec:/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    /Non-2xx or 3xx responses:/ { non2xx = $NF }
    /Socket errors:/ { gsub(",", ""); errors = $4 + $6 + $8 + $10 }
    END { printf "%.1f %.2f %.2f %d %d\n", rps, p50, p99, non2xx, errors }
  ' "$1"
}

# CPU seconds (user + system) a process has used so far.
tick=$(getconf CLK_TCK)
cpu_of() { awk -v t="$tick" '{ printf "%.3f\n", ($14 + $15) / t }' "/proc/$1/stat"; }

# run_wrk NAME URL [wrk options...]: measures one scenario into
# $WORK/wrk-NAME.txt. The long timeout keeps slow answers in the latency
# figures; with wrk's default of 2 s they would only count as errors.
run_wrk() {
  local name=$1 url=$2
  shift 2
  say "wrk: $name ($url, ${DURATION}s, $CONNECTIONS connections)"
  wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --timeout 30s --latency "$url" "$@" \
    >"$WORK/wrk-$name.txt"
  results[$name]=$(wrk_stats "$WORK/wrk-$name.txt")
}

# Waits until the bench database runs no statement, so requests still in
# flight when wrk stops do not spill into the next scenario.
drain() {
  for _ in $(seq 1 600); do
    busy=$("${client[@]}" -N -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST
      WHERE DB = '$DB_NAME' AND COMMAND <> 'Sleep' AND ID <> CONNECTION_ID()")
    [ "$busy" = 0 ] && return 0
    sleep 0.1
  done
  echo "WARNING: the database was still busy 60 s after a scenario" >&2
}

# Stops the server with SIGTERM and sets server_status to its exit status;
# a server that has not exited 10 s later is killed and reported.
server_status=""
stop_server() {
  kill -TERM "$server_pid" 2>/dev/null
  for _ in $(seq 1 100); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$server_pid" 2>/dev/null; then
    echo "SERVER DID NOT STOP within 10 s of SIGTERM; killed" >&2
    kill -KILL "$server_pid"
  fi
  server_status=0
  wait "$server_pid" 2>/dev/null || server_status=$?
  server_pid=""
}

# After each scenario: the process must be there and still answer.
server_alive() {
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "SERVER DIED during the run; last lines of $WORK/server.log:" >&2
    tail -n 20 "$WORK/server.log" >&2
    exit 1
  fi
  if ! curl -s -o /dev/null --max-time 10 -X OPTIONS "$base/tools/profile"; then
    echo "SERVER STOPPED ANSWERING (no answer to a preflight within 10 s); see $WORK/server.log" >&2
    exit 1
  fi
}

mkdir -p "$WORK/server" "$WORK/nginx-temp"

say "building the release server and the bench tools"
"$ROOT/scripts/install-deps.sh"
cmake --preset release >/dev/null
cmake --build --preset release --target lorvane-server gen_data naive_list -j "$JOBS" >"$WORK/build.log" ||
  { tail -n 30 "$WORK/build.log" >&2; exit 1; }

say "starting the private MariaDB (bench, port $DB_PORT)"
"$ROOT/scripts/db.sh" start bench "$DB_PORT"
db_pid=$(cat "$ROOT/.data/mariadb-bench/mysqld.pid")

# The data set is loaded once per generator version and size options; the
# stamp is written only after a complete load.
stamp="gen_data $GEN_ARGS $(md5sum <"$ROOT/bench/gen_data.cpp" | cut -d' ' -f1)"
if [ "$regenerate" = 1 ] || [ "$(cat "$WORK/data.stamp" 2>/dev/null)" != "$stamp" ]; then
  say "generating and loading the data set ($GEN_ARGS)"
  rm -f "$WORK/data.stamp"
  "${client[@]}" -e "DROP DATABASE IF EXISTS $DB_NAME"
  "$ROOT/scripts/prepare-db.sh" "$DB_PORT" "$DB_NAME"
  start=$(date +%s.%N)
  # shellcheck disable=SC2086 # GEN_ARGS is a list of options
  "$BUILD/bench/gen_data" $GEN_ARGS | "${client[@]}" "$DB_NAME"
  "${client[@]}" "$DB_NAME" -e "ANALYZE TABLE tools, tool_tags, tool_images, tool_contributors, collections,
    courses, course_teachers, course_categories, course_resources_web, course_resources_upload, projects,
    project_tech_stack, project_authors" >/dev/null
  say "loaded in $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }') s"
  echo "$stamp" >"$WORK/data.stamp"
fi
counts=$("${client[@]}" -N "$DB_NAME" -e "SELECT (SELECT COUNT(*) FROM tools), (SELECT COUNT(*) FROM tools
  WHERE status = 'approved'), (SELECT COUNT(*) FROM tool_tags), (SELECT COUNT(*) FROM tool_images),
  (SELECT COUNT(*) FROM collections), (SELECT COUNT(*) FROM courses), (SELECT COUNT(*) FROM projects),
  (SELECT COUNT(*) FROM projects WHERE status = 'approved')")
read -r n_tools n_approved n_tags n_images n_bookmarks n_courses n_projects n_projects_approved <<<"$counts"
# Detail ids: approved tools spread over the whole id range.
mapfile -t detail_ids < <("${client[@]}" -N "$DB_NAME" -e \
  "SELECT resource_id FROM tools WHERE status = 'approved' AND resource_id % 47 = 0 ORDER BY resource_id LIMIT 100")

say "starting the server on port $SERVER_PORT (access log to $WORK/server-access.log)"
# The server's access log (standard output) stays on and goes to a file, as
# nginx's does; it costs both of them some throughput.
(
  cd "$WORK/server"
  exec env PORT="$SERVER_PORT" JWT_SECRET="bench-secret-$(date +%s)" \
    DATABASE_URL="root@tcp(127.0.0.1:$DB_PORT)/$DB_NAME?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci" \
    "$SERVER_BIN" >"$WORK/server-access.log" 2>"$WORK/server.log"
) &
server_pid=$!
base="http://127.0.0.1:$SERVER_PORT"
for _ in $(seq 1 100); do
  curl -fs -o /dev/null "$base/tools/profile?page_size=1" && break
  kill -0 "$server_pid" 2>/dev/null || { tail -n 20 "$WORK/server.log" >&2; exit 1; }
  sleep 0.1
done

# run_naive KIND: the naive reader of one kind of list page, straight on the
# database, into naive[KIND] as "PAGES/S P50_MS P99_MS ERRORS PAGES CPU_S
# DB_CPU_S" (its own CPU time and the database's during the run).
declare -A naive
run_naive() {
  local kind=$1 out db0 db1
  say "baseline: naive $kind list reader ($CONNECTIONS threads, ${DURATION}s)"
  db0=$(cpu_of "$db_pid")
  out=$("$BUILD/bench/naive_list" --kind "$kind" --port "$DB_PORT" --db "$DB_NAME" --threads "$CONNECTIONS" \
    --duration "$DURATION" --page-size 20 2>"$WORK/naive-$kind.log") || { cat "$WORK/naive-$kind.log" >&2; exit 1; }
  db1=$(cpu_of "$db_pid")
  naive[$kind]="$(sed -n 's/.*pages\/s=\([0-9.]*\).*/\1/p' <<<"$out") \
$(sed -n 's/.*p50_ms=\([0-9.]*\).*/\1/p' <<<"$out") \
$(sed -n 's/.*p99_ms=\([0-9.]*\).*/\1/p' <<<"$out") \
$(sed -n 's/.*errors=\([0-9]*\).*/\1/p' <<<"$out") \
$(sed -n 's/.* pages=\([0-9]*\).*/\1/p' <<<"$out") \
$(sed -n 's/.*cpu_s=\([0-9.]*\).*/\1/p' <<<"$out") \
$(awk -v a="$db0" -v b="$db1" 'BEGIN { printf "%.3f", b - a }')"
}

# run_paged NAME URL: a list scenario measured with the CPU time that the
# server and the database spend on it, into cpu[NAME] as "REQUESTS
# SERVER_CPU_S DB_CPU_S".
declare -A cpu
run_paged() {
  local s0 d0 s1 d1 requests
  s0=$(cpu_of "$server_pid")
  d0=$(cpu_of "$db_pid")
  run_wrk "$1" "$2"
  s1=$(cpu_of "$server_pid")
  d1=$(cpu_of "$db_pid")
  requests=$(awk '/requests in/ { print $1 }' "$WORK/wrk-$1.txt")
  cpu[$1]="$requests $(awk -v a="$s0" -v b="$s1" 'BEGIN { printf "%.3f", b - a }') \
$(awk -v a="$d0" -v b="$d1" 'BEGIN { printf "%.3f", b - a }')"
}

# One request of each kind first: a wrong answer makes the figures meaningless.
check() {
  local what=$1 want=$2
  shift 2
  local got
  got=$(curl -s -o "$WORK/check-body.json" -w '%{http_code}' "$@")
  if [ "$got" != "$want" ]; then
    echo "CHECK FAILED: $what answered $got, expected $want: $(head -c 300 "$WORK/check-body.json")" >&2
    exit 1
  fi
}
list_url="$base/tools/profile?page_size=20"
search_url="$base/tools/search?keyword=$KEYWORD&page_size=20"
detail_url="$base/tools/${detail_ids[0]}"
courses_url="$base/course?limit=20"
projects_url="$base/projects/profile?limit=20"
check "list" 200 "$list_url"
list_rows=$(grep -o '"resourceId"' "$WORK/check-body.json" | wc -l)
check "search" 200 "$search_url"
search_rows=$(grep -o '"resourceId"' "$WORK/check-body.json" | wc -l)
check "detail" 200 "$detail_url"
check "preflight" 204 -X OPTIONS -H "Origin: http://localhost:3000" \
  -H "Access-Control-Request-Method: GET" "$list_url"
check "course list" 200 "$courses_url"
course_rows=$(grep -o '"courseId"' "$WORK/check-body.json" | wc -l)
check "project list" 200 "$projects_url"
project_rows=$(grep -o '"projectId"' "$WORK/check-body.json" | wc -l)
if [ "$list_rows" != 20 ] || [ "$search_rows" != 20 ] || [ "$course_rows" != 20 ] || [ "$project_rows" != 20 ]; then
  echo "CHECK FAILED: list gave $list_rows rows, search $search_rows, course list $course_rows," \
    "project list $project_rows; all should give 20" >&2
  exit 1
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
declare -A results

say "warm-up: 3 s of list requests (not counted)"
wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d3s "$list_url" >/dev/null
server_alive
drain
run_wrk list "$list_url"
server_alive
drain
run_wrk search "$search_url"
server_alive
drain
run_wrk detail "$base/tools/" -s "$ROOT/bench/detail.lua" -- "${detail_ids[@]}"
server_alive
drain
run_wrk preflight "$list_url" -s "$ROOT/bench/preflight.lua"
server_alive
# Each course and project scenario is followed at once by its naive reader
# (the server idles meanwhile), so the two figures of a ratio are taken close
# together on a machine whose load moves.
drain
run_paged courses "$courses_url"
server_alive
drain
run_naive course
drain
run_paged projects "$projects_url"
server_alive
drain
run_naive project

say "stopping the server"
stop_server
access_lines=$(wc -l <"$WORK/server-access.log")

run_naive tool

say "baseline 2: nginx return 204 on port $NGINX_PORT (access log on)"
: >"$WORK/nginx-access.log"
sed -e "s|@WORK@|$WORK|g" -e "s|@PORT@|$NGINX_PORT|g" "$ROOT/bench/nginx.conf.in" >"$WORK/nginx.conf"
nginx -p "$WORK/" -e "$WORK/nginx-error.log" -c "$WORK/nginx.conf"
for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && break; sleep 0.1; done
run_wrk nginx "http://127.0.0.1:$NGINX_PORT/tools/profile?page_size=20" -s "$ROOT/bench/preflight.lua"
kill -QUIT "$(cat "$WORK/nginx.pid")"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# The table.
echo
echo "Lorvane load benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(uname -r)"
echo "load average before/after: $load_before / $load_after"
echo "data: $n_tools tools ($n_approved approved), $n_tags tags, $n_images images, $n_bookmarks bookmarks," \
  "$n_courses courses, $n_projects projects ($n_projects_approved approved)"
echo "server: $SERVER_BIN"
echo "wrk: -t$WRK_THREADS -c$CONNECTIONS -d${DURATION}s on loopback; search keyword \"$KEYWORD\""
echo
printf '%-34s %10s %9s %9s %8s %8s\n' scenario req/s p50_ms p99_ms non-2xx sockerr
row() { printf '%-34s %10s %9s %9s %8s %8s\n' "$@"; }
for name in list search detail preflight courses projects; do
  read -r rps p50 p99 non2xx errors <<<"${results[$name]}"
  case $name in
  list) label="GET /tools/profile?page_size=20" ;;
  search) label="GET /tools/search?keyword=$KEYWORD" ;;
  detail) label="GET /tools/<id> (${#detail_ids[@]} ids)" ;;
  preflight) label="OPTIONS preflight" ;;
  courses) label="GET /course?limit=20" ;;
  projects) label="GET /projects/profile?limit=20" ;;
  esac
  row "$label" "$rps" "$p50" "$p99" "$non2xx" "$errors"
done
for kind in tool course project; do
  read -r rps p50 p99 errors _ <<<"${naive[$kind]}"
  row "baseline: naive $kind list (pages)" "$rps" "$p50" "$p99" "-" "$errors"
done
read -r nginx_rps nginx_p50 nginx_p99 nginx_non2xx nginx_errors <<<"${results[nginx]}"
row "baseline: nginx 204" "$nginx_rps" "$nginx_p50" "$nginx_p99" "$nginx_non2xx" "$nginx_errors"
echo
# ratio SCENARIO KIND LABEL TARGET: the server's pages per second over the
# naive reader's.
ratio() {
  local rps naive_rps
  read -r rps _ <<<"${results[$1]}"
  read -r naive_rps _ <<<"${naive[$2]}"
  awk -v a="$rps" -v b="$naive_rps" -v l="$3" -v t="$4" 'BEGIN { printf "%-38s= %.2f (target >= %s)\n", l, a / b, t }'
}
ratio list tool "tool list / naive tool list" 2
ratio courses course "course list / naive course list" 3
ratio projects project "project list / naive project list" 3
# CPU per page, which the machine's other load disturbs less than
# throughput: the server's and the database's against the naive reader's
# and the database's.
cpu_ratio() {
  local requests server_s db_s pages naive_s naive_db_s
  read -r requests server_s db_s <<<"${cpu[$1]}"
  read -r _ _ _ _ pages naive_s naive_db_s <<<"${naive[$2]}"
  awk -v r="$requests" -v s="$server_s" -v d="$db_s" -v p="$pages" -v ns="$naive_s" -v nd="$naive_db_s" \
    -v l="$3" 'BEGIN { a = 1000 * (s + d) / r; b = 1000 * (ns + nd) / p
      printf "%-38s= %.2f (server %.2f + db %.2f ms/page; naive %.2f + db %.2f ms/page)\n",
        l, b / a, 1000 * s / r, 1000 * d / r, 1000 * ns / p, 1000 * nd / p }'
}
cpu_ratio courses course "CPU per course page, naive / server"
cpu_ratio projects project "CPU per project page, naive / server"
read -r preflight_rps _ <<<"${results[preflight]}"
awk -v a="$preflight_rps" -v b="$nginx_rps" 'BEGIN { printf "%-38s= %.2f (target >= 0.8)\n", "preflight / nginx", a / b }'
echo "server: exit status $server_status after SIGTERM, $access_lines access-log lines"
bad=0
for kind in tool course project; do
  read -r _ _ _ errors _ <<<"${naive[$kind]}"
  if [ "$errors" != 0 ]; then
    echo "WARNING: the naive $kind reader had $errors errors (see $WORK/naive-$kind.log)"
    bad=1
  fi
done
for name in list search detail preflight courses projects nginx; do
  read -r _ _ _ non2xx errors <<<"${results[$name]}"
  read -r rps _ <<<"${results[$name]}"
  if [ "$rps" = 0.0 ]; then
    echo "WARNING: $name got no answers at all (see $WORK/wrk-$name.txt)"
    bad=1
  fi
  if [ "$non2xx" != 0 ] || [ "$errors" != 0 ]; then
    echo "WARNING: $name had $non2xx non-2xx answers and $errors socket errors (see $WORK/wrk-$name.txt)"
    bad=1
  fi
done
[ "$server_status" = 0 ] || { echo "WARNING: the server did not exit cleanly (see $WORK/server.log)"; bad=1; }
exit "$bad"
