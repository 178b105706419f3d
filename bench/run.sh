#!/usr/bin/env bash
# Load benchmarks: builds the release server, loads a generated data set into
# a private MariaDB, runs the chosen suites against the server, prints one
# table per suite and stops everything it started.
#
#   bench/run.sh [--regenerate] [SUITE...]
#
# Suites (default: main):
#   main    wrk against the tool list, search, detail, a CORS preflight and the
#           course and project lists, then the baselines (the naive list reader
#           for each of the three lists, and nginx answering 204)
#   scale   throughput and p99 of the list and the detail at 32 and at 256
#           connections
#   flood   list p99 alone, then during a flood of wrong-password logins (with
#           the server's default rate limits; BENCH_SERVER_ENV can turn them
#           off for a comparison)
#   authread
#           an authenticated read (GET /users/profile with a bearer token):
#           throughput, latency and database statements per request, i.e.
#           what the auth middleware's token check costs (compare with a
#           server built without it through BENCH_SERVER_BIN)
#   memory  peak and settled RSS of the server after large-body, large-file
#           and large-page runs
#   downloads
#           list p99, threads and RSS alone, then while 1,000 image downloads
#           from a loopback host that never answers (bench/downloads.py) are
#           under way, and the server's exit after SIGTERM with some in flight
#   bigsubmit
#           list p99, RSS and threads alone, then while 30 tool submissions of
#           40,000 tags each run at once
#   bigpages on a data set of its own (30,000 approved tools, each with a tag
#           and an image): the p99 of an unrelated list (the project list)
#           alone and while 32 clients each ask for page_size=100000 over and
#           over; peak and settled RSS, the most threads, and whether every
#           large page came back whole
#   routes  on a data set of its own: every route family (lists, searches,
#           details, comment pages, like and bookmark toggles, the collection
#           list, the review queue, a static image, the preflight) at 32 and
#           at 256 connections, each list-like family beside its naive reader
#           and its batched floor (bench/list_floor.cpp), the static image and
#           the preflight beside nginx; BENCH_ROUNDS rounds, one table of
#           medians
#   search  on data sets of its own (BENCH_SEARCH_SIZES items of each kind,
#           default "10000 100000"): the tool, course and project search with
#           a common and a rare keyword at 1 and 32 connections, the server
#           of BENCH_BASELINE_BIN (built before the search index) and this
#           build side by side, BENCH_ROUNDS rounds (3); the tool list and
#           two writes side by side; the index's size, build time and cost
#           per written tool
#
# Settings (environment): BENCH_DURATION (s, default 10), BENCH_CONNECTIONS
# (32), BENCH_WRK_THREADS (2), BENCH_KEYWORD (code), BENCH_GEN_ARGS (options
# for gen_data, default its own sizes), BENCH_DB_PORT (3397),
# BENCH_SERVER_PORT (18080), BENCH_NGINX_PORT (18081), BENCH_JOBS (2),
# BENCH_SERVER_BIN (a server executable to measure instead of the release
# build, e.g. a candidate change built elsewhere), BENCH_PRELOAD (a library
# preloaded into the server, e.g. another malloc), BENCH_FLOOD_CONNECTIONS
# (32), BENCH_SETTLE (s to wait before the settled RSS, 10), BENCH_SUBMITS (30)
# and BENCH_SUBMIT_TAGS (40000) for bigsubmit, BENCH_BIG_CLIENTS (32, the
# clients asking for large pages in "bigpages"); for "routes": BENCH_ROUNDS
# (1), BENCH_COURSE_KEYWORD (Systems), BENCH_LIKE_USERS (20), and
# BENCH_DURATION defaults to 5 there; BENCH_SERVER_ENV (extra NAME=VALUE
# settings for the server, space-separated, e.g.
# "RATE_LIMIT_LOGIN=0 RATE_LIMIT_LOGIN_FAILURES=0"); for "search":
# BENCH_SEARCH_SIZES, BENCH_BASELINE_BIN, BENCH_ROUNDS (3), BENCH_DURATION (5)
# and BENCH_BUFFER_POOL (the database's buffer pool in bytes, e.g. 12884901888
# for the million-item set).
# Work files (logs, raw wrk output, nginx files) go to .data/bench/.
# Other load on the machine moves the figures: run under
# `flock -o /tmp/lorvane-bench.lock bench/run.sh ...` on a shared machine.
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
PRELOAD=${BENCH_PRELOAD:-}
FLOOD_CONNECTIONS=${BENCH_FLOOD_CONNECTIONS:-32}
SETTLE=${BENCH_SETTLE:-10}
SUBMITS=${BENCH_SUBMITS:-30}
SUBMIT_TAGS=${BENCH_SUBMIT_TAGS:-40000}
BIG_CLIENTS=${BENCH_BIG_CLIENTS:-32}
DB_NAME=lorvane_bench
# The database the server runs on; the bigpages suite points it at its own.
SERVER_DB=$DB_NAME
BUILD=$ROOT/build/release
SERVER_BIN=$(realpath -m "${BENCH_SERVER_BIN:-$BUILD/lorvane-server}")
WORK=$ROOT/.data/bench

regenerate=0
suites=()
for arg in "$@"; do
  case "$arg" in
  --regenerate) regenerate=1 ;;
  main | scale | flood | authread | memory | downloads | bigsubmit | bigpages | routes | search) suites+=("$arg") ;;
  *) echo "usage: bench/run.sh [--regenerate] [main|scale|flood|authread|memory|downloads|bigsubmit|bigpages|routes|search]..." >&2
    exit 2 ;;
  esac
