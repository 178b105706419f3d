#!/usr/bin/env bash
# The collection list (100 bookmarks of mixed kinds) beside its naive reader,
# and a page of the moderation queue: see bench/README.md.
#
#   bench/collection_bench.sh PORT [ITERATIONS]
#
# PORT is a running private MariaDB (e.g. scripts/db.sh start test 3398); the
# database lorvane_bench_collections is made there from db/schema.sql and
# dropped afterwards. Run it under flock /tmp/lorvane-bench.lock on a shared
# machine.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:?usage: bench/collection_bench.sh PORT [ITERATIONS]}
iterations=${2:-300}
client=(mariadb --no-defaults --protocol=tcp -h127.0.0.1 -P"$port" -uroot)
preset=${BENCH_PRESET:-release}  # BENCH_PRESET=debug measures the debug build
bin=build/$preset/bench/collection_bench
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target collection_bench -j 2 >/dev/null
"${client[@]}" -e "DROP DATABASE IF EXISTS lorvane_bench_collections; CREATE DATABASE lorvane_bench_collections"
"${client[@]}" lorvane_bench_collections <db/schema.sql
trap '"${client[@]}" -e "DROP DATABASE IF EXISTS lorvane_bench_collections"' EXIT
# Standard output holds the "[DEBUG]" lines of every listing.
"$bin" "$port" "$iterations" >/dev/null
