#!/usr/bin/env bash
# Builds everything with the tests, starts a private MariaDB for them and
# runs every test. Each test binary makes and drops a database of its own.
# By default the whole suite runs under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (preset "sanitize"), then the concurrency tests
# under ThreadSanitizer (preset "tsan"), then a short run of every fuzz target
# (scripts/fuzz.sh); any report fails the run.
# The API contract is checked on the way: docs/openapi.json is linted first,
# and every reply the integration tests receive is recorded and then checked
# against it (tests/contract/check_replies.py).
# LORVANE_TEST_PRESET=debug runs the plain debug build alone, for quick runs.
set -euo pipefail
cd "$(dirname "$0")/.."

export LORVANE_TEST_DB_PORT=${LORVANE_TEST_DB_PORT:-3398}
PRESET=${LORVANE_TEST_PRESET:-sanitize}
FULL=$([[ -z ${LORVANE_TEST_PRESET:-} ]] && echo yes || true)

scripts/install-deps.sh
build/tooling/node_modules/.bin/redocly lint --config tools/contract/redocly.yaml --format=summary \
  docs/openapi.json
cmake --preset "$PRESET" >/dev/null
cmake --build --preset "$PRESET"

scripts/db.sh start test "$LORVANE_TEST_DB_PORT"
replies="build/$PRESET/contract-replies"
rm -rf "$replies"
LORVANE_CONTRACT_REPLIES="$PWD/$replies" ctest --preset "$PRESET"
# Debian's python3, which has python3-jsonschema.
/usr/bin/python3 tests/contract/check_replies.py docs/openapi.json "$replies"

if [[ -n $FULL ]]; then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan
  # GCC 12's ThreadSanitizer cannot start under the widest address
  # randomisation some kernels use (vm.mmap_rnd_bits=32); run it without
  # randomisation where the machine allows that.
  norandom=()
  setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
  "${norandom[@]}" ctest --preset tsan
  scripts/fuzz.sh
fi