done
[ ${#suites[@]} -gt 0 ] || suites=(main)

say() { printf '== %s\n' "$*" >&2; }
client=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$DB_PORT" -uroot)

server_pid=""
origin_pid=""
# shellcheck disable=SC2317 # runs from the EXIT trap
cleanup() {
  set +e
  touch "$WORK/bigpages.stop" # large-page clients still running end after their page
  [ -n "$server_pid" ] && stop_server
  [ -n "$origin_pid" ] && kill -TERM "$origin_pid" 2>/dev/null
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
# The connection count is $CONNECTIONS unless WRK_C is set.
run_wrk() {
  local name=$1 url=$2 c=${WRK_C:-$CONNECTIONS}
  shift 2
  say "wrk: $name ($url, ${DURATION}s, $c connections)"
  wrk -t"$WRK_THREADS" -c"$c" -d"${DURATION}s" --timeout 30s --latency "$url" "$@" \
    >"$WORK/wrk-$name.txt"
  results[$name]=$(wrk_stats "$WORK/wrk-$name.txt")
}

# Waits until the bench database runs no statement, so requests still in
# flight when wrk stops do not spill into the next scenario.
drain() {
  for _ in $(seq 1 600); do
    busy=$("${client[@]}" -N -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST
      WHERE DB = '$SERVER_DB' AND COMMAND <> 'Sleep' AND ID <> CONNECTION_ID()")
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
targets=(lorvane-server gen_data naive_list)
[[ " ${suites[*]} " == *" routes "* ]] && targets+=(list_floor)
cmake --build --preset release --target "${targets[@]}" -j "$JOBS" >"$WORK/build.log" ||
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
# A data set loaded before a schema change gets the new tables and columns
# (the schema is safe to load again).
"${client[@]}" "$DB_NAME" <"$ROOT/db/schema.sql"
counts=$("${client[@]}" -N "$DB_NAME" -e "SELECT (SELECT COUNT(*) FROM tools), (SELECT COUNT(*) FROM tools
  WHERE status = 'approved'), (SELECT COUNT(*) FROM tool_tags), (SELECT COUNT(*) FROM tool_images),
  (SELECT COUNT(*) FROM collections), (SELECT COUNT(*) FROM courses), (SELECT COUNT(*) FROM projects),
  (SELECT COUNT(*) FROM projects WHERE status = 'approved')")
read -r n_tools n_approved n_tags n_images n_bookmarks n_courses n_projects n_projects_approved <<<"$counts"
# Detail ids: approved tools spread over the whole id range.
mapfile -t detail_ids < <("${client[@]}" -N "$DB_NAME" -e \
  "SELECT resource_id FROM tools WHERE status = 'approved' AND resource_id % 47 = 0 ORDER BY resource_id LIMIT 100")

# Starts the server on $SERVER_PORT and waits until it answers. Its access
# log (standard output) stays on and goes to a file, as nginx's does; it costs
# both of them some throughput.
base="http://127.0.0.1:$SERVER_PORT"
secret="bench-secret-$(date +%s)"
# shellcheck disable=SC2206 # BENCH_SERVER_ENV is a list of NAME=VALUE words
server_env=(${BENCH_SERVER_ENV:-}) # extra NAME=VALUE settings for the next start_server
start_server() {
  say "starting the server on port $SERVER_PORT (access log to $WORK/server-access.log)"
  (
    cd "$WORK/server"
    exec env PORT="$SERVER_PORT" JWT_SECRET="$secret" ${PRELOAD:+LD_PRELOAD="$PRELOAD"} "${server_env[@]}" \
      DATABASE_URL="root@tcp(127.0.0.1:$DB_PORT)/$SERVER_DB?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci" \
      "$SERVER_BIN" >"$WORK/server-access.log" 2>"$WORK/server.log"
  ) &
  server_pid=$!
  for _ in $(seq 1 100); do
    curl -fs -o /dev/null "$base/tools/profile?page_size=1" && return 0
    kill -0 "$server_pid" 2>/dev/null || { tail -n 20 "$WORK/server.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "the server did not answer within 10 s" >&2
  exit 1
}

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
login_url="$base/auth/login"

declare -A results
bad=0
row() { printf '%-44s %10s %9s %9s %8s %8s\n' "$@"; }
# header TITLE: the first lines of a suite's table; load_before and load_after
# are the load averages (1, 5, 15 min) when the suite started and ended.
header() {
  load_after=$(cut -d' ' -f1-3 /proc/loadavg)
  echo
  echo "== $1, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(uname -r)"
  echo "load average before/after: $load_before / $load_after"
  echo "data: $n_tools tools ($n_approved approved), $n_tags tags, $n_images images, $n_bookmarks bookmarks," \
    "$n_courses courses, $n_projects projects ($n_projects_approved approved)"
  echo "server: $SERVER_BIN${PRELOAD:+ with LD_PRELOAD=$PRELOAD}"
}
# Warns about a scenario with no answers, non-2xx answers or socket errors.
expect_clean() {
  local name=$1 rps non2xx errors
  read -r rps _ _ non2xx errors <<<"${results[$name]}"
  if [ "$rps" = 0.0 ]; then
    echo "WARNING: $name got no answers at all (see $WORK/wrk-$name.txt)"
    bad=1
  fi
  if [ "$non2xx" != 0 ] || [ "$errors" != 0 ]; then
    echo "WARNING: $name had $non2xx non-2xx answers and $errors socket errors (see $WORK/wrk-$name.txt)"
    bad=1
  fi
}
server_stopped_cleanly() {
  [ "$server_status" = 0 ] || { echo "WARNING: the server did not exit cleanly (see $WORK/server.log)"; bad=1; }
}

suite_main() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  start_server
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

  header "main: list, search, detail, preflight, course and project lists, and the baselines"
  echo "wrk: -t$WRK_THREADS -c$CONNECTIONS -d${DURATION}s on loopback; search keyword \"$KEYWORD\""
  echo
  row scenario req/s p50_ms p99_ms non-2xx sockerr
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
  for kind in tool course project; do
    read -r _ _ _ errors _ <<<"${naive[$kind]}"
    if [ "$errors" != 0 ]; then
      echo "WARNING: the naive $kind reader had $errors errors (see $WORK/naive-$kind.log)"
      bad=1
    fi
  done
  for name in list search detail preflight courses projects nginx; do expect_clean "$name"; done
  server_stopped_cleanly
}

# The server's thread count: the worker pool's threads beyond its warm set
# stay 10 s after their last task, so read right after a run it shows how far
# the pool grew.
threads_of() { awk '/^Threads:/ { print $2 }' "/proc/$1/status"; }
declare -A threads
suite_scale() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  start_server
  check "list" 200 "$list_url"
  check "detail" 200 "$detail_url"
  say "warm-up: 3 s of list requests (not counted)"
  wrk -t"$WRK_THREADS" -c32 -d3s "$list_url" >/dev/null
  for c in 32 256; do
    drain
    WRK_C=$c run_wrk "list-c$c" "$list_url"
    threads[list-c$c]=$(threads_of "$server_pid")
    server_alive
    drain
    WRK_C=$c run_wrk "detail-c$c" "$base/tools/" -s "$ROOT/bench/detail.lua" -- "${detail_ids[@]}"
    threads[detail-c$c]=$(threads_of "$server_pid")
    server_alive
  done
  stop_server

  header "scale: list and detail at 32 and 256 connections"
  echo "wrk: -t$WRK_THREADS -d${DURATION}s on loopback"
  echo
  printf '%-44s %10s %9s %9s %8s %8s %8s\n' scenario req/s p50_ms p99_ms non-2xx sockerr threads
  for c in 32 256; do
    for kind in list detail; do
      read -r rps p50 p99 non2xx errors <<<"${results[$kind-c$c]}"
      printf '%-44s %10s %9s %9s %8s %8s %8s\n' "$kind, $c connections" "$rps" "$p50" "$p99" "$non2xx" \
        "$errors" "${threads[$kind-c$c]}"
      expect_clean "$kind-c$c"
    done
  done
  echo "threads: the server's threads just after the run (I/O, workers, the pool's watcher, database helpers)"
  server_stopped_cleanly
}

suite_flood() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  start_server
  check "list" 200 "$list_url"
  check "wrong-password login" 401 -X POST -H "Content-Type: application/json" \
    -d '{"username_or_email":"user00002","password":"not-the-password"}' "$login_url"
  say "warm-up: 3 s of list requests (not counted)"
  wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d3s "$list_url" >/dev/null
  drain
  local load_alone load_during s0 d0 s1 d1
  load_alone=$(cut -d' ' -f1 /proc/loadavg)
  run_wrk flood-list-alone "$list_url"
  server_alive
  drain
  # The flood starts first and outlasts the list run on both sides; the CPU
  # of the server and the database is read around the list run.
  say "flood: wrong-password logins on $FLOOD_CONNECTIONS connections"
  wrk -t1 -c"$FLOOD_CONNECTIONS" -d"$((DURATION + 4))s" --timeout 30s --latency "$login_url" \
    -s "$ROOT/bench/login.lua" >"$WORK/wrk-flood-logins.txt" &
  local flood_pid=$!
  sleep 2
  load_during=$(cut -d' ' -f1 /proc/loadavg)
  s0=$(cpu_of "$server_pid")
  d0=$(cpu_of "$db_pid")
  run_wrk flood-list-during "$list_url"
  s1=$(cpu_of "$server_pid")
  d1=$(cpu_of "$db_pid")
  wait "$flood_pid"
  results[flood-logins]=$(wrk_stats "$WORK/wrk-flood-logins.txt")
  # Logins still queued for a hashing slot when wrk stopped are hashed and
  # answered after it, to clients that have gone. Wait until the access log
  # shows no new login for 2 s (at most 120 s), so the stop below finds the
  # server at rest, and report how long that backlog took.
  local flood_end backlog_s logins_after last seen same=0
  flood_end=$(date +%s.%N)
  logins_after=$(grep -c 'POST "/auth/login"' "$WORK/server-access.log" || true)
  last=$flood_end
  for _ in $(seq 1 1200); do
    sleep 0.1
    seen=$(grep -c 'POST "/auth/login"' "$WORK/server-access.log" || true)
    if [ "$seen" != "$logins_after" ]; then
      logins_after=$seen
      last=$(date +%s.%N)
      same=0
    elif [ $((++same)) -ge 20 ]; then
      break
    fi
  done
  backlog_s=$(awk -v a="$flood_end" -v b="$last" 'BEGIN { printf "%.1f", b - a }')
  # Less the check's login and those wrk saw answered.
  logins_after=$((logins_after - 1 - $(awk '/requests in/ { print $1 }' "$WORK/wrk-flood-logins.txt")))
  server_alive
  stop_server

  header "flood: list p99 alone and during a wrong-password login flood"
  echo "wrk: list -t$WRK_THREADS -c$CONNECTIONS -d${DURATION}s; logins -t1 -c$FLOOD_CONNECTIONS, from 2 s before to 2 s after"
  echo "1-minute load average at the start of each list run: alone $load_alone, during the flood $load_during"
  echo
  row scenario req/s p50_ms p99_ms non-2xx sockerr
  read -r rps p50 p99 non2xx errors <<<"${results[flood-list-alone]}"
  row "list alone" "$rps" "$p50" "$p99" "$non2xx" "$errors"
  local alone_p99=$p99
  read -r rps p50 p99 non2xx errors <<<"${results[flood-list-during]}"
  row "list during the login flood" "$rps" "$p50" "$p99" "$non2xx" "$errors"
  local during_p99=$p99
  read -r rps p50 p99 non2xx errors <<<"${results[flood-logins]}"
  row "wrong-password logins (401 or 429)" "$rps" "$p50" "$p99" "$non2xx" "$errors"
  echo
  awk -v a="$during_p99" -v b="$alone_p99" 'BEGIN { printf "%-38s= %.2f (target <= 3)\n", "list p99 during / alone", a / b }'
  awk -v s0="$s0" -v s1="$s1" -v d0="$d0" -v d1="$d1" -v t="$DURATION" \
    'BEGIN { printf "CPU during the flooded list run: server %.2f cores, database %.2f cores\n",
      (s1 - s0) / t, (d1 - d0) / t }'
  echo "logins answered after wrk stopped (clients gone): $logins_after, the last $backlog_s s after"
  expect_clean flood-list-alone
  expect_clean flood-list-during
  # Every login must be a refusal (401): anything else means the flood did
  # not run the full password check.
  local logins_total logins_non2xx
  logins_total=$(awk '/requests in/ { print $1 }' "$WORK/wrk-flood-logins.txt")
  read -r _ _ _ logins_non2xx _ <<<"${results[flood-logins]}"
  if [ "$logins_total" != "$logins_non2xx" ]; then
    echo "WARNING: $((logins_total - logins_non2xx)) of $logins_total logins were not refused (see $WORK/wrk-flood-logins.txt)"
    bad=1
  fi
  server_stopped_cleanly
}

# Resident memory of the server in MiB: current (VmRSS) and peak (VmHWM).
rss_mib() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$server_pid/status"; }
hwm_mib() { awk '/^VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$server_pid/status"; }
# Runs COUNT copies of a curl command at once, ROUNDS times.
parallel_curl() {
  local count=$1 rounds=$2
  shift 2
  local pids
  for _ in $(seq 1 "$rounds"); do
    pids=()
    for _ in $(seq 1 "$count"); do
      curl -s -o /dev/null --max-time 120 "$@" &
      pids+=($!)
    done
    wait "${pids[@]}" # not the server, which also runs in the background
  done
}
# memory_run NAME COUNT ROUNDS CURL-ARGS...: peak RSS during, settled RSS
# $SETTLE s after.
memory_run() {
  local name=$1 count=$2 rounds=$3
  shift 3
  echo 5 >"/proc/$server_pid/clear_refs" # resets the peak to the current size
  local before peak
  before=$(rss_mib)
  say "memory: $name ($count at once, $rounds rounds)"
  parallel_curl "$count" "$rounds" "$@"
  peak=$(hwm_mib)
  sleep "$SETTLE"
  memory_rows+=("$(printf '%-44s %10s %10s %10s' "$name" "$before" "$peak" "$(rss_mib)")")
  server_alive
}

suite_memory() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  mkdir -p "$WORK/server/uploads/bench"
  # A registration whose 32 MiB user name is bound, then refused (the e-mail
  # address is not one): the cost of reading and binding a large body.
  [ -f "$WORK/register-32m.json" ] || {
    printf '{"username":"'
    head -c $((32 * 1024 * 1024 - 200)) /dev/zero | tr '\0' 'x'
    printf '","email":"not-an-address","password":"secret1","email_password":"x","certify_password":"x"}'
  } >"$WORK/register-32m.json"
  [ -f "$WORK/server/uploads/bench/large.bin" ] ||
    head -c $((200 * 1024 * 1024)) /dev/urandom >"$WORK/server/uploads/bench/large.bin"
  start_server
  check "large body" 400 -X POST -H "Content-Type: application/json" --data-binary "@$WORK/register-32m.json" \
    "$base/auth/register"
  check "large page" 200 "$base/tools/profile?page_size=100000"
  check "large file" 200 "$base/uploads/bench/large.bin"
  memory_rows=()
  local started
  started=$(rss_mib)
  memory_run "large body: POST 32 MiB JSON, bound" 16 3 -X POST -H "Content-Type: application/json" \
    --data-binary "@$WORK/register-32m.json" "$base/auth/register"
  memory_run "large file: GET 200 MiB" 8 2 "$base/uploads/bench/large.bin"
  memory_run "large page: GET page_size=100000" 16 3 "$base/tools/profile?page_size=100000"
  stop_server

  header "memory: server RSS (MiB) after heavy replies"
  echo "settled: $SETTLE s after the run; peak: VmHWM during the run; at start: $started MiB"
  echo
  printf '%-44s %10s %10s %10s\n' run before peak settled
  printf '%s\n' "${memory_rows[@]}"
  server_stopped_cleanly
}

# download_run NAME COUNT: wrk on the list while COUNT image downloads from
# the hanging origin are under way (sent at once, each from its own account;
# wrk starts once all are sent); the server's threads are sampled every
# 0.1 s, its RSS is read before, at its peak and $SETTLE s after wrk. Into
# dl[NAME] as "THREADS_PEAK THREADS_SETTLED RSS_BEFORE RSS_PEAK RSS_SETTLED".
declare -A dl
download_run() {
  local name=$1 count=$2 before peak sampler
  echo 5 >"/proc/$server_pid/clear_refs"
  before=$(rss_mib)
  while kill -0 "$server_pid" 2>/dev/null; do
    threads_of "$server_pid"
    sleep 0.1
  done >"$WORK/threads-$name.txt" 2>/dev/null &
  sampler=$!
  if [ "$count" -gt 0 ]; then
    say "downloads: $count at once from $origin_url (a host that never answers)"
    rm -f "$WORK/flood.sent"
    python3 "$ROOT/bench/downloads.py" flood "$SERVER_PORT" "$origin_url" "$secret" "$count" \
      "$((DURATION + SETTLE + 60))" "$WORK/flood.sent" >"$WORK/flood-downloads.txt" 2>&1 &
    flood_pid=$!
    for _ in $(seq 1 300); do [ -e "$WORK/flood.sent" ] && break; sleep 0.1; done
    [ -e "$WORK/flood.sent" ] || echo "WARNING: the downloads were not all sent within 30 s" >&2
  fi
  run_wrk "downloads-$name" "$list_url"
  peak=$(hwm_mib)
  sleep "$SETTLE"
  dl[$name]="$(sort -n "$WORK/threads-$name.txt" | tail -n1) $(threads_of "$server_pid") $before $peak $(rss_mib)"
  kill "$sampler" 2>/dev/null
  wait "$sampler" 2>/dev/null || true
}

suite_downloads() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  rm -f "$WORK/origin.port"
  python3 "$ROOT/bench/downloads.py" origin "$WORK/origin.port" >"$WORK/origin.log" 2>&1 &
  origin_pid=$!
  for _ in $(seq 1 50); do [ -s "$WORK/origin.port" ] && break; sleep 0.1; done
  [ -s "$WORK/origin.port" ] || { echo "the hanging origin did not start: $(cat "$WORK/origin.log")" >&2; exit 1; }
  origin_url="http://127.0.0.1:$(cat "$WORK/origin.port")"
  # Loopback is an internal address: downloads may reach it only with this.
  server_env=(IMAGE_DOWNLOAD_ALLOW_PRIVATE=true)
  start_server
  server_env=()
  check "list" 200 "$list_url"
  say "warm-up: 3 s of list requests (not counted)"
  wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d3s "$list_url" >/dev/null
  drain
  download_run alone 0
  server_alive
  drain
  download_run flood 1000
  # Downloads still hang (each may take 30 s): the stop must end them.
  local stop_start stop_s
  say "stopping the server with downloads in flight"
  stop_start=$(date +%s.%N)
  stop_server
  stop_s=$(awk -v a="$stop_start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  wait "$flood_pid" || true
  kill -TERM "$origin_pid"
  wait "$origin_pid" || true
  origin_pid=""

  header "downloads: the list alone, then during 1,000 downloads from a host that never answers"
  echo "wrk: list -t$WRK_THREADS -c$CONNECTIONS -d${DURATION}s; wrk starts once the downloads are sent, all at once"
  echo
  row scenario req/s p50_ms p99_ms non-2xx sockerr
  read -r rps p50 p99 non2xx errors <<<"${results[downloads-alone]}"
  row "list alone" "$rps" "$p50" "$p99" "$non2xx" "$errors"
  read -r rps p50 p99 non2xx errors <<<"${results[downloads-flood]}"
  row "list during 1,000 hanging downloads" "$rps" "$p50" "$p99" "$non2xx" "$errors"
  echo
  printf '%-44s %8s %8s %10s %10s %10s\n' run threads settled rss_before rss_peak rss_settled
  for name in alone flood; do
    read -r t_peak t_settled r_before r_peak r_settled <<<"${dl[$name]}"
    printf '%-44s %8s %8s %10s %10s %10s\n' "$name" "$t_peak" "$t_settled" "$r_before" "$r_peak" "$r_settled"
  done
  echo "threads: the most sampled during the run, and $SETTLE s after wrk; RSS in MiB"
  echo "downloads (POST /api/upload/process), as the sender saw them (times from the start of sending):"
  echo "  $(cat "$WORK/flood-downloads.txt")"
  # The server's own time for each, from its access log.
  echo "  in the access log: $(awk -F' [|] ' '$5 ~ /upload\/process/ {
      v = $3; t = v + 0
      if (v ~ /µs$/) t /= 1000; else if (v ~ /ms$/) t += 0; else if (v ~ /s$/) t *= 1000
      n++; if (t < 100) fast++; if (t > most) most = t }
    END { printf "%d answered, %d of them within 100 ms, the longest %.0f ms", n, fast, most }' \
    "$WORK/server-access.log")"
  echo "origin: $(cat "$WORK/origin.log")"
  echo "server: exit status $server_status, ${stop_s} s after SIGTERM with downloads in flight"
  expect_clean downloads-alone
  expect_clean downloads-flood
  server_stopped_cleanly
}

# The largest thread count of the server while a command runs: sampled
# every 0.1 s into $WORK/threads-max.
sample_threads() {
  local most=0 now
  while :; do
    now=$(threads_of "$server_pid" 2>/dev/null || echo 0)
    [ "${now:-0}" -gt "$most" ] && most=$now && echo "$most" >"$WORK/threads-max"
    sleep 0.1
  done
}

# bigsub_list NAME SECONDS_MIN [SUBMITS]: the tool list under wrk, alone or
# while SUBMITS tool submissions of $SUBMIT_TAGS tags each run at once. wrk
# runs at least SECONDS_MIN seconds and, with submissions, until 2 s after
# the last one answered, so that list requests held up by them are answered
# (and counted) before wrk stops; its timeout is 300 s, longer than any
# submission took, since wrk leaves a request over its timeout out of the
# latencies (it counts as a socket error). Fills bigsub[NAME]
# with "WINDOW_S BEFORE_MIB PEAK_MIB SETTLED_MIB THREADS_PEAK
# THREADS_SETTLED SUBMITS_OK SUBMIT_MAX_S".
declare -A bigsub
bigsub_list() {
  local name=$1 min_s=$2 count=${3:-0} before t0 wrk_pid sampler_pid ok=0 max_s=0
  echo 5 >"/proc/$server_pid/clear_refs"
  before=$(rss_mib)
  echo 0 >"$WORK/threads-max"
  sample_threads &
  sampler_pid=$!
  say "bigsubmit: $name (list under wrk -c$CONNECTIONS, $count submissions at once)"
  t0=$(date +%s.%N)
  wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d900s --timeout 300s --latency "$list_url" >"$WORK/wrk-$name.txt" &
  wrk_pid=$!
  : >"$WORK/submits-$name.txt"
  if [ "$count" -gt 0 ]; then
    local pids=()
    for _ in $(seq 1 "$count"); do
      curl -s -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 300 -X POST \
        -H "Content-Type: application/json" -H "Authorization: Bearer $token" \
        --data-binary "@$WORK/bigsubmit-$SUBMIT_TAGS.json" "$base/tools/submit" >>"$WORK/submits-$name.txt" &
      pids+=($!)
    done
    wait "${pids[@]}"
    sleep 2
  fi
  local elapsed
  elapsed=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
  awk -v e="$elapsed" -v m="$min_s" 'BEGIN { exit !(e < m) }' && sleep "$(awk -v e="$elapsed" -v m="$min_s" 'BEGIN { print m - e }')"
  kill -INT "$wrk_pid"
  wait "$wrk_pid" || true
  results[$name]=$(wrk_stats "$WORK/wrk-$name.txt")
  local window peak threads_peak
  window=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  peak=$(hwm_mib)
  threads_peak=$(cat "$WORK/threads-max")
  kill "$sampler_pid"
  wait "$sampler_pid" 2>/dev/null || true
  ok=$(awk '$1 == 200' "$WORK/submits-$name.txt" | wc -l)
  max_s=$(awk 'BEGIN { m = 0 } $2 > m { m = $2 } END { printf "%.1f", m }' "$WORK/submits-$name.txt")
  drain
  sleep "$SETTLE"
  bigsub[$name]="$window $before $peak $(rss_mib) $threads_peak $(threads_of "$server_pid") $ok $max_s"
  server_alive
}

suite_bigsubmit() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  # One body, made once: a tool with $SUBMIT_TAGS distinct tags.
  local body="$WORK/bigsubmit-$SUBMIT_TAGS.json"
  [ -f "$body" ] || {
    printf '{"name":"bench big submit","link":"https://bench.example/big","description":"d",'
    printf '"description_detail":"dd","catagory":"Bench","tags":['
    seq -f 'bench-tag-%06g' 1 "$SUBMIT_TAGS" | awk '{ printf "%s\"%s\"", (NR > 1 ? "," : ""), $0 }'
    printf ']}'
  } >"$body"
  start_server
  check "list" 200 "$list_url"
  check "login" 200 -X POST -H "Content-Type: application/json" \
    -d '{"username_or_email":"user00002","password":"lorvane-demo"}' "$login_url"
  token=$(sed -n 's/.*"JWT token":"\([^"]*\)".*/\1/p' "$WORK/check-body.json")
  [ -n "$token" ] || { echo "CHECK FAILED: no token in the login answer" >&2; exit 1; }
  # What the submissions add is removed again afterwards, so the data set of
  # the other suites stays as loaded.
  local last_tool tags_before tags_after
  last_tool=$("${client[@]}" -N "$DB_NAME" -e "SELECT COALESCE(MAX(resource_id), 0) FROM tools")
  tags_before=$("${client[@]}" -N "$DB_NAME" -e "SELECT COUNT(*) FROM tool_tags")
  say "warm-up: 3 s of list requests (not counted)"
  wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d3s "$list_url" >/dev/null
  drain
  bigsub_list bigsub-alone "$DURATION"
  bigsub_list bigsub-during "$DURATION" "$SUBMITS"
  tags_after=$("${client[@]}" -N "$DB_NAME" -e "SELECT COUNT(*) FROM tool_tags")
  say "removing the submitted tools"
  "${client[@]}" "$DB_NAME" -e "DELETE FROM tool_tags WHERE tool_id > $last_tool;
    DELETE FROM tool_contributors WHERE tool_id > $last_tool; DELETE FROM tools WHERE resource_id > $last_tool"
  stop_server

  header "bigsubmit: the tool list alone, and while $SUBMITS tool submissions of $SUBMIT_TAGS tags each run"
  echo "wrk: list -t$WRK_THREADS -c$CONNECTIONS --timeout 300s, for at least ${DURATION}s and until 2 s after the last submission answered"
  echo "submissions: $SUBMITS curl clients at once, POST /tools/submit, $(du -k "$body" | cut -f1) KiB body each"
  echo "RSS (MiB): before the run, peak (VmHWM during it), settled ($SETTLE s after); threads: peak (sampled every 0.1 s) and settled"
  echo
  printf '%-30s %8s %9s %9s %8s %8s %7s %7s %7s %7s %7s %11s\n' scenario req/s p50_ms p99_ms non-2xx sockerr \
    window_s rss_0 rss_pk rss_set thr_pk/set submits_ok
  for name in bigsub-alone bigsub-during; do
    read -r rps p50 p99 non2xx errors <<<"${results[$name]}"
    read -r window before peak settled tpeak tset ok max_s <<<"${bigsub[$name]}"
    [ "$name" = bigsub-alone ] && ok=- || ok="$ok/$SUBMITS"
    printf '%-30s %8s %9s %9s %8s %8s %7s %7s %7s %7s %7s %11s\n' "$name" "$rps" "$p50" "$p99" "$non2xx" \
      "$errors" "$window" "$before" "$peak" "$settled" "$tpeak/$tset" "$ok"
    expect_clean "$name"
  done
  read -r _ _ _ _ _ _ ok max_s <<<"${bigsub[bigsub-during]}"
  echo
  echo "the slowest submission answered after $max_s s; tags stored: $((tags_after - tags_before))" \
    "(expected $((SUBMITS * SUBMIT_TAGS)))"
  read -r _ _ p99 _ <<<"${results[bigsub-during]}"
  awk -v p="$p99" 'BEGIN { printf "%-38s= %.0f ms (target < 1000)\n", "list p99 during the submissions", p }'
  if [ "$ok" != "$SUBMITS" ] || [ "$((tags_after - tags_before))" != "$((SUBMITS * SUBMIT_TAGS))" ]; then
    echo "WARNING: not every submission was stored whole (see $WORK/submits-bigsub-during.txt)"
    bad=1
  fi
  server_stopped_cleanly
}

