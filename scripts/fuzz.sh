#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang 14) and runs each for
# SECONDS (default 20) over a copy of its seed corpus in fuzz/corpus/<target>.
# Fails on the first crash, sanitizer report or broken property; the input
# that caused it is left in build/fuzz/findings/<target>/.
#   scripts/fuzz.sh 600          # ten minutes each
#   FUZZ_TARGETS="router_fuzz" scripts/fuzz.sh 60
#   FUZZ_KEEP_CORPUS=1 scripts/fuzz.sh 300   # add new inputs to fuzz/corpus
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-20}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

bin=build/fuzz/fuzz
work=build/fuzz/work
findings=build/fuzz/findings
targets=${FUZZ_TARGETS:-$(cd fuzz && ls -1 *_fuzz.cpp | sed 's/\.cpp$//')}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
command -v llvm-symbolizer-14 >/dev/null && export ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer-14)

failed=()
for target in $targets; do
  corpus=fuzz/corpus/$target
  if [ "${FUZZ_KEEP_CORPUS:-0}" != 1 ]; then
    # New inputs go to a scratch copy, not into the repository.
    rm -rf "$work/$target"
    mkdir -p "$work/$target"
    cp -r "$corpus/." "$work/$target/"
    corpus=$work/$target
  fi
  mkdir -p "$findings/$target"
  echo "== $target: ${SECONDS_EACH}s"
  if ! "$bin/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/$target/" -print_final_stats=1 "$corpus" \
      >"$findings/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$findings/$target.log"
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' "$findings/$target.log" | tr '\n' ' ' || true
  echo
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]} (inputs in $findings/)" >&2
  exit 1
fi
echo "fuzzing: no findings"
