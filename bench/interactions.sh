#!/usr/bin/env bash
# The interactions load benchmark: a tool's comment page (20 comments with
# their replies) against its naive baseline (one reply statement per
# comment), and an authenticated like toggle under load, after which every
# tool's like counter must equal its like rows. Builds the release server,
# loads the generated data set and the comment threads into a database of
# its own on the private bench MariaDB, prints one table, stops everything.
#
#   bench/interactions.sh [--regenerate]
#
# Settings (environment): BENCH_DURATION (s, default 10), BENCH_CONNECTIONS
# (32), BENCH_WRK_THREADS (2), BENCH_GEN_ARGS, BENCH_DB_PORT (3397),
# BENCH_SERVER_PORT (18080), BENCH_JOBS (2), BENCH_SERVER_BIN,
# BENCH_LIKE_USERS (20), BENCH_LIKE_TOOLS (10).
# Work files go to .data/bench/ (names starting with "interactions-").
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

DURATION=${BENCH_DURATION:-10}
CONNECTIONS=${BENCH_CONNECTIONS:-32}
WRK_THREADS=${BENCH_WRK_THREADS:-2}
GEN_ARGS=${BENCH_GEN_ARGS:-}
DB_PORT=${BENCH_DB_PORT:-3397}
SERVER_PORT=${BENCH_SERVER_PORT:-18080}
JOBS=${BENCH_JOBS:-2}
LIKE_USERS=${BENCH_LIKE_USERS:-20}
LIKE_TOOLS=${BENCH_LIKE_TOOLS:-10}
DB_NAME=lorvane_bench_interactions
BUILD=$ROOT/build/release
SERVER_BIN=$(realpath -m "${BENCH_SERVER_BIN:-$BUILD/lorvane-server}")
WORK=$ROOT/.data/bench
SECRET="bench-secret-$(date +%s)"

regenerate=0
for arg in "$@"; do
  case "$arg" in
  --regenerate) regenerate=1 ;;
  *) echo "usage: bench/interactions.sh [--regenerate]" >&2; exit 2 ;;
  esac
done

say() { printf '== %s\n' "$*" >&2; }
client=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$DB_PORT" -uroot)
sql() { "${client[@]}" -N "$DB_NAME" -e "$1"; }