# The bigpages data set, in a database of its own: gen_data's catalogue with
# 30,000 tools, then every tool approved and given exactly one tag and one
# image. Loaded once per generator version and load step (the stamp).
BIG_DB=lorvane_bench_bigpages
BIG_TOOLS=30000
load_bigpages_data() {
  local step="UPDATE tools SET status = 'approved', audit_time = COALESCE(audit_time, created_at);
    INSERT INTO tool_tags (tool_id, tag)
      SELECT resource_id, ELT(1 + resource_id % 6, 'editor', 'cli', 'web', 'testing', 'devops', 'data') FROM tools;
    INSERT INTO tool_images (tool_id, image_url, sort_order)
      SELECT resource_id, CONCAT('/uploads/images/2025/', LPAD(1 + resource_id % 12, 2, '0'), '/',
        LPAD(LOWER(HEX(resource_id * 2654435761)), 16, '0'), '.png'), 0 FROM tools;
    ANALYZE TABLE tools, tool_tags, tool_images, tool_contributors, collections, projects,
      project_tech_stack, project_authors;"
  local stamp
  stamp="bigpages $BIG_TOOLS $(md5sum <"$ROOT/bench/gen_data.cpp" | cut -d' ' -f1) $(md5sum <<<"$step" | cut -d' ' -f1)"
  if [ "$regenerate" = 1 ] || [ "$(cat "$WORK/bigpages.stamp" 2>/dev/null)" != "$stamp" ]; then
    say "generating and loading the bigpages data set ($BIG_TOOLS approved tools, a tag and an image each)"
    rm -f "$WORK/bigpages.stamp"
    "${client[@]}" -e "DROP DATABASE IF EXISTS $BIG_DB"
    "$ROOT/scripts/prepare-db.sh" "$DB_PORT" "$BIG_DB"
    "$BUILD/bench/gen_data" --tools "$BIG_TOOLS" --tags 0 --images 0 | "${client[@]}" "$BIG_DB"
    "${client[@]}" "$BIG_DB" -e "$step" >/dev/null
    echo "$stamp" >"$WORK/bigpages.stamp"
  fi
}

