#!/usr/bin/env bash
# Data commands benchmark: builds data_commands_bench in a release build and
# runs it; it prints the machine's load with its figures and target checks.
#   bench/data_commands_bench.sh [rounds]      (build dir: $TAVOLEN_BENCH_BUILD_DIR, default build/release)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TAVOLEN_BENCH_BUILD_DIR:-$here/build/release}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target data_commands_bench --parallel 3
uptime
exec "$build/bench/data_commands_bench" "$@"
