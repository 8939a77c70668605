#!/usr/bin/env bash
# Data commands benchmark: builds data_commands_bench in a release build and
# runs it; it prints the machine's load with its figures and target checks.
#   bench/data_commands_bench.sh [rounds]      (build dir: $TAVOLEN_BENCH_BUILD_DIR, default build/bench)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVOLEN_BENCH_BUILD_DIR:-$here/build/bench}"
(cd "$here" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" --target data_commands_bench --parallel 3
uptime
exec "$build/bench/data_commands_bench" "$@"