# The server's thread count every 0.2 s into $WORK/threads.txt, until
# stop_thread_sampler; max_threads reads the most seen.
thread_sampler_pid=""
start_thread_sampler() {
  : >"$WORK/threads.txt"
  (while kill -0 "$server_pid" 2>/dev/null; do
    threads_of "$server_pid" >>"$WORK/threads.txt" 2>/dev/null || true
    sleep 0.2
  done) &
  thread_sampler_pid=$!
}
stop_thread_sampler() {
  kill "$thread_sampler_pid" 2>/dev/null || true
  wait "$thread_sampler_pid" 2>/dev/null || true
  thread_sampler_pid=""
}
max_threads() { sort -n "$WORK/threads.txt" | tail -n 1; }

# One client of large pages: asks for big_url again and again until the stop
# file appears, one line per answer: "STATUS BYTES SECONDS".
big_client() {
  local out="$WORK/bigpage-$1.txt"
  : >"$out"
  while [ ! -f "$WORK/bigpages.stop" ]; do
    # A failed transfer ends this client: the server is gone or broken.
    curl -s -o /dev/null --max-time 600 -w '%{http_code} %{size_download} %{time_total}\n' "$big_url" >>"$out" ||
      { echo "000 0 0" >>"$out"; break; }
  done
}

# bigpages_run NAME WITH_BIG LABEL: wrk on the unrelated list for $DURATION s, with
# or without the large-page clients running from 1 s before to the end of
# the wrk run; then the peak RSS, the settled RSS $SETTLE s later and the
# most threads, into big_rows.
bigpages_run() {
  local name=$1 with_big=$2 peak settled threads pids=() pages=0 whole=0 p50=- longest=-
  drain
  echo 5 >"/proc/$server_pid/clear_refs" # resets the peak to the current size
  start_thread_sampler
  rm -f "$WORK/bigpages.stop" "$WORK"/bigpage-*.txt
  if [ "$with_big" = 1 ]; then
    say "bigpages: $BIG_CLIENTS clients asking for $big_url"
    for i in $(seq 1 "$BIG_CLIENTS"); do
      big_client "$i" &
      pids+=($!)
    done
    sleep 1
  fi
  run_wrk "$name" "$unrelated_url"
  peak=$(hwm_mib)
  if [ "$with_big" = 1 ]; then
    touch "$WORK/bigpages.stop"
    say "bigpages: waiting for the large pages in flight"
    wait "${pids[@]}"
    peak=$(hwm_mib)
    pages=$(cat "$WORK"/bigpage-*.txt | wc -l)
    whole=$(awk -v n="$big_bytes" '$1 == 200 && $2 == n' "$WORK"/bigpage-*.txt | wc -l)
    p50=$(awk '{ print $3 }' "$WORK"/bigpage-*.txt | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] }')
    longest=$(awk '{ print $3 }' "$WORK"/bigpage-*.txt | sort -n | tail -n 1 | awk '{ printf "%.1f", $1 }')
  fi
  threads=$(max_threads)
  stop_thread_sampler
  sleep "$SETTLE"
  settled=$(rss_mib)
  server_alive
  read -r rps _ p99 _ _ <<<"${results[$name]}"
  big_rows+=("$(printf '%-34s %9s %9s %9s %9s %8s %12s %8s %8s' "$3" "$rps" "$p99" "$peak" "$settled" \
    "$threads" "$whole/$pages" "$p50" "$longest")")
  if [ "$pages" != "$whole" ]; then
    echo "WARNING: $name: $((pages - whole)) of $pages large pages were not answered whole (see $WORK/bigpage-*.txt)"
    bad=1
  fi
  expect_clean "$name"
}

suite_bigpages() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  load_bigpages_data
  local n_big_tools n_big_approved n_big_tags n_big_images started
  read -r n_big_tools n_big_approved n_big_tags n_big_images <<<"$("${client[@]}" -N "$BIG_DB" -e "SELECT
    (SELECT COUNT(*) FROM tools), (SELECT COUNT(*) FROM tools WHERE status = 'approved'),
    (SELECT COUNT(*) FROM tool_tags), (SELECT COUNT(*) FROM tool_images)")"
  SERVER_DB=$BIG_DB
  start_server
  big_url="$base/tools/profile?page_size=100000"
  unrelated_url="$base/projects/profile?limit=20"
  check "unrelated list" 200 "$unrelated_url"
  check "large page" 200 "$big_url"
  local big_rows_seen
  big_rows_seen=$(grep -o '"resourceId"' "$WORK/check-body.json" | wc -l)
  big_bytes=$(stat -c %s "$WORK/check-body.json")
  if [ "$big_rows_seen" != "$n_big_approved" ]; then
    echo "CHECK FAILED: the large page gave $big_rows_seen rows of $n_big_approved" >&2
    exit 1
  fi
  say "warm-up: 3 s of unrelated list requests (not counted)"
  wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d3s "$unrelated_url" >/dev/null
  started=$(rss_mib)
  big_rows=()
  bigpages_run bigpages-alone 0 "unrelated list alone"
  bigpages_run bigpages-during 1 "unrelated list, $BIG_CLIENTS large pages"
  stop_server
  SERVER_DB=$DB_NAME

  header "bigpages: an unrelated list while $BIG_CLIENTS clients ask for page_size=100000"
  echo "bigpages data: $n_big_tools tools ($n_big_approved approved), $n_big_tags tags, $n_big_images images;" \
    "a large page is $big_rows_seen rows, $big_bytes bytes"
  echo "wrk: $unrelated_url, -t$WRK_THREADS -c$CONNECTIONS -d${DURATION}s; RSS at start $started MiB;" \
    "settled: $SETTLE s after the run"
  echo
  printf '%-34s %9s %9s %9s %9s %8s %12s %8s %8s\n' run req/s p99_ms peak_MiB settled threads \
    whole/pages page_p50 page_max
  printf '%s\n' "${big_rows[@]}"
  echo "threads: the most seen (every 0.2 s) during the run; page_p50, page_max: seconds per large page"
  server_stopped_cleanly
}

# ---- routes: every route family at 32 and 256 connections, with baselines ----