server_pid=""
# shellcheck disable=SC2317 # runs from the EXIT trap
cleanup() {
  set +e
  [ -n "$server_pid" ] && stop_server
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

declare -A results
run_wrk() {
  local name=$1 url=$2
  shift 2
  say "wrk: $name ($url, ${DURATION}s, $CONNECTIONS connections)"
  wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --timeout 30s --latency "$url" "$@" \
    >"$WORK/interactions-wrk-$name.txt"
  results[$name]=$(wrk_stats "$WORK/interactions-wrk-$name.txt")
}

# Waits until the database runs no statement of this benchmark.
drain() {
  for _ in $(seq 1 600); do
    busy=$("${client[@]}" -N -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST
      WHERE DB = '$DB_NAME' AND COMMAND <> 'Sleep' AND ID <> CONNECTION_ID()")
    [ "$busy" = 0 ] && return 0
    sleep 0.1
  done
  echo "WARNING: the database was still busy 60 s after a scenario" >&2
}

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

server_alive() {
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "SERVER DIED during the run; last lines of $WORK/interactions-server.log:" >&2
    tail -n 20 "$WORK/interactions-server.log" >&2
    exit 1
  fi
}

# An HS256 token for user id $1, signed with the server's secret.
b64url() { openssl base64 -A | tr '+/' '-_' | tr -d '='; }
token() {
  local now header payload signature
  now=$(date +%s)
  header=$(printf '%s' '{"alg":"HS256","typ":"JWT"}' | b64url)
  payload=$(printf '{"user_id":%d,"username":"bench%d","role":"user","exp":%d,"iat":%d}' \
    "$1" "$1" $((now + 3600)) "$now" | b64url)
  signature=$(printf '%s' "$header.$payload" | openssl dgst -sha256 -hmac "$SECRET" -binary | b64url)
  printf '%s.%s.%s' "$header" "$payload" "$signature"
}

mkdir -p "$WORK/interactions-server"

say "building the release server and the bench tools"
"$ROOT/scripts/install-deps.sh"
cmake --preset release >/dev/null
cmake --build --preset release --target lorvane-server gen_data naive_list -j "$JOBS" \
  >"$WORK/interactions-build.log" || { tail -n 30 "$WORK/interactions-build.log" >&2; exit 1; }

say "starting the private MariaDB (bench, port $DB_PORT)"
"$ROOT/scripts/db.sh" start bench "$DB_PORT"

# The generated data set, then 100 approved tools with a thread each: 20
# comments newer than any generated one, each with 3 replies by other users.
stamp="gen_data $GEN_ARGS $(md5sum <"$ROOT/bench/gen_data.cpp" | cut -d' ' -f1) \
$(md5sum <"$ROOT/bench/interactions.sh" | cut -d' ' -f1)"
if [ "$regenerate" = 1 ] || [ "$(cat "$WORK/interactions-data.stamp" 2>/dev/null)" != "$stamp" ]; then
  say "generating and loading the data set ($GEN_ARGS) into $DB_NAME"
  rm -f "$WORK/interactions-data.stamp"
  "${client[@]}" -e "DROP DATABASE IF EXISTS $DB_NAME"
  "$ROOT/scripts/prepare-db.sh" "$DB_PORT" "$DB_NAME"
  # shellcheck disable=SC2086 # GEN_ARGS is a list of options
  "$BUILD/bench/gen_data" $GEN_ARGS | "${client[@]}" "$DB_NAME"
  sql "CREATE TABLE bench_thread_tools (resource_id BIGINT PRIMARY KEY)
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
       ANALYZE TABLE comments, likes, tools;" >/dev/null
  echo "$stamp" >"$WORK/interactions-data.stamp"
fi
mapfile -t thread_ids < <(sql "SELECT resource_id FROM bench_thread_tools ORDER BY resource_id")
mapfile -t like_tools < <(sql "SELECT resource_id FROM tools ORDER BY resource_id LIMIT $LIKE_TOOLS")
n_comments=$(sql "SELECT COUNT(*) FROM comments")
n_likes=$(sql "SELECT COUNT(*) FROM likes")

# Every tool's like counter against its rows; the toggles must keep them equal.
counter_mismatches() {
  sql "SELECT COUNT(*) FROM tools t WHERE t.loves <> (SELECT COUNT(*) FROM likes l
         WHERE l.resource_type = 'tool' AND l.resource_id = t.resource_id)"
}
mismatches_before=$(counter_mismatches)
if [ "$mismatches_before" != 0 ]; then
  echo "CHECK FAILED: $mismatches_before tools have a like counter unequal to their rows before the run" >&2
  exit 1
fi

say "starting the server on port $SERVER_PORT"
(
  cd "$WORK/interactions-server"
  exec env PORT="$SERVER_PORT" JWT_SECRET="$SECRET" \
    DATABASE_URL="root@tcp(127.0.0.1:$DB_PORT)/$DB_NAME?parseTime=true&loc=Local&charset=utf8mb4&collation=utf8mb4_unicode_ci" \
    "$SERVER_BIN" >"$WORK/interactions-server-access.log" 2>"$WORK/interactions-server.log"
) &
server_pid=$!
base="http://127.0.0.1:$SERVER_PORT"
for _ in $(seq 1 100); do
  curl -fs -o /dev/null "$base/tools/profile?page_size=1" && break
  kill -0 "$server_pid" 2>/dev/null || { tail -n 20 "$WORK/interactions-server.log" >&2; exit 1; }
  sleep 0.1
done

tokens=()
for user in $(seq 1 "$LIKE_USERS"); do tokens+=("$(token "$user")"); done

# One request of each kind first: a wrong answer makes the figures meaningless.
page_url="$base/tools/${thread_ids[0]}/comments"
curl -s -o "$WORK/interactions-check.json" "$page_url"
page_comments=$(grep -o '"reply_total"' "$WORK/interactions-check.json" | wc -l)
page_replies=$(grep -o '"isreply"' "$WORK/interactions-check.json" | wc -l)
if [ "$page_comments" != 20 ] || [ "$page_replies" != 60 ]; then
  echo "CHECK FAILED: the comment page gave $page_comments comments and $page_replies replies;" \
    "expected 20 and 60: $(head -c 300 "$WORK/interactions-check.json")" >&2
  exit 1
fi
like_status=$(curl -s -o "$WORK/interactions-check.json" -w '%{http_code}' -X POST \
  -H "Authorization: Bearer ${tokens[0]}" "$base/tools/${like_tools[0]}/like")
if [ "$like_status" != 200 ]; then
  echo "CHECK FAILED: a like answered $like_status: $(head -c 300 "$WORK/interactions-check.json")" >&2
  exit 1
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "warm-up: 3 s of comment pages (not counted)"
wrk -t"$WRK_THREADS" -c"$CONNECTIONS" -d3s "$base/tools/" -s "$ROOT/bench/comments.lua" -- "${thread_ids[@]}" \
  >/dev/null
server_alive
drain
run_wrk comments "$base/tools/" -s "$ROOT/bench/comments.lua" -- "${thread_ids[@]}"
server_alive
drain
tool_list=$(IFS=,; echo "${like_tools[*]}")
run_wrk likes "$base/tools/" -s "$ROOT/bench/like_toggle.lua" -- "tools=$tool_list" "${tokens[@]}"
server_alive
drain
mismatches_after=$(counter_mismatches)
like_rows=$(sql "SELECT COUNT(*) FROM likes WHERE resource_type = 'tool' AND resource_id IN ($tool_list)")

say "stopping the server"
stop_server

say "baseline: naive comment pages ($CONNECTIONS threads, ${DURATION}s)"
naive=$("$BUILD/bench/naive_list" --kind comments --ids "$(IFS=,; echo "${thread_ids[*]}")" \
  --port "$DB_PORT" --db "$DB_NAME" --threads "$CONNECTIONS" --duration "$DURATION" --page-size 20 \
  2>"$WORK/interactions-naive.log") || { cat "$WORK/interactions-naive.log" >&2; exit 1; }
naive_rps=$(sed -n 's/.*pages\/s=\([0-9.]*\).*/\1/p' <<<"$naive")
naive_p50=$(sed -n 's/.*p50_ms=\([0-9.]*\).*/\1/p' <<<"$naive")
naive_p99=$(sed -n 's/.*p99_ms=\([0-9.]*\).*/\1/p' <<<"$naive")
naive_errors=$(sed -n 's/.*errors=\([0-9]*\).*/\1/p' <<<"$naive")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "Lorvane interactions benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), $(uname -r)"
echo "load average before/after: $load_before / $load_after"
echo "data: $n_comments comments, $n_likes likes; ${#thread_ids[@]} threads of 20 comments with 3 replies each"
echo "server: $SERVER_BIN"
echo "wrk: -t$WRK_THREADS -c$CONNECTIONS -d${DURATION}s on loopback; likes: $LIKE_USERS users x $LIKE_TOOLS tools"
echo
printf '%-40s %10s %9s %9s %8s %8s\n' scenario req/s p50_ms p99_ms non-2xx sockerr
row() { printf '%-40s %10s %9s %9s %8s %8s\n' "$@"; }
read -r rps p50 p99 non2xx errors <<<"${results[comments]}"
row "GET /tools/<id>/comments (20 + 60)" "$rps" "$p50" "$p99" "$non2xx" "$errors"
read -r rps p50 p99 non2xx errors <<<"${results[likes]}"
row "POST|DELETE /tools/<id>/like (token)" "$rps" "$p50" "$p99" "$non2xx" "$errors"
row "baseline: naive comment page (pages)" "$naive_rps" "$naive_p50" "$naive_p99" "-" "$naive_errors"
echo
read -r comments_rps _ <<<"${results[comments]}"
awk -v a="$comments_rps" -v b="$naive_rps" \
  'BEGIN { printf "comment pages/s / naive pages/s    = %.2f (target >= 3)\n", a / b }'
echo "like counters unequal to their rows after the toggles: $mismatches_after tools (must be 0);" \
  "$like_rows like rows on the $LIKE_TOOLS tools"
echo "server: exit status $server_status after SIGTERM"
bad=0
for name in comments likes; do
  read -r rps _ _ non2xx errors <<<"${results[$name]}"
  if [ "$rps" = 0.0 ] || [ "$non2xx" != 0 ] || [ "$errors" != 0 ]; then
    echo "WARNING: $name: $rps req/s, $non2xx non-2xx answers, $errors socket errors" \
      "(see $WORK/interactions-wrk-$name.txt)"
    bad=1
  fi
done
[ "$mismatches_after" = 0 ] || bad=1
[ "$server_status" = 0 ] || { echo "WARNING: the server did not exit cleanly"; bad=1; }
exit "$bad"
