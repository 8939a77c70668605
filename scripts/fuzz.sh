#!/usr/bin/env bash
# A long fuzzing campaign over every libFuzzer target, with AddressSanitizer
# and UndefinedBehaviorSanitizer (not run by CI; the test command runs each
# target for a few seconds only).
#
#   scripts/fuzz.sh [seconds-per-target] [target...]
#
# Environment: TAVOLEN_FUZZ_JOBS targets at a time (default 2),
# TAVOLEN_FUZZ_BUILD_DIR (default build/fuzz, the one the test command uses).
# Each target grows its corpus in <build>/fuzz/corpus/<name>, which the test
# command's short runs start from too; a crashing input is saved in
# <build>/fuzz/artifacts/<name>/. At the end one line per target gives its
# executions, corpus size and outcome; the exit status is 1 when any failed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-600}"
shift $(( $# > 0 ? 1 : 0 ))
jobs="${TAVOLEN_FUZZ_JOBS:-2}"
build="${TAVOLEN_FUZZ_BUILD_DIR:-build/fuzz}"

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --parallel "$jobs" --target tavolen_fuzzers

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

logs="$build/fuzz/campaign"
mkdir -p "$logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local name="$1"
  local corpus="$build/fuzz/corpus/$name" artifacts="$build/fuzz/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  local status=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" "fuzz/corpus/$name" \
    >"$logs/$name.log" 2>&1 || status=$?
  echo "$status" >"$logs/$name.status"
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time; logs in $logs"
running=0
for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "no fuzz target $name" >&2
    exit 2
  fi
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-24s %14s %12s  %s\n' target executions corpus outcome
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  files=$(find "$build/fuzz/corpus/$name" -type f | wc -l)
  bytes=$(du -sb "$build/fuzz/corpus/$name" | cut -f1)
  status=$(cat "$logs/$name.status")
  if [ "$status" -eq 0 ]; then
    outcome="clean"
  else
    failed=1
    kind=$(grep -m1 -oE 'ERROR: (AddressSanitizer|UndefinedBehaviorSanitizer|LeakSanitizer|libFuzzer): [a-z-]+' "$log" ||
           grep -m1 -oE 'runtime error: .*' "$log" || echo "exit status $status")
    artifact=$(sed -n 's/.*Test unit written to //p' "$log" | tail -1)
    outcome="FAILED: $kind${artifact:+ (input: $artifact)}"
  fi
  printf '%-24s %14s %12s  %s\n' "$name" "${execs:-?}" "$files files/$bytes B" "$outcome"
done
exit "$failed"