# The routes data set, in a database of its own: gen_data's catalogue, then
# 100 tools with a comment thread each (20 comments of 3 replies), a user of
# its own ("bench-collector") with 100 bookmarks (40 tools, 30 courses, 30
# projects, the items' counters raised to match). Loaded once per generator
# version and load step (the stamp). The pending items of the review queue
# come from gen_data (tools and projects pending, courses with contributors).
ROUTES_DB=lorvane_bench_routes
load_routes_data() {
  local step="CREATE TABLE bench_thread_tools (resource_id BIGINT PRIMARY KEY)
      SELECT resource_id FROM tools WHERE status = 'approved' AND resource_id % 53 = 0
      ORDER BY resource_id LIMIT 100;
    INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, created_at, updated_at)
      SELECT 'tool', t.resource_id, NULL, 1 + (t.resource_id * 7 + s.seq) % (SELECT COUNT(*) FROM users),
        CONCAT('Bench comment ', s.seq, ' on the thread of tool ', t.resource_id),
        '2026-01-01 00:00:00' + INTERVAL s.seq HOUR, '2026-01-01 00:00:00' + INTERVAL s.seq HOUR
      FROM bench_thread_tools t JOIN seq_1_to_20 s;
    INSERT INTO comments (resource_type, resource_id, parent_id, user_id, content, created_at, updated_at)
      SELECT 'tool', c.resource_id, c.comment_id, 1 + (c.comment_id * 13 + s.seq) % (SELECT COUNT(*) FROM users),
        CONCAT('Bench reply ', s.seq), c.created_at + INTERVAL s.seq MINUTE, c.created_at + INTERVAL s.seq MINUTE
      FROM comments c JOIN seq_1_to_3 s
      WHERE c.content LIKE 'Bench comment %' AND c.parent_id IS NULL;
    UPDATE comments SET reply_total = 3 WHERE content LIKE 'Bench comment %' AND parent_id IS NULL;
    INSERT INTO users (username, nickname, email, password, role)
      SELECT 'bench-collector', 'Bench collector', 'bench-collector@bench.lorvane.example', password, 'user'
      FROM users WHERE id = 1;
    SET @owner = (SELECT id FROM users WHERE username = 'bench-collector');
    INSERT INTO collections (user_id, resource_type, resource_id, created_at)
      SELECT @owner, 'tool', resource_id, '2026-02-01 00:00:00' + INTERVAL resource_id SECOND
      FROM (SELECT resource_id FROM tools WHERE status = 'approved' AND resource_id % 97 = 0
        ORDER BY resource_id LIMIT 40) t;
    INSERT INTO collections (user_id, resource_type, resource_id, created_at)
      SELECT @owner, 'course', course_id, '2026-02-01 00:00:00' + INTERVAL course_id SECOND
      FROM (SELECT course_id FROM courses WHERE course_id % 89 = 0 ORDER BY course_id LIMIT 30) c;
    INSERT INTO collections (user_id, resource_type, resource_id, created_at)
      SELECT @owner, 'project', project_id, '2026-02-01 00:00:00' + INTERVAL project_id SECOND
      FROM (SELECT project_id FROM projects WHERE status = 'approved' AND project_id % 83 = 0
        ORDER BY project_id LIMIT 30) p;
    UPDATE tools SET collections = collections + 1 WHERE resource_id IN
      (SELECT resource_id FROM collections WHERE user_id = @owner AND resource_type = 'tool');
    UPDATE courses SET collections = collections + 1 WHERE course_id IN
      (SELECT resource_id FROM collections WHERE user_id = @owner AND resource_type = 'course');
    UPDATE projects SET collections = collections + 1 WHERE project_id IN
      (SELECT resource_id FROM collections WHERE user_id = @owner AND resource_type = 'project');
    ANALYZE TABLE tools, tool_tags, tool_images, tool_contributors, collections, likes, comments, courses,
      course_teachers, course_categories, course_contributors, course_resources_web, course_resources_upload,
      projects, project_tech_stack, project_authors;"
  local stamp
  stamp="routes $GEN_ARGS $(md5sum <"$ROOT/bench/gen_data.cpp" | cut -d' ' -f1) $(md5sum <<<"$step" | cut -d' ' -f1)"
  if [ "$regenerate" = 1 ] || [ "$(cat "$WORK/routes.stamp" 2>/dev/null)" != "$stamp" ]; then
    say "generating and loading the routes data set ($GEN_ARGS) into $ROUTES_DB"
    rm -f "$WORK/routes.stamp"
    "${client[@]}" -e "DROP DATABASE IF EXISTS $ROUTES_DB"
    "$ROOT/scripts/prepare-db.sh" "$DB_PORT" "$ROUTES_DB"
    # shellcheck disable=SC2086 # GEN_ARGS is a list of options
    "$BUILD/bench/gen_data" $GEN_ARGS | "${client[@]}" "$ROUTES_DB"
    "${client[@]}" "$ROUTES_DB" -e "$step" >/dev/null
    echo "$stamp" >"$WORK/routes.stamp"
  fi
}

# An HS256 token for user id $1 with role $2 (user or admin), signed with the
# server's secret, valid for a day.
b64url() { openssl base64 -A | tr '+/' '-_' | tr -d '='; }
token_for() {
  local now header payload signature
  now=$(date +%s)
  header=$(printf '%s' '{"alg":"HS256","typ":"JWT"}' | b64url)
  payload=$(printf '{"user_id":%d,"username":"bench%d","role":"%s","exp":%d,"iat":%d}' \
    "$1" "$1" "$2" $((now + 86400)) "$now" | b64url)
  signature=$(printf '%s' "$header.$payload" | openssl dgst -sha256 -hmac "$secret" -binary | b64url)
  printf '%s.%s.%s' "$header" "$payload" "$signature"
}

# The families in the order each round runs them, and for the list-like
# ones the reader kind of naive_list and list_floor.
ROUTE_FAMILIES=(tools courses projects tool-search course-search project-search tool-detail course-detail
  project-detail comments likes bookmarks collection moderation static preflight)
declare -A ROUTE_READER=([tools]=tool [courses]=course [projects]=project [tool-search]=tool-search
  [course-search]=course-search [project-search]=project-search [comments]=comments
  [collection]=collection [moderation]=moderation)

# route_wrk FAMILY C NAME: the server (or, with NGINX=1, nginx) under wrk for
# one family at C connections, into results[NAME].
route_wrk() {
  local family=$1 c=$2 name=$3 at=$base
  [ "${NGINX:-0}" = 1 ] && at="http://127.0.0.1:$NGINX_PORT"
  case $family in
  tools) WRK_C=$c run_wrk "$name" "$at/tools/profile?page_size=20" ;;
  courses) WRK_C=$c run_wrk "$name" "$at/course?limit=20" ;;
  projects) WRK_C=$c run_wrk "$name" "$at/projects/profile?limit=20" ;;
  tool-search) WRK_C=$c run_wrk "$name" "$at/tools/search?keyword=$KEYWORD&page_size=20" ;;
  course-search) WRK_C=$c run_wrk "$name" "$at/course/search?keyword=$COURSE_KEYWORD&limit=20" ;;
  project-search) WRK_C=$c run_wrk "$name" "$at/projects/search?keyword=$KEYWORD&limit=20" ;;
  tool-detail) WRK_C=$c run_wrk "$name" "$at/tools/" -s "$ROOT/bench/detail.lua" -- "${detail_ids[@]}" ;;
  course-detail)
    WRK_C=$c run_wrk "$name" "$at/course/" -s "$ROOT/bench/detail.lua" -- path=/course/ "${course_ids[@]}" ;;
  project-detail)
    WRK_C=$c run_wrk "$name" "$at/projects/" -s "$ROOT/bench/detail.lua" -- path=/projects/ "${project_ids[@]}" ;;
  comments) WRK_C=$c run_wrk "$name" "$at/tools/" -s "$ROOT/bench/comments.lua" -- "${thread_ids[@]}" ;;
  likes) WRK_C=$c run_wrk "$name" "$at/tools/" -s "$ROOT/bench/like_toggle.lua" -- "tools=$toggle_list" \
    "${user_tokens[@]}" ;;
  bookmarks) WRK_C=$c run_wrk "$name" "$at/tools/" -s "$ROOT/bench/like_toggle.lua" -- "tools=$toggle_list" \
    mark=/collections "${user_tokens[@]}" ;;
  collection) WRK_C=$c run_wrk "$name" "$at/users/collection" -H "Authorization: Bearer $owner_token" ;;
  moderation) WRK_C=$c run_wrk "$name" "$at/admin/pending?page_size=20" -H "Authorization: Bearer $admin_token" ;;
  static) WRK_C=$c run_wrk "$name" "$at$image_path" ;;
  preflight) WRK_C=$c run_wrk "$name" "$at/tools/profile?page_size=20" -s "$ROOT/bench/preflight.lua" ;;
  esac
}

# Statements of the routes database still running (their ids).
busy_statements() {
  "${client[@]}" -N -e "SELECT ID FROM information_schema.PROCESSLIST
    WHERE DB = '$ROUTES_DB' AND COMMAND <> 'Sleep' AND ID <> CONNECTION_ID()"
}
# settle STEP: waits until the routes database runs no statement. A step whose
# statements still run $ROUTE_SETTLE s later (a page that takes longer than
# the run, abandoned by its client) has them ended with KILL QUERY, so they
# do not weigh on the next step; the count goes to notes[].
declare -a notes=()
settle() {
  local ids deadline=$((SECONDS + ROUTE_SETTLE))
  while ids=$(busy_statements) && [ -n "$ids" ]; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      # One session for all: under this load a client per statement is slow.
      # shellcheck disable=SC2086 # a list of ids
      "${client[@]}" --force -e "$(printf 'KILL QUERY %s;' $ids)" 2>/dev/null || true
      notes+=("$1: $(wc -w <<<"$ids") statements still running ${ROUTE_SETTLE} s after it were ended (KILL QUERY)")
      say "${notes[-1]}"
      drain
      return 0
    fi
    sleep 0.2
  done
}

# route_reader TOOL FAMILY C: naive_list or list_floor for a list-like family
# with C threads; prints "PAGES/S P50_MS P99_MS ERRORS ROWS" (ROWS: those of
# the floor's first page, "-" for the naive reader). A reader still running
# $READER_GRACE s after its time is stopped and counts as no page at all.
route_reader() {
  local tool=$1 family=$2 c=$3 kind=${ROUTE_READER[$2]} line log="$WORK/routes-$1-$2.log"
  local args=(--kind "$kind" --port "$DB_PORT" --db "$ROUTES_DB" --threads "$c" --duration "$DURATION"
    --page-size 20)
  case $kind in
  course-search) args+=(--keyword "$COURSE_KEYWORD") ;;
  *-search) args+=(--keyword "$KEYWORD") ;;
  comments) args+=(--ids "$(IFS=,; echo "${thread_ids[*]}")") ;;
  collection) args+=(--owner "$owner_id") ;;
  esac
  say "baseline: $tool $kind ($c threads, ${DURATION}s)"
  local limit=(timeout -k 2 $((DURATION + READER_GRACE)))
  if [ "$tool" = naive ]; then
    "${limit[@]}" "$BUILD/bench/naive_list" "${args[@]}" >"$log.out" 2>"$log" || echo "exit status $?" >>"$log"
    line=$(cat "$log.out")
  else
    # Its standard output is the collection list's diagnostic lines.
    "${limit[@]}" "$BUILD/bench/list_floor" "${args[@]}" >/dev/null 2>"$log" || echo "exit status $?" >>"$log"
    line=$(grep 'pages/s=' "$log" || true)
  fi
  if [ -z "$line" ]; then
    # 124 or 137: stopped by the time limit; anything else is a failure.
    if grep -Eq '^exit status (124|137)$' "$log"; then
      echo "0.0 - - 0 -"
    else
      echo "0.0 - - 1 -"
    fi
    return
  fi
  field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$line"; }
  echo "$(sed -n 's/.*pages\/s=\([0-9.]*\).*/\1/p' <<<"$line") $(field p50_ms) $(field p99_ms) $(field errors) \
$(sed -n 's/.* rows=\([0-9]*\).*/\1/p' <<<"$line" | grep . || echo -)"
}

# The median of the numbers given ("-" for none).
median() {
  printf '%s\n' "$@" | awk '/^[0-9.]+$/' | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
      else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# a / b with two decimals, "-" when either is missing or b is 0.
quotient() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b + 0 == 0) print "-"; else printf "%.2f\n", a / b }'; }

# The tools of the toggles: every tool whose like or bookmark counter differs
# from its rows.
toggle_mismatches() {
  "${client[@]}" -N "$ROUTES_DB" -e "SELECT
    (SELECT COUNT(*) FROM tools t WHERE t.loves <> (SELECT COUNT(*) FROM likes l
      WHERE l.resource_type = 'tool' AND l.resource_id = t.resource_id)),
    (SELECT COUNT(*) FROM tools t WHERE t.collections <> (SELECT COUNT(*) FROM collections b
      WHERE b.resource_type = 'tool' AND b.resource_id = t.resource_id))"
}

