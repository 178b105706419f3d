#!/usr/bin/env bash
# Builds everything with the tests, starts a private MariaDB for them and
# runs every test. Each test binary makes and drops a database of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

export LORVANE_TEST_DB_PORT=${LORVANE_TEST_DB_PORT:-3398}
PRESET=${LORVANE_TEST_PRESET:-debug}

scripts/install-deps.sh
cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET"

scripts/db.sh start test "$LORVANE_TEST_DB_PORT"
ctest --preset "$PRESET"
scripts/fuzz.sh