suite_routes() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  # Rounds of a few seconds per run: a round is 72 runs.
  local DURATION=${BENCH_DURATION:-5}
  local rounds=${BENCH_ROUNDS:-1} counts=(32 256)
  # BENCH_FAMILIES (all by default) runs only the families it names.
  local families
  read -r -a families <<<"${BENCH_FAMILIES:-${ROUTE_FAMILIES[*]}}"
  local ROUTE_SETTLE=${BENCH_SETTLE_ROUTES:-15} READER_GRACE=${BENCH_READER_GRACE:-15}
  local COURSE_KEYWORD=${BENCH_COURSE_KEYWORD:-Systems}
  # 256 connections to the server and to nginx, and the database's side.
  ulimit -n "$(ulimit -Hn)"
  [ "$(ulimit -n)" -ge 4096 ] || echo "WARNING: only $(ulimit -n) open files allowed; 256 connections may fail" >&2
  load_routes_data
  local sql=("${client[@]}" -N "$ROUTES_DB" -e)
  mapfile -t detail_ids < <("${sql[@]}" "SELECT resource_id FROM tools WHERE status = 'approved'
    AND resource_id % 47 = 0 ORDER BY resource_id LIMIT 100")
  mapfile -t course_ids < <("${sql[@]}" "SELECT course_id FROM courses WHERE course_id % 47 = 0
    ORDER BY course_id LIMIT 100")
  mapfile -t project_ids < <("${sql[@]}" "SELECT project_id FROM projects WHERE status = 'approved'
    AND project_id % 47 = 0 ORDER BY project_id LIMIT 100")
  mapfile -t thread_ids < <("${sql[@]}" "SELECT resource_id FROM bench_thread_tools ORDER BY resource_id")
  toggle_list=$("${sql[@]}" "SELECT GROUP_CONCAT(resource_id ORDER BY resource_id) FROM
    (SELECT resource_id FROM tools ORDER BY resource_id LIMIT 10) t")
  owner_id=$("${sql[@]}" "SELECT id FROM users WHERE username = 'bench-collector'")
  local owner_marks pending
  owner_marks=$("${sql[@]}" "SELECT COUNT(*) FROM collections WHERE user_id = $owner_id")
  pending=$("${sql[@]}" "SELECT (SELECT COUNT(*) FROM tools WHERE status = 'pending'),
    (SELECT COUNT(DISTINCT course_id) FROM course_contributors),
    (SELECT COUNT(*) FROM projects WHERE status = 'pending')")
  local mismatches_before
  mismatches_before=$(toggle_mismatches)
  if [ "$mismatches_before" != "0	0" ]; then
    echo "CHECK FAILED: like and bookmark counters unequal to their rows before the run: $mismatches_before" >&2
    exit 1
  fi

  # The static image: a PNG of noise (so it does not shrink), made once.
  image_path=/uploads/images/bench-static.png
  local image="$WORK/server$image_path"
  mkdir -p "$(dirname "$image")"
  [ -f "$image" ] || python3 - "$image" <<'PY'
import random, struct, sys, zlib
w = h = 96
rng = random.Random(20250101)
raw = b"".join(b"\0" + bytes(rng.getrandbits(8) for _ in range(w * 3)) for _ in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
PY
  local image_bytes
  image_bytes=$(stat -c %s "$image")

  SERVER_DB=$ROUTES_DB
  start_server
  user_tokens=()
  for user in $(seq 1 "${BENCH_LIKE_USERS:-20}"); do user_tokens+=("$(token_for "$user" user)"); done
  owner_token=$(token_for "$owner_id" user)
  admin_token=$(token_for 1 admin)

  say "starting nginx on port $NGINX_PORT (access log on)"
  : >"$WORK/nginx-access.log"
  sed -e "s|@WORK@|$WORK|g" -e "s|@PORT@|$NGINX_PORT|g" "$ROOT/bench/nginx.conf.in" >"$WORK/nginx.conf"
  nginx -p "$WORK/" -e "$WORK/nginx-error.log" -c "$WORK/nginx.conf"
  for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && break; sleep 0.1; done

  # One request of each family first: a wrong answer makes the figures
  # meaningless. Row counts by a key each row has once.
  local rows
  check_rows() {
    local what=$1 key=$2 want=$3
    shift 3
    check "$what" 200 "$@"
    rows=$(grep -o "\"$key\"" "$WORK/check-body.json" | wc -l)
    if [ "$rows" != "$want" ]; then
      echo "CHECK FAILED: $what gave $rows rows (by \"$key\"), expected $want: $(head -c 300 "$WORK/check-body.json")" >&2
      exit 1
    fi
  }
  check_rows "tool list" resourceId 20 "$base/tools/profile?page_size=20"
  check_rows "course list" courseId 20 "$base/course?limit=20"
  check_rows "project list" projectId 20 "$base/projects/profile?limit=20"
  check_rows "tool search" resourceId 20 "$base/tools/search?keyword=$KEYWORD&page_size=20"
  check_rows "course search" courseId 20 "$base/course/search?keyword=$COURSE_KEYWORD&limit=20"
  check_rows "project search" projectId 20 "$base/projects/search?keyword=$KEYWORD&limit=20"
  check "tool detail" 200 "$base/tools/${detail_ids[0]}"
  check "course detail" 200 "$base/course/${course_ids[0]}"
  check "project detail" 200 "$base/projects/${project_ids[0]}"
  check_rows "comment page" reply_total 20 "$base/tools/${thread_ids[0]}/comments"
  check_rows "collection list" resourceId "$owner_marks" -H "Authorization: Bearer $owner_token" \
    "$base/users/collection"
  check "review queue" 200 -H "Authorization: Bearer $admin_token" "$base/admin/pending?page_size=20"
  check "like" 200 -X POST -H "Authorization: Bearer ${user_tokens[0]}" "$base/tools/${toggle_list%%,*}/like"
  check "bookmark" 200 -X POST -H "Authorization: Bearer ${user_tokens[0]}" \
    "$base/tools/${toggle_list%%,*}/collections"
  check "static image" 200 "$base$image_path"
  [ "$(search_median -c %s "$WORK/check-body.json")" = "$image_bytes" ] ||
    { echo "CHECK FAILED: the static image came back with other bytes" >&2; exit 1; }
  check "nginx static image" 200 "http://127.0.0.1:$NGINX_PORT$image_path"
  check "preflight" 204 -X OPTIONS -H "Origin: http://localhost:3000" \
    -H "Access-Control-Request-Method: GET" "$base/tools/profile?page_size=20"
  check "nginx preflight" 204 -X OPTIONS "http://127.0.0.1:$NGINX_PORT/tools/profile?page_size=20"

  say "warm-up: 3 s of list requests (not counted)"
  wrk -t"$WRK_THREADS" -c32 -d3s "$base/tools/profile?page_size=20" >/dev/null
  server_alive
  settle warm-up

  # R[round c family side] = "REQ/S P50 P99 NON2XX SOCKERR" (server, nginx) or
  # "PAGES/S P50 P99 ERRORS ROWS" (naive, floor). Each family's baselines
  # run right after it, with the server idle, so the figures of a ratio are
  # taken close together; the rounds repeat the whole sequence.
  declare -gA R=()
  local round c family name
  for round in $(seq 1 "$rounds"); do
    for c in "${counts[@]}"; do
      for family in "${families[@]}"; do
        name="routes-$family-c$c-r$round"
        route_wrk "$family" "$c" "$name"
        R[$round $c $family server]=${results[$name]}
        server_alive
        settle "round $round, $c connections, $family, server"
        if [ -n "${ROUTE_READER[$family]:-}" ]; then
          R[$round $c $family naive]=$(route_reader naive "$family" "$c")
          settle "round $round, $c connections, $family, naive reader"
          R[$round $c $family floor]=$(route_reader floor "$family" "$c")
          settle "round $round, $c connections, $family, floor"
        elif [ "$family" = static ] || [ "$family" = preflight ]; then
          NGINX=1 route_wrk "$family" "$c" "$name-nginx"
          R[$round $c $family nginx]=${results[$name-nginx]}
        fi
      done
    done
  done
  drain
  local mismatches_after
  mismatches_after=$(toggle_mismatches)
  say "stopping the server and nginx"
  stop_server
  kill -QUIT "$(cat "$WORK/nginx.pid")"
  SERVER_DB=$DB_NAME

  header "routes: every route family at ${counts[*]} connections, $rounds round(s), medians"
  echo "routes data ($ROUTES_DB): ${#thread_ids[@]} comment threads of 20 comments with 3 replies;" \
    "collection owner $owner_id with $owner_marks bookmarks; pending tools, courses with contributors," \
    "pending projects: $(tr '\t' ' ' <<<"$pending"); static image $image_path, $image_bytes bytes"
  echo "wrk: -t$WRK_THREADS -d${DURATION}s --timeout 30s on loopback; searches: \"$KEYWORD\" (tools, projects)," \
    "\"$COURSE_KEYWORD\" (courses); toggles: ${#user_tokens[@]} users x tools $toggle_list"
  echo "naive and floor: naive_list and list_floor with as many threads as connections, ${DURATION}s each," \
    "page size 20; nginx: bench/nginx.conf.in, access log on"
  echo "figures: medians over the rounds; ratios: the median of each round's ratio (server / baseline);" \
    "non-2xx and sockerr: totals over the rounds"
  echo
  local fmt='%-15s %5s %9s %8s %9s %7s %7s %9s %6s %9s %6s %9s %6s\n'
  # shellcheck disable=SC2059 # the format is the table's
  printf "$fmt" family conn "req/s" p50_ms p99_ms non2xx sockerr naive "x" floor "x" nginx "x"
  local side rps p50 p99 non2xx errs b_rps b_p50 b_p99
  declare -A M=() # M[c family what] = the median figure
  for family in "${families[@]}"; do
    for c in "${counts[@]}"; do
      local l_rps=() l_p50=() l_p99=() l_spread=() n_non2xx=0 n_errs=0
      declare -A l_base=() l_ratio=() l_bspread=()
      for round in $(seq 1 "$rounds"); do
        read -r rps p50 p99 non2xx errs <<<"${R[$round $c $family server]}"
        l_rps+=("$rps")
        # A run without answers has no latencies.
        [ "$rps" = 0.0 ] || l_p50+=("$p50") l_p99+=("$p99") l_spread+=("$(quotient "$p99" "$p50")")
        n_non2xx=$((n_non2xx + non2xx)) n_errs=$((n_errs + errs))
        for side in naive floor nginx; do
          [ -n "${R[$round $c $family $side]:-}" ] || continue
          read -r b_rps b_p50 b_p99 _ <<<"${R[$round $c $family $side]}"
          l_base[$side]+=" $b_rps"
          l_ratio[$side]+=" $(quotient "$rps" "$b_rps")"
          [ "$b_rps" = 0.0 ] || l_bspread[$side]+=" $(quotient "$b_p99" "$b_p50")"
        done
      done
      M[$c $family rps]=$(median "${l_rps[@]}")
      M[$c $family spread]=$(median "${l_spread[@]:-}")
      M[$c $family bad]=$((n_non2xx + n_errs))
      for side in naive floor nginx; do
        # shellcheck disable=SC2086 # lists of numbers
        M[$c $family $side]=$(median ${l_base[$side]:-})
        # shellcheck disable=SC2086
        M[$c $family $side-x]=$(median ${l_ratio[$side]:-})
        # shellcheck disable=SC2086
        M[$c $family $side-spread]=$(median ${l_bspread[$side]:-})
      done
      # shellcheck disable=SC2059
      printf "$fmt" "$family" "$c" "${M[$c $family rps]}" "$(median "${l_p50[@]:-}")" "$(median "${l_p99[@]:-}")" \
        "$n_non2xx" "$n_errs" "${M[$c $family naive]}" "${M[$c $family naive-x]}" "${M[$c $family floor]}" \
        "${M[$c $family floor-x]}" "${M[$c $family nginx]}" "${M[$c $family nginx-x]}"
      [ $((n_non2xx + n_errs)) = 0 ] || bad=1
      unset l_base l_ratio l_bspread
    done
  done
  echo
  echo "against the targets (medians): the yardstick is nginx for static and preflight, the floor for the list-like"
  echo "families; x32 and x256 the server's ratio to it, 256/32 their quotient; p99/p50 and non-2xx at 256;"
  echo "yard p99/p50: the yardstick's own p99/p50 at 256, beside the server's"
  local tfmt='%-15s %8s %7s %7s %7s %8s %11s %11s\n'
  # shellcheck disable=SC2059
  printf "$tfmt" family target x32 x256 256/32 p99/p50 non2xx+err "yard p99/p50"
  local target yard x32 x256
  for family in "${families[@]}"; do
    case $family in
    preflight) target=">=0.9" yard=nginx ;;
    static) target=">=0.8" yard=nginx ;;
    *) if [ -n "${ROUTE_READER[$family]:-}" ]; then target=">=0.95" yard=floor; else target=- yard=""; fi ;;
    esac
    x32=- x256=-
    [ -n "$yard" ] && x32=${M[32 $family $yard-x]} x256=${M[256 $family $yard-x]}
    # shellcheck disable=SC2059
    printf "$tfmt" "$family" "$target" "$x32" "$x256" "$(quotient "$x256" "$x32")" "${M[256 $family spread]}" \
      "${M[256 $family bad]}" "${M[256 $family ${yard:-none}-spread]:--}"
  done
  echo "(targets: 256/32 within 0.90 to 1.10, p99/p50 <= 1.5, non-2xx 0)"
  echo
  echo "like and bookmark counters unequal to their rows after the toggles: $(cut -f1 <<<"$mismatches_after") and" \
    "$(cut -f2 <<<"$mismatches_after") tools (both must be 0)"
  [ "$mismatches_after" = "0	0" ] || bad=1
  local k_round k_c k_family k_side
  for key in "${!R[@]}"; do
    read -r rps _ <<<"${R[$key]}"
    read -r k_round k_c k_family k_side <<<"$key"
    [ "$k_side" = naive ] && k_side="naive reader"
    if [ "$rps" = 0.0 ]; then
      notes+=("round $k_round, $k_c connections, $k_family, $k_side: no answer or page within the run")
      bad=1
    fi
  done
  [ ${#notes[@]} = 0 ] || { echo "notes:"; printf '  %s\n' "${notes[@]}" | sort; }
  local reader_errors=0
  for key in "${!R[@]}"; do
    case $key in
    *naive | *floor) read -r _ _ _ errs _ <<<"${R[$key]}"; reader_errors=$((reader_errors + errs)) ;;
    esac
  done
  echo "reader errors (naive and floor, all runs): $reader_errors"
  [ "$reader_errors" = 0 ] || bad=1
  server_stopped_cleanly
}

# Database statements run so far (the server's Questions counter).
db_questions() { "${client[@]}" -N -e "SHOW GLOBAL STATUS LIKE 'Questions'" | awk '{ print $2 }'; }

# An authenticated read: what a protected request costs, the token check
# included. The profile read is one primary-key SELECT of its own, so the
# check's statement shows plainly next to it.
suite_authread() {
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  start_server
  local token q0 q1 total
  token=$(curl -s -X POST -H "Content-Type: application/json" \
    -d '{"username_or_email":"user00002","password":"lorvane-demo"}' "$login_url" |
    sed -n 's/.*"JWT token":"\([^"]*\)".*/\1/p')
  [ -n "$token" ] || { echo "CHECK FAILED: the bench account did not log in" >&2; exit 1; }
  local profile_url="$base/users/profile"
  check "authenticated profile" 200 -H "Authorization: Bearer $token" "$profile_url"
  say "warm-up: 3 s of authenticated reads (not counted)"
  wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d3s -H "Authorization: Bearer $token" "$profile_url" >/dev/null
  drain
  q0=$(db_questions)
  run_wrk authread "$profile_url" -H "Authorization: Bearer $token"
  q1=$(db_questions)
  server_alive
  stop_server
  total=$(awk '/requests in/ { print $1 }' "$WORK/wrk-authread.txt")

  header "authread: GET /users/profile with a bearer token"
  echo "server: $SERVER_BIN; wrk -t$WRK_THREADS -c$CONNECTIONS -d${DURATION}s"
  echo
  row scenario req/s p50_ms p99_ms non-2xx sockerr
  read -r rps p50 p99 non2xx errors <<<"${results[authread]}"
  row "authenticated profile read" "$rps" "$p50" "$p99" "$non2xx" "$errors"
  awk -v q="$((q1 - q0))" -v n="$total" 'BEGIN { printf "database statements per request: %.2f\n", q / n }'
  expect_clean authread
  server_stopped_cleanly
}

# The search suite's data sets, one database per size: gen_data's catalogue
# with SIZE tools, courses and projects (five tags, one image and three
# technologies per item on average, nothing else that the searches do not
# read), loaded with the search index's triggers dropped; loading
# db/schema.sql again then puts the triggers back and builds the index in
# bulk, as it does for a database made before the index.
search_db_of() { echo "lorvane_bench_search_$1"; }
# fill_search_index DB SIZE: the index's rows of items 1 to SIZE of each kind.
fill_search_index() {
  local db=$1 size=$2 from to text
  local -a tool_texts=("resource_id, resource_name FROM tools WHERE resource_id"
    "resource_id, description FROM tools WHERE resource_id"
    "resource_id, description_detail FROM tools WHERE resource_id" "tool_id, tag FROM tool_tags WHERE tool_id")
  local -a course_texts=("course_id, name FROM courses WHERE course_id")
  local -a project_texts=("project_id, name FROM projects WHERE project_id"
    "project_id, description FROM projects WHERE project_id"
    "project_id, tech FROM project_tech_stack WHERE project_id")
  fill_texts() { # TABLE ITEM TEXT...: TEXT is "id, text FROM table WHERE id"
    local table=$1 item=$2 id col source key
    shift 2
    for text in "$@"; do
      read -r id col _ source _ key <<<"$text"
      "${client[@]}" "$db" -e "INSERT INTO $table (gram, $item)
        SELECT SUBSTRING(x.$col, s.seq, 3), x.${id%,} FROM $source x
        JOIN seq_1_to_16777216 s ON s.seq <= CHAR_LENGTH(x.$col) - 2
        WHERE x.$key BETWEEN $from AND $to
        ON DUPLICATE KEY UPDATE $item = VALUES($item)"
    done
  }
  for from in $(seq 1 50000 "$size"); do
    to=$((from + 49999))
    fill_texts tool_search_grams tool_id "${tool_texts[@]}"
    fill_texts course_search_grams course_id "${course_texts[@]}"
    fill_texts project_search_grams project_id "${project_texts[@]}"
    say "search index filled to item $to"
  done
}
declare -A search_build
load_search_data() {
  local size=$1 db gen stamp start triggers
  db=$(search_db_of "$size")
  gen="--users 2000 --tools $size --tags $((size * 5)) --images $size --contributors 0 --bookmarks 0 --likes 0
    --comments 0 --courses $size --teachers $size --course-categories $size --course-contributors 0
    --course-links 0 --course-files 0 --projects $size --techs $((size * 3)) --project-images 0 --authors 0
    --project-bookmarks 0"
  # shellcheck disable=SC2116,SC2086 # echo joins the option list's lines
  stamp="search $(echo $gen) $(md5sum <"$ROOT/bench/gen_data.cpp" | cut -d' ' -f1) $(md5sum <"$ROOT/db/schema.sql" | cut -d' ' -f1)"
  if [ "$regenerate" = 1 ] || [ "$(cat "$WORK/search-$size.stamp" 2>/dev/null)" != "$stamp" ]; then
    say "generating and loading the search data set ($size items of each kind) into $db"
    rm -f "$WORK/search-$size.stamp"
    "${client[@]}" -e "DROP DATABASE IF EXISTS $db"
    "$ROOT/scripts/prepare-db.sh" "$DB_PORT" "$db"
    triggers=$("${client[@]}" -N -e "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS
      WHERE TRIGGER_SCHEMA = '$db' AND TRIGGER_NAME LIKE '%search%'")
    for t in $triggers; do "${client[@]}" "$db" -e "DROP TRIGGER $t"; done
    # shellcheck disable=SC2086 # gen is a list of options
    "$BUILD/bench/gen_data" $gen | "${client[@]}" "$db"
    say "building the search index in bulk"
    start=$(date +%s.%N)
    # Past 100,000 items of a kind, one statement over all of them would be
    # one transaction of over a hundred million index rows: fill the index
    # 50,000 items at a time instead, each text on its own. Loading the
    # schema then finds the index filled and only puts the triggers back.
    if [ "$size" -gt 100000 ]; then fill_search_index "$db" "$size"; fi
    "${client[@]}" "$db" <"$ROOT/db/schema.sql"
    awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f\n", e - s }' >"$WORK/search-$size.build"
    "${client[@]}" "$db" -e "ANALYZE TABLE tools, tool_tags, tool_images, courses, course_teachers,
      course_categories, projects, project_tech_stack, tool_search_grams, course_search_grams,
      project_search_grams" >/dev/null
    echo "$stamp" >"$WORK/search-$size.stamp"
  fi
  search_build[$size]=$(cat "$WORK/search-$size.build")
}

urlencode() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$1"; }

# search_run LABEL SIZE: every search scenario of one size against the server
# now running, into results[LABEL-SIZE-SCENARIO-cC].
search_run() {
  local label=$1 size=$2 scenario c
  for scenario in "${SEARCH_SCENARIOS[@]}"; do
    for c in 1 32; do
      drain
      WRK_C=$c WRK_THREADS=$((c == 1 ? 1 : WRK_THREADS)) run_wrk "$label-$size-$scenario-c$c" \
        "$base${search_url[$scenario]}"
      server_alive
    done
  done
}

# search: the three searches at each size in BENCH_SEARCH_SIZES (10000 and
# 100000 items of each kind), a common and a rare keyword each, at 1 and at
# 32 connections, the server of BENCH_BASELINE_BIN (the build before the
# search index) and this build side by side, BENCH_ROUNDS rounds (3) with
# the two servers taking turns; then the tool list, a view count (an UPDATE
# of the tool row) and a tool submission side by side; the index's size and
# build time, and the database's time per tool written with and without the
# index's triggers.
suite_search() {
  local sizes rounds size round label db name rare_tool rare_course rare_project baseline_bin
  local -a labels
  # shellcheck disable=SC2206 # a list of sizes
  sizes=(${BENCH_SEARCH_SIZES:-10000 100000})
  rounds=${BENCH_ROUNDS:-3}
  baseline_bin=${BENCH_BASELINE_BIN:?the search suite compares with BENCH_BASELINE_BIN, a server built before the index}
  DURATION=${BENCH_DURATION:-5}
  # Many submissions from one address: the write limit would answer most of
  # them with 429.
  server_env+=(RATE_LIMIT_WRITES=0)
  # A million items and their index outgrow the database's small default
  # buffer pool; BENCH_BUFFER_POOL (bytes) lets the data set stay in memory.
  if [ -n "${BENCH_BUFFER_POOL:-}" ]; then
    "${client[@]}" -e "SET GLOBAL innodb_buffer_pool_size = $BENCH_BUFFER_POOL"
  fi
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  SEARCH_SCENARIOS=(tool-common tool-rare course-common course-rare project-common project-rare)
  declare -gA search_url
  labels=(before after)
  for size in "${sizes[@]}"; do
    load_search_data "$size"
    db=$(search_db_of "$size")
    SERVER_DB=$db
    # A restarted database starts with a cold buffer pool, and the plain
    # searches read whole tables (past the server's statement time limit at
    # a million items): read them once first.
    "${client[@]}" "$db" -e "SELECT COUNT(*) FROM tools WHERE CONCAT_WS(' ', resource_name, description,
      description_detail) LIKE '%~~%'; SELECT COUNT(*) FROM tool_tags WHERE tag LIKE '%~~%';
      SELECT COUNT(*) FROM courses WHERE name LIKE '%~~%'; SELECT COUNT(*) FROM course_categories
      WHERE category LIKE '%~~%'; SELECT COUNT(*) FROM projects WHERE CONCAT_WS(' ', name, description)
      LIKE '%~~%'; SELECT COUNT(*) FROM project_tech_stack WHERE tech LIKE '%~~%'" >/dev/null
    # Rare: one item's whole name (its number makes it unique), so the plain
    # search reads every row and finds one; common: a word of many names.
    rare_tool=$("${client[@]}" -N "$db" -e "SELECT resource_name FROM tools WHERE status = 'approved'
      AND resource_id >= $((size / 2)) ORDER BY resource_id LIMIT 1")
    rare_course=$("${client[@]}" -N "$db" -e "SELECT name FROM courses WHERE course_id >= $((size / 2))
      ORDER BY course_id LIMIT 1")
    rare_project=$("${client[@]}" -N "$db" -e "SELECT name FROM projects WHERE status = 'approved'
      AND project_id >= $((size / 2)) ORDER BY project_id LIMIT 1")
    search_url=(
      [tool-common]="/tools/search?page_size=10&keyword=code"
      [tool-rare]="/tools/search?page_size=10&keyword=$(urlencode "$rare_tool")"
      [course-common]="/course/search?limit=10&keyword=Databases"
      [course-rare]="/course/search?limit=10&keyword=$(urlencode "$rare_course")"
      [project-common]="/projects/search?limit=10&keyword=code"
      [project-rare]="/projects/search?limit=10&keyword=$(urlencode "$rare_project")"
    )
    # Both servers must answer every search with the same bytes.
    for round in $(seq 1 "$rounds"); do
      for label in "${labels[@]}"; do
        [ "$label" = before ] && SERVER_BIN=$baseline_bin || SERVER_BIN=$BUILD/lorvane-server
        start_server
        if [ "$round" = 1 ]; then
          for name in "${SEARCH_SCENARIOS[@]}"; do
            curl -s "$base${search_url[$name]}" >"$WORK/search-$label-$size-$name.json"
            grep -q '"resourceId"\|"id"\|"courseId"' "$WORK/search-$label-$size-$name.json" ||
              { echo "CHECK FAILED: $name found nothing: $(head -c 300 "$WORK/search-$label-$size-$name.json")" >&2; exit 1; }
          done
        fi
        search_run "$label-r$round" "$size"
        stop_server
        server_stopped_cleanly
      done
    done
    for name in "${SEARCH_SCENARIOS[@]}"; do
      cmp -s "$WORK/search-before-$size-$name.json" "$WORK/search-after-$size-$name.json" ||
        { echo "WARNING: $name at $size answers differently with the index"; bad=1; }
    done
  done

  # The list and the writes, side by side on the largest data set.
  size=${sizes[-1]}
  db=$(search_db_of "$size")
  SERVER_DB=$db
  local tool_token submit_body
  tool_token=$(token_for 1 user)
  submit_body='{"name":"Bench Submitted code Editor","link":"https://e.example","description":"A tool for code work.",
"description_detail":"It keeps everyday work fast and predictable. Large repositories stay responsive.",
"catagory":"Editor","tags":["cli","linux","git","docs","free"],"images":[]}'
  for round in $(seq 1 "$rounds"); do
    for label in "${labels[@]}"; do
      [ "$label" = before ] && SERVER_BIN=$baseline_bin || SERVER_BIN=$BUILD/lorvane-server
      start_server
      drain
      run_wrk "$label-r$round-list" "$base/tools/profile?page_size=20"
      drain
      run_wrk "$label-r$round-view" "$base/tools/$((size / 2 + 1))/views" -s "$ROOT/bench/post.lua"
      drain
      run_wrk "$label-r$round-submit" "$base/tools/submit" -s "$ROOT/bench/post.lua" -- "$submit_body" "$tool_token"
      server_alive
      stop_server
      server_stopped_cleanly
    done
  done

  # The database's time per tool written (a tool and five tags, in one
  # transaction of 1,000 tools, rolled back), with the index's triggers and
  # without them.
  local per_tool_sql write_with write_without
  per_tool_sql="SET @last = (SELECT MAX(resource_id) FROM tools); SET @t0 = NOW(6); START TRANSACTION;
    INSERT INTO tools (resource_name, resource_link, description, description_detail, category, submitter_id)
      SELECT CONCAT('Bench Written code Editor ', seq), 'https://e.example', 'A tool for code work.',
        'It keeps everyday work fast and predictable. Large repositories stay responsive.', 'Editor', 1
      FROM seq_1_to_1000;
    INSERT INTO tool_tags (tool_id, tag) SELECT t.resource_id, w.tag FROM tools t
      JOIN (SELECT 'cli' AS tag UNION ALL SELECT 'linux' UNION ALL SELECT 'git' UNION ALL SELECT 'docs'
        UNION ALL SELECT 'free') w WHERE t.resource_id > @last;
    ROLLBACK; SELECT TIMESTAMPDIFF(MICROSECOND, @t0, NOW(6)) / 1000 / 1000;"
  write_with=$("${client[@]}" -N "$db" -e "$per_tool_sql")
  "${client[@]}" "$db" -e "CREATE DATABASE IF NOT EXISTS lorvane_bench_search_plain;
    DROP TABLE IF EXISTS lorvane_bench_search_plain.tools, lorvane_bench_search_plain.tool_tags;
    CREATE TABLE lorvane_bench_search_plain.tools LIKE tools;
    CREATE TABLE lorvane_bench_search_plain.tool_tags LIKE tool_tags;
    INSERT INTO lorvane_bench_search_plain.tools SELECT * FROM tools;
    INSERT INTO lorvane_bench_search_plain.tool_tags SELECT * FROM tool_tags;"
  write_without=$("${client[@]}" -N lorvane_bench_search_plain -e "$per_tool_sql")
  "${client[@]}" -e "DROP DATABASE lorvane_bench_search_plain"

  header "search: the three searches before and after the search index"
  echo "before: $baseline_bin; after: $BUILD/lorvane-server; $rounds rounds, the servers taking turns;"
  echo "wrk -d${DURATION}s: -t1 -c1 and -t$WRK_THREADS -c32; medians of the rounds"
  local scenario c
  # search_median LABEL REST FIELD: the median over the rounds of one field
  # (1 req/s, 2 p50, 3 p99) of results[LABEL-rN-REST].
  search_median() {
    local l=$1 rest=$2 field=$3 r
    for r in $(seq 1 "$rounds"); do
      read -r -a f <<<"${results[$l-r$r-$rest]}"
      echo "${f[$((field - 1))]}"
    done | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
  }
  for size in "${sizes[@]}"; do
    echo
    echo "$size items of each kind; index built in ${search_build[$size]} s; index size:"
    "${client[@]}" -N -e "SELECT CONCAT('  ', TABLE_NAME, ': ', TABLE_ROWS, ' rows (estimate), ',
        ROUND((DATA_LENGTH + INDEX_LENGTH) / 1048576), ' MiB') FROM information_schema.TABLES
      WHERE TABLE_SCHEMA = '$(search_db_of "$size")' AND TABLE_NAME IN ('tools', 'tool_tags', 'courses',
        'projects', 'project_tech_stack', 'tool_search_grams', 'course_search_grams', 'project_search_grams')
      ORDER BY TABLE_NAME"
    printf '%-24s %4s %12s %12s %12s %12s %9s %9s\n' scenario c "before_req/s" "after_req/s" before_p50 after_p50 \
      before_p99 after_p99
    for scenario in "${SEARCH_SCENARIOS[@]}"; do
      for c in 1 32; do
        printf '%-24s %4s %12s %12s %12s %12s %9s %9s\n' "$scenario" "$c" \
          "$(search_median before "$size-$scenario-c$c" 1)" "$(search_median after "$size-$scenario-c$c" 1)" \
          "$(search_median before "$size-$scenario-c$c" 2)" "$(search_median after "$size-$scenario-c$c" 2)" \
          "$(search_median before "$size-$scenario-c$c" 3)" "$(search_median after "$size-$scenario-c$c" 3)"
      done
    done
  done
  echo
  echo "list and writes at $size items, 32 connections:"
  printf '%-24s %12s %12s %12s %12s\n' scenario "before_req/s" "after_req/s" before_p50 after_p50
  for scenario in list view submit; do
    printf '%-24s %12s %12s %12s %12s\n' "$scenario" "$(search_median before "$scenario" 1)" "$(search_median after "$scenario" 1)" \
      "$(search_median before "$scenario" 2)" "$(search_median after "$scenario" 2)"
  done
  echo "database time for 1,000 tools with five tags each, one transaction: ${write_with} s with the index's" \
    "triggers, ${write_without} s without"
  for name in "${!results[@]}"; do
    [[ $name == *-r*-* ]] || continue
    read -r _ _ _ non2xx errors <<<"${results[$name]}"
    if [ "$non2xx" != 0 ] || [ "$errors" != 0 ]; then
      echo "WARNING: $name had $non2xx non-2xx answers and $errors socket errors"
      bad=1
    fi
  done
}

for suite in "${suites[@]}"; do
  case $suite in
  main) suite_main ;;
  scale) suite_scale ;;
  flood) suite_flood ;;
  authread) suite_authread ;;
  memory) suite_memory ;;
  downloads) suite_downloads ;;
  bigsubmit) suite_bigsubmit ;;
  bigpages) suite_bigpages ;;
  routes) suite_routes ;;
  search) suite_search ;;
  esac
done
exit "$bad"
